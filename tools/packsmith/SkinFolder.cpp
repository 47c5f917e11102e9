/*
 * Reads a skin folder into a SkinFolder, checking every part, and later writes it into a resource
 * archive writer. LoadSkinFolder builds the image pack from pack.txt, reads the form and checks
 * each picture it names against pictures/, reads and size-checks the icon, parses strings.txt when
 * present, and loads fonts. All name comparisons go through Folded, so two names differing only in
 * ASCII case count as one. ApplySkinFolder then compares the loaded skin with what the binary
 * holds now: it removes stale pictures, fonts and strings and sets the new resources. Problems
 * throw Failure naming the file and, for text files, the line. Skipped files go to Warnings.
 */
#include "tools/packsmith/SkinFolder.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>
#include <variant>

#include "platform/FileHandle.h"
#include "platform/FormFile.h"
#include "platform/ImagePack.h"
#include "platform/Text.h"
#include "tools/packsmith/Cli.h"
#include "tools/packsmith/FileIo.h"

namespace fs = std::filesystem;

namespace packsmith {

namespace {

// Far above any form, picture, font or text a skin holds; keeps a wrong path
// (a disk image, say) from being read into memory.
constexpr size_t kMaxSkinFile = size_t{256} << 20;
// String numbers run from 0 to this value; ParseStringTable rejects anything higher.
constexpr unsigned kLastStringNumber = 65535;
constexpr size_t kMaxStringUnits = 0xFFFF;

// Only ASCII a to z are upper-cased; every other code unit is left as is, so u"logo.Png" becomes
// u"LOGO.PNG" but a non-ASCII letter keeps its case.
std::u16string Folded(std::u16string_view name) {
    std::u16string out(name);
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return out;
}

// Only the name's tail is folded, so upperSuffix must already be upper case: "a.png" against
// u".PNG" is true, against u".png" it never matches.
bool EndsWithFolded(std::u16string_view name, std::u16string_view upperSuffix) {
    return name.size() >= upperSuffix.size() &&
           Folded(name.substr(name.size() - upperSuffix.size())) == upperSuffix;
}

// The dot is part of the test, so a file named just "png" is not a picture.
bool IsPictureName(std::u16string_view name) {
    return EndsWithFolded(name, u".PNG");
}

// The lines of a text file without their line ends; a UTF-8 byte order mark
// before the first is dropped.
std::vector<std::string_view> Lines(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Accepts both LF and CRLF endings; only one trailing '\r' is removed per line.
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // A last line without a newline is still kept. Text ending in '\n' adds no empty final
        // line, because the loop stops once the text is empty: "a\r\nb\n" gives {"a", "b"}.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Strips spaces and tabs from both ends; "  x\t" gives "x", and an all-blank line gives an empty
// view.
std::string_view Trimmed(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// '#' marks a comment only as the first non-blank character; a '#' later in a line is data.
bool IsBlankOrComment(std::string_view line) {
    const std::string_view t = Trimmed(line);
    return t.empty() || t.front() == '#';
}

// Callers pass 1-based line numbers (index + 1), so the message matches what an editor shows.
[[noreturn]] void LineFailure(const char* file, size_t number, const std::string& text) {
    throw Failure(std::string(file) + " line " + std::to_string(number) + ": " + text);
}

// Joins through filesystem paths so the platform's separator is used, then returns UTF-8 again.
std::string Join(const std::string& dir, std::string_view rel) {
    return korv::PathToUtf8(korv::PathFromUtf8(dir) / korv::PathFromUtf8(rel));
}

// The read is capped at kMaxSkinFile. The bytes are returned untouched, and width and height are
// filled through the out parameters for callers that check them.
std::string ReadPng(const std::string& path, const std::string& what, uint32_t& width,
                    uint32_t& height) {
    std::string bytes = ReadWholeFile(path, kMaxSkinFile);
    if (!korv::PngDimensions(bytes, width, height)) {
        throw Failure(what + " '" + korv::EscapeControls(path) +
                      "' is not a PNG image: it does not begin with the PNG signature and header");
    }
    return bytes;
}

// The regular files of dir/sub, sorted; none when the folder does not exist.
// Anything else in it is reported and skipped.
std::vector<std::string> FilesIn(const std::string& dir, const std::string& sub,
                                 Warnings& warnings) {
    const fs::path folder = korv::PathFromUtf8(dir) / korv::PathFromUtf8(sub);
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    // Tested before ec, so an absent pictures/ or fonts/ folder returns an empty list instead of
    // an error.
    if (status.type() == fs::file_type::not_found) return {};
    if (ec) ThrowCannot("read", korv::PathToUtf8(folder), ec.value());
    if (!fs::is_directory(status)) ThrowCannot("read", korv::PathToUtf8(folder), ENOTDIR);
    std::vector<std::string> names;
    fs::directory_iterator it(folder, ec);
    // An iteration error, or an error from is_regular_file, ends the loop and is thrown after it.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = korv::PathToUtf8(it->path().filename());
        if (it->is_regular_file(ec)) {
            names.push_back(name);
        } else {
            warnings.Say("skipping '" + korv::EscapeControls(sub + "/" + name) + "': not a file");
        }
    }
    if (ec) ThrowCannot("read", korv::PathToUtf8(folder), ec.value());
    // Sorting makes the order of the resources, and of any warnings or failures, independent of
    // the order the file system lists entries in.
    std::sort(names.begin(), names.end());
    return names;
}

// A file name as a resource name; two that the archive would take for one are
// refused.
std::u16string ResourceName(const std::string& sub, const std::string& fileName,
                            std::u16string name, std::set<std::u16string>& taken) {
    // Converted names are checked against the UTF-8 file name, because an invalid byte sequence
    // cannot make a usable resource name.
    if (!korv::IsValidUtf8(fileName)) {
        throw Failure("'" + korv::EscapeControls(sub + "/" + fileName) +
                      "': the name is not valid UTF-8 and cannot name a resource");
    }
    // taken holds folded names, so "Logo.png" then "LOGO.PNG" throws on the second. Each caller
    // owns its own set, so pictures and fonts are checked separately.
    if (!taken.insert(Folded(name)).second) {
        throw Failure("'" + korv::EscapeControls(sub + "/" + fileName) +
                      "' gives the resource name " + korv::Utf16ToUtf8(name) +
                      ", which is taken already (case is ignored)");
    }
    return name;
}

std::vector<NamedBlock> LoadPictures(const std::string& dir, Warnings& warnings) {
    std::vector<NamedBlock> pictures;
    std::set<std::u16string> taken;
    for (const std::string& fileName : FilesIn(dir, "pictures", warnings)) {
        const std::u16string name = korv::Utf8ToUtf16(fileName);
        if (!IsPictureName(name)) {
            warnings.Say("skipping 'pictures/" + korv::EscapeControls(fileName) +
                         "': not a .png file");
            continue;
        }
        // The name is checked before the file is read, so a collision fails without reading it.
        NamedBlock picture{ResourceName("pictures", fileName, name, taken), {}};
        uint32_t width = 0, height = 0;
        // Width and height are unused here; ReadPng is called for its PNG check and the bytes.
        picture.bytes = ReadPng(Join(dir, "pictures/" + fileName), "picture", width, height);
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

std::vector<NamedBlock> LoadFonts(const std::string& dir, Warnings& warnings) {
    std::vector<NamedBlock> fonts;
    // Seeded with the form and icon names because font names are upper-cased: "tmainform.ttf"
    // would otherwise replace the form.
    std::set<std::u16string> taken = {kFormResource, kIconResource};
    for (const std::string& fileName : FilesIn(dir, "fonts", warnings)) {
        const std::u16string file = korv::Utf8ToUtf16(fileName);
        if (!EndsWithFolded(file, u".TTF") && !EndsWithFolded(file, u".OTF")) {
            warnings.Say("skipping 'fonts/" + korv::EscapeControls(fileName) +
                         "': not a .ttf or .otf file");
            continue;
        }
        // Both accepted extensions are four code units long, so "Roboto.ttf" gives "ROBOTO".
        const std::u16string name = Folded(file.substr(0, file.size() - 4));
        // ".ttf" leaves an empty name. "x.png.ttf" gives "X.PNG", which IsPictureName would take
        // for a picture.
        if (name.empty() || IsPictureName(name)) {
            throw Failure("'fonts/" + korv::EscapeControls(fileName) +
                          "': the name without its extension cannot name a font resource");
        }
        NamedBlock font{ResourceName("fonts", fileName, name, taken), {}};
        font.bytes = ReadWholeFile(Join(dir, "fonts/" + fileName), kMaxSkinFile);
        // Only the first four bytes are checked, and only after the whole file has been read.
        if (!LooksLikeFont(font.bytes)) {
            throw Failure("'fonts/" + korv::EscapeControls(fileName) +
                          "' is not a TrueType or OpenType font file");
        }
        fonts.push_back(std::move(font));
    }
    return fonts;
}

// Unescapes into UTF-8 bytes first, then converts once. Input a\\tb becomes a\tb: the doubled
// backslash turns into one, and the t stays a letter.
std::u16string UnescapedText(std::string_view text, size_t number) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash as the last character has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        // Any other backslash stays as written: Windows paths in texts.
        switch (text[i + 1]) {
            case 't':
                out.push_back('\t');
                ++i;
                break;
            case 'n':
                out.push_back('\n');
                ++i;
                break;
            case '\\':
                out.push_back('\\');
                ++i;
                break;
            default:
                out.push_back('\\');
        }
    }
    if (!korv::IsValidUtf8(out)) LineFailure("strings.txt", number, "the text is not UTF-8");
    std::u16string utf16 = korv::Utf8ToUtf16(out);
    // The limit counts UTF-16 units after conversion, so a character outside the Basic
    // Multilingual Plane counts twice.
    if (utf16.size() > kMaxStringUnits) {
        LineFailure("strings.txt", number, "the text is longer than 65535 UTF-16 code units");
    }
    return utf16;
}

// Every text value that ends with ".png": the object's own, then its children's.
void CollectPictureNames(const korv::FormObject& object, std::vector<std::string>& names) {
    for (const auto& [property, value] : object.properties) {
        // Only string-valued properties are examined; other value kinds are skipped.
        const auto* text = std::get_if<std::string>(&value);
        // Names are pushed as written, with their case and any repeats.
        if (text && IsPictureName(korv::Utf8ToUtf16(*text))) names.push_back(*text);
    }
    for (const korv::FormObject& child : object.children) CollectPictureNames(child, names);
}

}  // namespace

// Turns the form parser's EFormError into a Failure prefixed with "MainForm.txt", so callers
// handle a single exception type.
std::vector<std::string> FormPictureNames(std::string_view form) {
    std::vector<std::string> names;
    try {
        CollectPictureNames(korv::ParseForm(form), names);
    } catch (const korv::EFormError& e) {
        throw Failure(std::string("MainForm.txt: ") + e.what());
    }
    return names;
}

std::vector<ImageSource> ParsePackList(std::string_view text, const std::string& dir) {
    std::vector<ImageSource> sources;
    const std::vector<std::string_view> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (IsBlankOrComment(lines[i])) continue;
        // Only trimmed after the blank check; leading and trailing spaces or tabs around "ID FILE"
        // are allowed.
        const std::string_view line = Trimmed(lines[i]);
        // The id ends at the first space or tab, and the rest is trimmed: "  12\timages/a.png "
        // gives id text "12" and file "images/a.png".
        const size_t space = line.find_first_of(" \t");
        if (space == std::string_view::npos) {
            LineFailure("pack.txt", i + 1,
                        "'" + korv::EscapeControls(line) + "' is not \"ID FILE\"");
        }
        const std::string_view idText = line.substr(0, space);
        const std::optional<int32_t> id = ParseImageId(idText);
        if (!id) {
            LineFailure(
                "pack.txt", i + 1,
                "'" + korv::EscapeControls(idText) + "' is not an image id (a 32-bit integer)");
        }
        // The pack is published with the launcher: nothing from outside the folder.
        const std::string_view named = Trimmed(line.substr(space));
        // PathInside yields the relative path to use, or nothing when the path leaves the folder.
        const std::optional<std::string> file = PathInside(named);
        if (!file) {
            LineFailure("pack.txt", i + 1,
                        "'" + korv::EscapeControls(korv::FixPath(named)) +
                            "' must be relative to the skin folder and stay inside it");
        }
        // The third field records where the image came from, for messages about it later.
        sources.push_back({*id, Join(dir, *file), "pack.txt line " + std::to_string(i + 1)});
    }
    return sources;
}

std::map<unsigned, std::u16string> ParseStringTable(std::string_view text) {
    std::map<unsigned, std::u16string> strings;
    const std::vector<std::string_view> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (IsBlankOrComment(lines[i])) continue;
        // Not trimmed: the number must start the line, and spaces in the text are kept exactly.
        const std::string_view line = lines[i];
        const size_t tab = line.find('\t');
        // Without a tab this is the whole line; it is still parsed, but the npos test below
        // rejects it.
        const std::string_view numberText = line.substr(0, tab);
        unsigned number = 0;
        const char* end = numberText.data() + numberText.size();
        // from_chars rejects a sign or leading space, and an out-of-range value sets ec. ptr !=
        // end rejects trailing characters such as "12a".
        const auto [ptr, ec] = std::from_chars(numberText.data(), end, number);
        if (tab == std::string_view::npos || numberText.empty() || ec != std::errc() ||
            ptr != end) {
            LineFailure("strings.txt", i + 1,
                        "'" + korv::EscapeControls(line) + "' is not \"NUMBER<TAB>TEXT\"");
        }
        if (number > kLastStringNumber) {
            LineFailure("strings.txt", i + 1,
                        "string number " + std::to_string(number) + " is past 65535");
        }
        // The text is unescaped before the duplicate test, so a bad text on a repeated number
        // reports the text error. "5\t" stores an empty string.
        if (!strings.emplace(number, UnescapedText(line.substr(tab + 1), i + 1)).second) {
            LineFailure("strings.txt", i + 1,
                        "string number " + std::to_string(number) + " is given twice");
        }
    }
    return strings;
}

// Input shorter than four bytes gives a shorter tag that matches none of them, so empty input is
// false.
bool LooksLikeFont(std::string_view bytes) {
    const std::string_view tag = bytes.substr(0, 4);
    return tag == std::string_view("\0\1\0\0", 4) || tag == "OTTO" || tag == "true" ||
           tag == "ttcf";
}

// pack.txt is read first, so a missing one fails before anything else. Everything is held in
// memory, and nothing is written here.
SkinFolder LoadSkinFolder(const std::string& dir, bool allowDuplicates, Warnings& warnings) {
    SkinFolder skin;
    const std::vector<ImageSource> sources =
        ParsePackList(ReadWholeFile(Join(dir, "pack.txt"), kMaxSkinFile), dir);
    // A pack.txt with only blanks and comments lands here too.
    if (sources.empty()) throw Failure("pack.txt lists no images");
    if (!allowDuplicates) {
        if (const auto duplicate = DuplicateId(sources)) {
            throw Failure("pack.txt: " + *duplicate + "; --allow-duplicates keeps both");
        }
    }
    skin.imagePack = BuildImagePack(sources);
    // Counts listed entries, duplicates included when they are allowed.
    skin.imageCount = sources.size();

    skin.form = ReadWholeFile(Join(dir, "MainForm.txt"), kMaxSkinFile);
    skin.pictures = LoadPictures(dir, warnings);
    // The launcher finds pictures by name ignoring case, as the archive does.
    std::set<std::u16string> brought, named;
    for (const NamedBlock& p : skin.pictures) brought.insert(Folded(p.name));
    // Form names are matched folded: a form naming "Bg.PNG" is satisfied by pictures/bg.png.
    for (const std::string& name : FormPictureNames(skin.form)) {
        const std::u16string folded = Folded(korv::Utf8ToUtf16(name));
        if (!brought.count(folded)) {
            throw Failure("MainForm.txt names the picture '" + korv::EscapeControls(name) +
                          "', which is not in pictures/");
        }
        named.insert(folded);
    }
    // Pictures the form never names are still kept; they only produce a warning.
    for (const NamedBlock& p : skin.pictures) {
        if (!named.count(Folded(p.name))) {
            warnings.Say("'pictures/" + korv::EscapeControls(korv::Utf16ToUtf8(p.name)) +
                         "' is not named by the form; it is written all the same");
        }
    }

    uint32_t width = 0, height = 0;
    skin.icon = ReadPng(Join(dir, "icon.png"), "the icon", width, height);
    // Both sides must be exactly kIconSize.
    if (width != kIconSize || height != kIconSize) {
        throw Failure("the icon '" + korv::EscapeControls(Join(dir, "icon.png")) + "' is " +
                      std::to_string(width) + "x" + std::to_string(height) +
                      "; it must be 256x256");
    }

    // Present but unreadable is an error, not an absent table.
    std::error_code ec;
    const std::string stringsPath = Join(dir, "strings.txt");
    // symlink_status counts a dangling link, or a status error, as present. The read that follows
    // then throws instead of quietly leaving strings empty.
    if (fs::symlink_status(stringsPath, ec).type() != fs::file_type::not_found) {
        skin.strings = ParseStringTable(ReadWholeFile(stringsPath, kMaxSkinFile));
    }
    skin.fonts = LoadFonts(dir, warnings);
    return skin;
}

// newNames is folded so that an entry is kept for overwriting even when its stored case differs
// from the folder's.
SkinChanges ApplySkinFolder(const SkinFolder& skin, const korv::ResourceArchive& current,
                            korv::ResourceArchiveWriter& writer) {
    std::set<std::u16string> newNames;
    for (const NamedBlock& b : skin.pictures) newNames.insert(Folded(b.name));
    for (const NamedBlock& b : skin.fonts) newNames.insert(Folded(b.name));

    SkinChanges changes;
    // Iterates by index because BlockAt needs the entry's position to look at its bytes.
    for (size_t i = 0; i < current.List().size(); ++i) {
        const korv::ResourceEntry& e = current.List()[i];
        // A folder with strings.txt replaces the whole table, so every current string entry goes.
        // Without it, the binary's strings stay.
        if (e.type == korv::RT_STRING && skin.strings) {
            writer.Remove(e.type, e.id);
            continue;
        }
        // Only RCDATA entries with a name are candidates; entries identified by number are left
        // alone.
        if (e.type != korv::RT_RCDATA || e.name.empty()) continue;
        const std::u16string folded = Folded(e.name);
        // Names the folder brings again are not removed; the Set calls below overwrite them.
        if (newNames.count(folded)) continue;
        // Pictures the folder does not bring are removed even when the folder has no pictures at
        // all.
        if (IsPictureName(folded)) {
            changes.picturesRemoved += writer.Remove(e.type, e.name);
        } else if (!skin.fonts.empty() && folded != kFormResource && folded != kIconResource &&
                   LooksLikeFont(current.BlockAt(i))) {
            changes.fontsRemoved += writer.Remove(e.type, e.name);
        }
    }

    // The new resources are set after every removal.
    writer.Set(korv::RT_RCDATA, korv::kImagePackResource, skin.imagePack);
    writer.Set(korv::RT_RCDATA, kFormResource, skin.form);
    writer.Set(korv::RT_RCDATA, kIconResource, skin.icon);
    for (const NamedBlock& b : skin.pictures) writer.Set(korv::RT_RCDATA, b.name, b.bytes);
    for (const NamedBlock& b : skin.fonts) writer.Set(korv::RT_RCDATA, b.name, b.bytes);
    if (skin.strings) {
        for (const auto& [number, text] : *skin.strings) {
            writer.SetString(number, text);
            // Empty texts are still set but not counted, since a bool adds 0 or 1.
            changes.stringsWritten += !text.empty();
        }
    }
    return changes;
}

}  // namespace packsmith
