#pragma once
// A skin folder, read and checked whole before anything is written:
//
//   pack.txt        the image pack: one "ID FILE" per line (FILE relative to the
//                   folder and inside it), '#' comments
//   MainForm.txt    the form: RCDATA "TMAINFORM"; every picture it names (a
//                   text value ending ".png") must be in pictures/
//   pictures/*.png  the form's pictures: RCDATA named by the file name
//   icon.png        256x256: RCDATA "MAINICON"
//   strings.txt     optional: the whole string table, "NUMBER<TAB>TEXT" lines
//                   (\t, \n and \\ escapes), '#' comments
//   fonts/*.ttf|otf optional: RCDATA named by the file name without its
//                   extension, in upper case

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ResourceArchive.h"
#include "tools/packsmith/Pack.h"
#include "tools/packsmith/PublishEntry.h"

namespace packsmith {

inline constexpr char16_t kFormResource[] = u"TMAINFORM";
inline constexpr char16_t kIconResource[] = u"MAINICON";
inline constexpr uint32_t kIconSize = 256;

struct NamedBlock {
    std::u16string name;
    std::string bytes;
};

struct SkinFolder {
    std::string imagePack;  // the resource bytes
    size_t imageCount = 0;
    std::string form;
    std::vector<NamedBlock> pictures;
    std::string icon;
    std::optional<std::map<unsigned, std::u16string>> strings;
    std::vector<NamedBlock> fonts;  // empty: the binary's font stays
};

// pack.txt: the images in the order listed, paths joined to dir. Throws
// Failure naming the line for a line that is not "ID FILE", an id that is not
// a 32-bit integer or a FILE that leaves the folder (PathInside).
std::vector<ImageSource> ParsePackList(std::string_view text, const std::string& dir);

// strings.txt. Throws Failure naming the line for a line that is not
// "NUMBER<TAB>TEXT", a number past 65535 or given twice, text that is not
// UTF-8 or longer than 65535 UTF-16 code units.
std::map<unsigned, std::u16string> ParseStringTable(std::string_view text);

// The pictures the form names: its text values ending with ".png", an object's
// own before its children's. Throws Failure when the form does not parse.
std::vector<std::string> FormPictureNames(std::string_view form);

// True for the signatures of TrueType, OpenType and font collection files.
bool LooksLikeFont(std::string_view bytes);

// Reads and checks everything. Throws Failure (a missing or unreadable part, a
// picture or icon that is not a PNG, an icon that is not 256x256, a bad line,
// a form that does not parse or names a picture pictures/ lacks, two names the
// archive would not tell apart) and, unless allowDuplicates, for an id listed
// twice in pack.txt. Files it skips or the form does not name are reported to
// warnings.
SkinFolder LoadSkinFolder(const std::string& dir, bool allowDuplicates, Warnings& warnings);

struct SkinChanges {
    size_t picturesRemoved = 0;
    size_t fontsRemoved = 0;
    size_t stringsWritten = 0;
};

// Replaces the skin in writer: the image pack, form, pictures and icon always;
// the string table and the fonts only when the folder holds them. current is
// what the binary holds now: its named RCDATA pictures (".png") that the folder
// does not bring are removed, and so are its fonts when the folder brings fonts.
SkinChanges ApplySkinFolder(const SkinFolder& skin, const korv::ResourceArchive& current,
                            korv::ResourceArchiveWriter& writer);

}  // namespace packsmith
