// Texts and languages: the string table's blocks, the fonts they name, and the
// language pictures of the two job buttons.
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>

#include "components/ImgBtn.h"
#include "components/Label.h"
#include "platform/Dialogs.h"
#include "platform/Process.h"
#include "platform/gui/QtText.h"
#include "skincore/LanguageTexts.h"
#include "window/MainWnd.h"

namespace korv {

namespace {

// Shows the name of the failing step in an error box, asks the Qt event loop to quit, then calls
// NormalExit(1).
[[noreturn]] void FontFailure(const char16_t* caption) {
    MessageBox(u"Failure", caption, MB_ICONERROR);
    QCoreApplication::quit();
    NormalExit(1);
}

// Registers the font held by that resource for this process, under its own
// family and, for the texts that ask for it, under the face name.
void AddFontFromResource(const ResourceArchive& archive, const UnicodeString& name,
                         const UnicodeString& faceName) {
    // An empty resource name skips the lookup and fails the same way as a name the archive lacks.
    const auto bytes = name.empty() ? std::nullopt : archive.Find(RT_RCDATA, name);
    if (!bytes) FontFailure(u"FindResource");
    const int id = QFontDatabase::addApplicationFontFromData(
        QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
    // addApplicationFontFromData gives -1 when Qt cannot read the data as a font.
    if (id < 0) FontFailure(u"AddFontMemResourceEx");
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    const QString face = gui::ToQString(faceName);
    // Only when the face name differs from the first family the data registered: a text asking for
    // face A then gets family B.
    if (!families.isEmpty() && !face.isEmpty() && face != families.front()) {
        QFont::insertSubstitution(face, families.front());
    }
}

}  // namespace

void TMainForm::RegisterFonts() {
    const ResourceArchive& archive = Environment().Archive();
    for (const UnicodeString& row : FontRows(archive)) {
        AddFontFromResource(archive, FontResourceName(row), FaceName(row));
    }
}

void TMainForm::ApplyLanguage(const UnicodeString& suffix) {
    // Texts load by FLanguage, so callers set it first; the first text row names the face, and an
    // empty table leaves the face empty.
    FTexts = LoadLanguage(Environment().Archive(), FLanguage);
    const UnicodeString face = FTexts.empty() ? UnicodeString() : FaceName(FTexts.front());
    // Without a status caption the label text and the three fonts stay as they were; the pictures
    // below change either way.
    if (const auto caption = StatusCaption(FTexts, lblStatus->Tag(), suffix)) {
        lblStatus->SetCaption(*caption);
        for (TLabel* label : {lblStatus, downloadStatus, speedStatus}) {
            QFont font = label->font();
            font.setFamily(gui::ToQString(face));
            label->setFont(font);
        }
    }
    ApplyLanguagePictures(FPack, FLanguage, FullCheckBtn->Core(), StartBtn->Core());
}

void TMainForm::SwitchLanguage(const TImgBtn* button) {
    const int tag = button->property("Tag").toInt();
    const auto suffix =
        SwitchSuffix(tag, FLanguage, lblStatus->Tag(), lblStatus->Caption(), FTexts);
    if (!suffix) return;
    // Stored before ApplyLanguage, which reloads the texts and pictures by FLanguage.
    FLanguage = tag;
    ApplyLanguage(*suffix);
}

void TMainForm::engBtnClick() {
    SwitchLanguage(engBtn);
}

void TMainForm::secondlangBtnClick() {
    SwitchLanguage(secondlangBtn);
}

}  // namespace korv
