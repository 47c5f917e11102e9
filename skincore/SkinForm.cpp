/*
 * Turns a parsed form tree into SkinForm descriptions. ReadSkinForm walks the form's direct
 * children in order and hands each one to a Reader. The Reader checks the class, copies the common
 * properties, loads each named picture through the picture source, then adds the label, bar or
 * button fields that the class calls for. LoadSkinForm supplies a source that reads both the form
 * text and its pictures from one resource archive. An unknown class, a picture that cannot be
 * loaded or a Font.Style that is not a set stops the whole read with EFormError.
 */
#include "SkinForm.h"

#include <variant>

#include "skincore/PngDecoder.h"

namespace korv {

namespace {

// The form's 64-bit integer is cast to int; the fallback is 0 unless one is given.
int IntOf(const FormObject& c, std::string_view property, int64_t fallback = 0) {
    return static_cast<int>(c.Int(property, fallback));
}

// The Reader keeps only a reference to the picture source, so the source must outlive it;
// ReadSkinForm keeps both alive for the whole loop.
class Reader {
  public:
    explicit Reader(const SkinPictureSource& pictures) : pictures_(pictures) {}

    SkinControl Read(const FormObject& c) const {
        SkinControl s;
        s.name = c.name;
        s.className = c.className;
        // A TPanel is read exactly like a TLabel: caption and font, nothing more.
        const bool label = c.className == "TLabel" || c.className == "TPanel";
        if (c.className != "TImage" && c.className != "TImgBtn" &&
            c.className != "TALProgressBar" && !label) {
            throw EFormError("form: " + c.name + " is a " + c.className +
                             ", which the launcher does not know");
        }
        s.left = IntOf(c, "Left");
        s.top = IntOf(c, "Top");
        s.width = IntOf(c, "Width");
        s.height = IntOf(c, "Height");
        s.visible = c.Bool("Visible", true);
        s.enabled = c.Bool("Enabled", true);
        s.autoSize = c.Bool("AutoSize");
        s.tag = IntOf(c, "Tag");
        s.onClick = c.Ident("OnClick");
        // The same list is tried for every class, and only the properties the form actually has
        // are loaded, so a control has no map entry for a picture it leaves out.
        for (const char* property : {"Picture", "OverPict", "DownPict", "UpPict", "DisPict",
                                     "Background", "Bar", "Peak", "Decoration"}) {
            if (c.Find(property)) AddPicture(c, property, s);
        }
        if (label) ReadLabel(c, s);
        if (c.className == "TALProgressBar") ReadBar(c, s);
        if (c.className == "TImgBtn") {
            // 0 stands for 1, as the button's setter takes it.
            const int64_t frames = c.Int("FramesCount", 1);
            // A FramesCount of 0 or -3 becomes 1, and 4 stays 4.
            s.framesCount = frames <= 0 ? 1u : static_cast<uint32_t>(frames);
            // interval stays empty when the form has no Interval, so a front end can tell a
            // missing value from a given one.
            if (c.Find("Interval")) s.interval = static_cast<uint32_t>(c.Int("Interval"));
        }
        return s;
    }

  private:
    void AddPicture(const FormObject& c, const char* property, SkinControl& s) const {
        const std::string file = c.Text(property);
        // An empty file name means no picture: nothing is loaded, no entry is added and no error
        // is raised.
        if (file.empty()) return;
        std::optional<Picture> picture = pictures_(file);
        if (!picture) {
            throw EFormError("form: " + c.name + "." + property + ": cannot load " + file);
        }
        s.pictures[property] = std::move(*picture);
    }

    static void ReadLabel(const FormObject& c, SkinControl& s) {
        s.caption = Utf8ToUtf16(c.Text("Caption"));
        if (c.Find("Font.Name")) s.font.name = c.Text("Font.Name");
        s.font.height = IntOf(c, "Font.Height");
        if (const auto* style = c.Find("Font.Style")) {
            const auto* set = std::get_if<FormSet>(style);
            if (!set) throw EFormError("form: " + c.name + ".Font.Style is not a set");
            // Unknown style names are ignored, and a repeated name only sets the same flag again.
            for (const std::string& f : *set) {
                if (f == "fsBold") s.font.bold = true;
                if (f == "fsItalic") s.font.italic = true;
                if (f == "fsUnderline") s.font.underline = true;
                if (f == "fsStrikeOut") s.font.strikeOut = true;
            }
        }
        // A named colour (clWindowText) is the label's default.
        if (const auto* colour = c.Find("Font.Color");
            colour && std::holds_alternative<int64_t>(*colour)) {
            s.fontColour = ColourFromForm(std::get<int64_t>(*colour));
        }
    }

    static void ReadBar(const FormObject& c, SkinControl& s) {
        s.min = c.Int("Min", 0);
        s.max = c.Int("Max", 100);
        s.position = c.Int("Position", 0);
        s.peakOffsetX = IntOf(c, "PeakOffsetX");
        s.peakOffsetY = IntOf(c, "PeakOffsetY");
        s.decorationOffsetX = IntOf(c, "DecorationOffsetX");
        s.decorationOffsetY = IntOf(c, "DecorationOffsetY");
        // A missing or unknown identifier falls through to pdLeftToRight.
        const std::string direction = c.Ident("Direction", "pdLeftToRight");
        s.direction = direction == "pdRightToLeft"   ? pdRightToLeft
                      : direction == "pdBottomToTop" ? pdBottomToTop
                      : direction == "pdTopToBottom" ? pdTopToBottom
                                                     : pdLeftToRight;
    }

    const SkinPictureSource& pictures_;
};

}  // namespace

bool SkinFont::Given() const {
    // A form that gives only Font.Color counts as not given, because the colour is kept outside
    // SkinFont.
    return name.has_value() || height != 0 || bold || italic || underline || strikeOut;
}

const Picture* SkinControl::FindPicture(std::string_view property) const {
    // The map is keyed by std::string with the default comparator, so the string_view is copied
    // into a temporary for the lookup.
    const auto it = pictures.find(std::string(property));
    return it == pictures.end() ? nullptr : &it->second;
}

const SkinControl* SkinForm::Find(std::string_view name) const {
    // This is a linear search in form order, so with duplicate names the first control wins.
    for (const SkinControl& c : controls) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

uint32_t ColourFromForm(int64_t value) {
    const auto v = static_cast<uint64_t>(value);
    // The red and blue bytes swap and the top byte is dropped: $00FF8000 (blue FF, green 80, red
    // 00) becomes 0x0080FF.
    return static_cast<uint32_t>(((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
}

SkinForm ReadSkinForm(const FormObject& form, const SkinPictureSource& pictures) {
    SkinForm skin;
    // These defaults apply when the form lacks the property.
    skin.caption = Utf8ToUtf16(form.Text("Caption", "Korvessa"));
    skin.clientWidth = IntOf(form, "ClientWidth", 800);
    skin.clientHeight = IntOf(form, "ClientHeight", 600);
    const Reader reader(pictures);
    // Only direct children are visited, and Read does not descend into a child's own children.
    for (const FormObject& c : form.children) skin.controls.push_back(reader.Read(c));
    return skin;
}

SkinForm LoadSkinForm(const ResourceArchive& archive) {
    const auto text = archive.Find(RT_RCDATA, kFormResource);
    if (!text) throw EFormError("form: the resource TMAINFORM is missing");
    // The lambda holds the archive by reference, which holds because ReadSkinForm finishes before
    // this returns. A picture name is converted to a UTF-16 resource name; a missing resource or a
    // failed decode gives nullopt, which AddPicture turns into EFormError.
    return ReadSkinForm(ParseForm(*text), [&archive](const std::string& file) {
        const auto bytes = archive.Find(RT_RCDATA, Utf8ToUtf16(file));
        return bytes ? DecodePng(bytes->data(), bytes->size()) : std::nullopt;
    });
}

}  // namespace korv
