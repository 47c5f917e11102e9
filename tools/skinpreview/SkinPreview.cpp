/*
 * Renders a skin folder as a still image of the launcher window. The form text MainForm.txt is
 * parsed and its controls are built as children of a QWidget that is never shown, with pictures
 * loaded from the folder's pictures subfolder. The image pack is made in memory from pack.txt,
 * serialised into a resource archive and read back through TPngPack. The background and two button
 * picture sets come from that pack, sample progress and captions are filled in, and only the child
 * controls are painted onto a transparent image.
 */
#include "SkinPreview.h"

#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "components/ALProgressBar.h"
#include "components/FormControls.h"
#include "components/ImgBtn.h"
#include "platform/ResourceArchive.h"
#include "platform/gui/QtPicture.h"
#include "skincore/PngPack.h"
#include "tools/packsmith/Pack.h"
#include "tools/packsmith/SkinFolder.h"

namespace korv {

namespace {

// Reads the whole file as bytes and throws runtime_error naming the path when it cannot be opened.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The skin's image pack as the launcher reads it: pack.txt's images packed by
// packsmith's own code into an archive in memory, opened with TPngPack.
class Pack {
  public:
    explicit Pack(const std::string& dir) {
        ResourceArchiveWriter writer;
        writer.Set(
            RT_RCDATA, kImagePackResource,
            packsmith::BuildImagePack(packsmith::ParsePackList(ReadAll(dir + "pack.txt"), dir)));
        // archive_ is declared before pack_, so it is built before the load and destroyed after
        // pack_.
        archive_ = ResourceArchive::FromBytes(writer.Serialize(0));
        pack_.Load(kImagePackResource, archive_);
    }

    QImage Get(int id) const {
        QImage image;
        gui::GetImage(pack_, id, image);
        return image;
    }

  private:
    ResourceArchive archive_;
    TPngPack pack_{std::nullopt};
};

void SetCaption(const FormControls& controls, const char* name, const QString& text) {
    if (auto* label = controls.Get<QLabel>(name)) label->setText(text);
}

// The pack's command pictures: disabled, up and down, over, from first.
void SetCommandPictures(TImgBtn* button, const Pack& pack, int first) {
    if (!button) return;
    button->SetDisPict(pack.Get(first));
    button->SetUpPict(pack.Get(first + 1));
    button->SetDownPict(pack.Get(first + 1));
    button->SetOverPict(pack.Get(first + 2));
    button->SetEnabled(true);
}

}  // namespace

QImage RenderSkinPreview(const std::string& skinDir, int language) {
    // Adds a trailing slash so the joined paths below work, for example "skins/a" becomes
    // "skins/a/".
    const std::string dir = skinDir.ends_with('/') ? skinDir : skinDir + "/";
    const FormObject form = ParseForm(ReadAll(dir + "MainForm.txt"));
    const Pack pack(dir);

    QWidget window;
    window.resize(int(form.Int("ClientWidth")), int(form.Int("ClientHeight")));
    const FormControls controls = BuildFormControls(form, &window, [&dir](const std::string& file) {
        return QImage(QString::fromStdString(dir + "pictures/" + file));
    });

    // A control the form lacks is skipped here and below; the id -1 picture is the one the
    // launcher's windows paint as their background.
    if (auto* background = controls.Get<TImage>("background")) background->SetPicture(pack.Get(-1));
    SetCommandPictures(controls.Get<TImgBtn>("FullCheckBtn"), pack, 50 + language);
    SetCommandPictures(controls.Get<TImgBtn>("StartBtn"), pack, 53 + language);
    if (auto* total = controls.Get<TALProgressBar>("total_progress")) total->SetPosition(60);
    SetCaption(controls, "downloadStatus", "Downloading data\\ui\\main.pak");
    SetCaption(controls, "lblStatus", "245 MB of 410 MB (59%)");
    SetCaption(controls, "speedStatus", "12.4 MB/s");

    // Only the controls are drawn: the window's own colour never shows, so the
    // backdrop's transparent parts stay transparent.
    QImage out(window.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    window.render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
    // Converts back to straight, non-premultiplied alpha for the caller.
    return out.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace korv
