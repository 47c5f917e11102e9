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
#include "window/MainWnd.h"

namespace korv {

namespace {

[[noreturn]] void FontFailure(const char16_t* caption) {
    MessageBox(u"Failure", caption, MB_ICONERROR);
    QCoreApplication::quit();
    NormalExit(1);
}

// Registers the font held by that resource for this process, under its own
// family and, for the texts that ask for it, under the face name.
void AddFontFromResource(const ResourceArchive& archive, const UnicodeString& name,
                         const UnicodeString& faceName) {
    const auto bytes = name.empty() ? std::nullopt : archive.Find(RT_RCDATA, name);
    if (!bytes) FontFailure(u"FindResource");
    const int id = QFontDatabase::addApplicationFontFromData(
        QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
    if (id < 0) FontFailure(u"AddFontMemResourceEx");
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    const QString face = gui::ToQString(faceName);
    if (!families.isEmpty() && !face.isEmpty() && face != families.front()) {
        QFont::insertSubstitution(face, families.front());
    }
}

// The text of row 0 after its first "|"; the whole row without one.
UnicodeString FaceName(const UnicodeString& row) {
    const auto bar = row.find(u'|');
    return bar == UnicodeString::npos ? row : row.substr(bar + 1);
}

// The variable part of a caption that shows text k joined with it by the
// engine's rule (appended, or in place of "%s").
UnicodeString VariablePart(const UnicodeString& caption, const UnicodeString& text) {
    const auto at = text.find(u"%s");
    const UnicodeString before = at == UnicodeString::npos ? text : text.substr(0, at);
    const UnicodeString after = at == UnicodeString::npos ? UnicodeString() : text.substr(at + 2);
    if (caption.size() < before.size() + after.size()) return {};
    if (caption.compare(0, before.size(), before) != 0) return {};
    if (caption.compare(caption.size() - after.size(), after.size(), after) != 0) return {};
    return caption.substr(before.size(), caption.size() - before.size() - after.size());
}

}  // namespace

void TMainForm::RegisterFonts() {
    const ResourceArchive& archive = Environment().Archive();
    for (unsigned base = 0;; base += 100) {
        const UnicodeString row = archive.LoadStr(base);
        if (row.empty()) break;
        const auto bar = row.find(u'|');
        AddFontFromResource(archive,
                            bar == UnicodeString::npos ? UnicodeString() : row.substr(0, bar),
                            FaceName(row));
    }
}

void TMainForm::ApplyLanguage(const UnicodeString& suffix) {
    const ResourceArchive& archive = Environment().Archive();
    FTexts.clear();
    for (int number = FLanguage;; ++number) {
        const UnicodeString row = archive.LoadStr(static_cast<unsigned>(number));
        if (row.empty()) break;
        FTexts.push_back(row);
    }
    const UnicodeString face = FTexts.empty() ? UnicodeString() : FaceName(FTexts.front());
    const int t = lblStatus->Tag();
    if (t != 0) {
        // The engine's joining rule, so both languages give the same result.
        lblStatus->SetCaption(ComposeStatus(FTexts, t, t < 0 ? suffix : UnicodeString()));
        for (TLabel* label : {lblStatus, downloadStatus, speedStatus}) {
            QFont font = label->font();
            font.setFamily(gui::ToQString(face));
            label->setFont(font);
        }
    }
    QImage png;
    const int b = FLanguage;
    for (TImgBtn* button : {FullCheckBtn, StartBtn}) {
        const int first = b + (button == FullCheckBtn ? 50 : 53);
        FPack.GetImage(first, png);
        button->DisPict = png;
        if (!button->Enabled()) button->SetPicture(png);
        FPack.GetImage(first + 1, png);
        button->UpPict = png;
        button->DownPict = png;
        if (button->Enabled()) button->SetPicture(png);
        FPack.GetImage(first + 2, png);
        button->OverPict = png;
    }
}

void TMainForm::SwitchLanguage(const TImgBtn* button) {
    const int tag = button->property("Tag").toInt();
    if (tag == FLanguage) return;
    UnicodeString suffix;
    const int t = lblStatus->Tag();
    if (t < 0 && static_cast<size_t>(-t) < FTexts.size()) {
        suffix = VariablePart(lblStatus->Caption(), FTexts[static_cast<size_t>(-t)]);
    }
    FLanguage = tag;
    ApplyLanguage(suffix);
}

void TMainForm::engBtnClick() {
    SwitchLanguage(engBtn);
}

void TMainForm::secondlangBtnClick() {
    SwitchLanguage(secondlangBtn);
}

}  // namespace korv
