#pragma once
// The launcher's form (platform/FormFile.h) read into plain descriptions of its
// controls, with their pictures decoded. Both front ends build their windows
// from these; nothing else reads the form's properties.
//
//   TImage          AutoSize, Picture
//   TImgBtn         Picture, UpPict, OverPict, DownPict, DisPict, FramesCount,
//                   Interval, Enabled, AutoSize
//   TALProgressBar  Background, Bar, Peak, Decoration, Min, Max, Position,
//                   PeakOffsetX/Y, DecorationOffsetX/Y, Direction
//   TLabel, TPanel  Caption, Font.Name/Height/Style/Color
//
// Every control takes Left, Top, Width, Height, Visible, Tag and OnClick.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FormFile.h"
#include "platform/ResourceArchive.h"
#include "platform/Text.h"
#include "skincore/Picture.h"
#include "skincore/ProgressComposer.h"

namespace korv {

inline constexpr char16_t kFormResource[] = u"TMAINFORM";

struct SkinFont {
    std::optional<std::string> name;
    int height = 0;  // as the form writes it: negative is the characters' pixel height
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool Given() const;  // any of the above came from the form
};

struct SkinControl {
    std::string name;
    std::string className;  // TImage TImgBtn TALProgressBar TLabel TPanel
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool visible = true;
    bool enabled = true;
    bool autoSize = false;
    int tag = 0;
    std::string onClick;  // the handler's name, empty for none
    // By property name: "Picture", "UpPict", "OverPict", "DownPict", "DisPict",
    // "Background", "Bar", "Peak", "Decoration". Only those the form names.
    std::map<std::string, Picture> pictures;

    // TLabel and TPanel.
    UnicodeString caption;
    SkinFont font;
    std::optional<uint32_t> fontColour;  // 0xRRGGBB

    // TALProgressBar.
    int64_t min = 0;
    int64_t max = 100;
    int64_t position = 0;
    int peakOffsetX = 0;
    int peakOffsetY = 0;
    int decorationOffsetX = 0;
    int decorationOffsetY = 0;
    TALProgressDirection direction = pdLeftToRight;

    // TImgBtn.
    uint32_t framesCount = 1;
    std::optional<uint32_t> interval;

    Rect Bounds() const { return {left, top, left + width, top + height}; }
    const Picture* FindPicture(std::string_view property) const;
};

struct SkinForm {
    UnicodeString caption = u"Korvessa";
    int clientWidth = 800;
    int clientHeight = 600;
    std::vector<SkinControl> controls;  // in the form's order

    const SkinControl* Find(std::string_view name) const;
};

// A picture the form names, by file name; nothing when it cannot be had.
using SkinPictureSource = std::function<std::optional<Picture>(const std::string& file)>;

// Raises EFormError for a class the launcher does not know, a picture that
// cannot be loaded or a property of the wrong kind.
SkinForm ReadSkinForm(const FormObject& form, const SkinPictureSource& pictures);

// The form resource TMAINFORM of archive, its pictures the RT_RCDATA resources
// it names, decoded by DecodePng. EFormError when the form is missing.
SkinForm LoadSkinForm(const ResourceArchive& archive);

// A colour as the class library stores it ($00BBGGRR), as 0xRRGGBB.
uint32_t ColourFromForm(int64_t value);

}  // namespace korv
