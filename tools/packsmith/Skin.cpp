/*
 * Implements the skin command and DescribeSkin, a text report on the skin resources of a launcher
 * binary. RunSkin parses the arguments inside GuardCommand, requires exactly one source, and then
 * either sets a built or read image pack as RCDATA kImagePackResource or hands a skin folder to
 * LoadSkinFolder and ApplySkinFolder. Both paths load a writer from the launcher, change it in
 * memory, and call Save last, so all reading and checking happens before anything is written.
 * DescribeSkin reports the pack's table, the form, the icon's size and each RCDATA resource whose
 * name ends in ".png".
 */
#include "tools/packsmith/Skin.h"

#include <filesystem>
#include <iostream>

#include "platform/ImagePack.h"
#include "tools/packsmith/Cli.h"
#include "tools/packsmith/Commands.h"
#include "tools/packsmith/Pack.h"
#include "tools/packsmith/PublishEntry.h"
#include "tools/packsmith/ShowText.h"
#include "tools/packsmith/SkinFolder.h"

namespace packsmith {

namespace {

// The options described here must match the table that RunSkin gives to ParseArgs: --pack and
// --dir take a value, and --allow-duplicates takes none.
constexpr CommandText kSkinText{
    "skin",
    "packsmith skin LAUNCHER (--pack FILE | --dir SKIN_DIR | ID=FILE...) [--allow-duplicates]",
    R"(usage: packsmith skin LAUNCHER --pack FILE
       packsmith skin LAUNCHER ID=FILE... [--allow-duplicates]
       packsmith skin LAUNCHER --dir SKIN_DIR [--allow-duplicates]

Writes a skin into the launcher binary LAUNCHER. The new binary is written
next to it and renamed over it, so LAUNCHER is either the old file or the
complete new one; its mode is kept. Everything is read and checked before
LAUNCHER is written: on any error it is left as it was, byte for byte.

  --pack FILE      puts the image pack FILE (from 'packsmith pack') in as
                   RCDATA 1; every other resource is kept. A pack that fails
                   its check (digest, index table) is refused.
  ID=FILE...       the same with an image pack made from PNG files, as
                   'packsmith pack' makes it.
  --dir SKIN_DIR   replaces the whole skin from a folder:
      pack.txt        the image pack: one "ID FILE" per line, FILE a regular
                      file inside SKIN_DIR, relative to it; lines starting
                      with '#' are comments
      MainForm.txt    the form (RCDATA "TMAINFORM"), objects nested at most
                      32 levels deep; every picture it names must be in
                      pictures/
      pictures/*.png  the form's pictures, each named by its file name
      icon.png        the icon, 256x256 (RCDATA "MAINICON")
      strings.txt     optional: the whole string table, one
                      "NUMBER<TAB>TEXT" per line (\t, \n and \\ in TEXT);
                      lines starting with '#' are comments
      fonts/*.ttf, fonts/*.otf
                      optional: each font, named by its file name without
                      the extension, in upper case
    The binary's pictures that the folder does not bring are removed. Its
    string table and fonts are replaced only when the folder holds
    strings.txt or fonts; otherwise they stay.

Options:
  --allow-duplicates  accept an image ID given twice: both images are stored
                      and the launcher finds the one given later
  -h, --help          show this help

Put "--" before the images when the first ID is negative.

A signed launcher (a Windows executable with an Authenticode signature) is
refused (exit 1, LAUNCHER untouched): write the skin, then sign it.

Exit status: 0 on success, 1 when a file cannot be read or written or fails
its check (a pack, a PNG, the icon's size, a line of pack.txt or
strings.txt) or LAUNCHER is signed, 2 for wrong arguments.
)"};

// Gives the dimensions as "WxH", for example "256x256", or "not a PNG" when korv::PngDimensions
// fails; the result appears only in reports.
std::string Size(std::string_view png) {
    uint32_t width = 0, height = 0;
    if (!korv::PngDimensions(png, width, height)) return "not a PNG";
    return std::to_string(width) + "x" + std::to_string(height);
}

// Starts with the resource's size and check result; when the check fails it returns there with the
// reason and lists no entries. Otherwise it prints a table whose columns are padded to 13, 12 and
// 12 bytes.
std::string DescribeImagePack(std::string_view resource) {
    std::string out = "Image pack (RCDATA " + std::to_string(korv::kImagePackResource) + ", " +
                      Bytes(resource.size()) + "): ";
    korv::OpenedPack pack;
    std::string reason;
    if (!korv::OpenImagePack(resource, pack, &reason)) {
        return out + "fails its check: " + reason + "; the launcher would show no images\n";
    }
    out += "passes its check, " + Count(pack.entries.size(), "entry", "entries") + "\n";
    out += "  " + Padded("id", 13) + Padded("aux", 12) + Padded("offset", 12) + "image\n";
    // One flag per entry, indexed like pack.entries.
    const std::vector<bool> hidden = korv::HiddenPackEntries(pack);
    // In the table's order, which is how it was written.
    for (size_t i = pack.entries.size(); i-- > 0;) {
        const korv::PackEntry& e = pack.entries[i];
        out += "  " + Padded(std::to_string(e.id), 13) + Padded(std::to_string(e.aux), 12) +
               Padded(std::to_string(e.offset), 12) + Size(korv::PackImageAt(pack, e));
        if (hidden[i]) out += " (hidden by a later entry)";
        out += "\n";
    }
    return out;
}

// Matches only RT_RCDATA names and compares the last four UTF-16 units, folding ASCII A to Z only.
// "LOGO.PNG" matches, "x.pn" is too short, and a name that is exactly ".png" also matches.
bool IsPicture(const korv::ResourceEntry& e) {
    if (e.type != korv::RT_RCDATA || e.name.size() < 4) return false;
    std::u16string suffix = e.name.substr(e.name.size() - 4);
    for (char16_t& c : suffix) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return suffix == u".png";
}

// Loads the launcher, replaces one resource and saves it in the same call, so pack must already be
// complete and checked.
void SetImagePack(const std::string& launcher, const std::string& pack) {
    korv::ResourceArchiveWriter writer = korv::ResourceArchiveWriter::Load(launcher);
    writer.Set(korv::RT_RCDATA, korv::kImagePackResource, pack);
    writer.Save(launcher);
}

// The folder is loaded and checked before the launcher is opened. ApplySkinFolder reads the
// current resources through a separate ResourceArchive of the same file while writer collects the
// changes, and Save is the only write. Warnings from loading the folder go to std::cerr.
int SkinFromFolder(const std::string& launcher, const std::string& dir, bool allowDuplicates) {
    Warnings warnings(&std::cerr);
    const SkinFolder skin = LoadSkinFolder(dir, allowDuplicates, warnings);
    korv::ResourceArchiveWriter writer = korv::ResourceArchiveWriter::Load(launcher);
    const SkinChanges changes = ApplySkinFolder(skin, korv::ResourceArchive(launcher), writer);
    writer.Save(launcher);

    std::cout << "packsmith: wrote the skin from " << dir << " into " << launcher << ": "
              << "image pack (" << Count(skin.imageCount, "image", "images") << "), form, "
              << Count(skin.pictures.size(), "picture", "pictures") << ", icon";
    // Strings and fonts are mentioned only when the folder brought them, which are the only cases
    // in which the help text says they are replaced.
    if (skin.strings) std::cout << ", " << Count(changes.stringsWritten, "string", "strings");
    if (!skin.fonts.empty()) std::cout << ", " << Count(skin.fonts.size(), "font", "fonts");
    std::cout << "\n";
    if (changes.picturesRemoved > 0) {
        std::cout << "packsmith: removed "
                  << Count(changes.picturesRemoved, "old picture", "old pictures") << "\n";
    }
    if (changes.fontsRemoved > 0) {
        std::cout << "packsmith: removed " << Count(changes.fontsRemoved, "old font", "old fonts")
                  << "\n";
    }
    return kExitOk;
}

}  // namespace

// A missing resource becomes a "No ..." line rather than an error, so any archive can be
// described; every section ends with a newline.
std::string DescribeSkin(const korv::ResourceArchive& archive) {
    std::string out;
    const auto pack = archive.Find(korv::RT_RCDATA, korv::kImagePackResource);
    out += pack ? DescribeImagePack(*pack)
                : "No image pack (RCDATA " + std::to_string(korv::kImagePackResource) + ")\n";

    // The key leaves its parenthesis open so that each branch can close it, either with ", N
    // bytes)" or with ")".
    const std::string formKey = "(RCDATA " + Quoted(kFormResource);
    const auto form = archive.Find(korv::RT_RCDATA, kFormResource);
    out += form ? "Form " + formKey + ", " + Bytes(form->size()) + ")\n"
                : "No form " + formKey + ")\n";
    const std::string iconKey = "(RCDATA " + Quoted(kIconResource);
    const auto icon = archive.Find(korv::RT_RCDATA, kIconResource);
    if (!icon) {
        out += "No icon " + iconKey + ")\n";
    } else {
        uint32_t width = 0, height = 0;
        const bool png = korv::PngDimensions(*icon, width, height);
        out += "Icon " + iconKey + ", " + Bytes(icon->size()) + "): " + Size(*icon);
        // Adds the note when the resource is not a PNG or is not kIconSize on each side. For
        // example, a 128x128 icon reads "...: 128x128; the launcher expects a 256x256 PNG".
        if (!png || width != kIconSize || height != kIconSize) {
            out += "; the launcher expects a 256x256 PNG";
        }
        out += "\n";
    }

    std::string pictures;
    size_t count = 0;
    // Loops by index so that BlockAt(i) returns the data of the same entry. The heading and count
    // are added only when at least one picture matched, and the pictures are listed in archive
    // order.
    for (size_t i = 0; i < archive.List().size(); ++i) {
        const korv::ResourceEntry& e = archive.List()[i];
        if (!IsPicture(e)) continue;
        ++count;
        pictures += "  " + Padded(Quoted(e.name), 32) + " " + Size(archive.BlockAt(i)) + "\n";
    }
    if (count > 0) out += "Form pictures (" + std::to_string(count) + "):\n" + pictures;
    return out;
}

// Any UsageError thrown inside the lambda leaves GuardCommand to produce the exit status; the
// launcher is touched only by SetImagePack or SkinFromFolder at the end.
int RunSkin(const std::vector<std::string>& args) {
    return GuardCommand(kSkinText, [&] {
        const ParsedArgs a =
            ParseArgs(args, {{"--pack", true}, {"--dir", true}, {"--allow-duplicates"}});
        if (a.help) {
            std::cout << kSkinText.help;
            return kExitOk;
        }
        if (a.positional.empty()) throw UsageError("LAUNCHER is needed");
        const std::string& launcher = a.positional[0];
        const std::vector<std::string> images(a.positional.begin() + 1, a.positional.end());
        // Each bool adds 0 or 1, so this counts how many of the three sources were given. For
        // example, --pack together with ID=FILE arguments gives 2 and is refused.
        const int sources = a.Has("--pack") + a.Has("--dir") + !images.empty();
        if (sources == 0) throw UsageError("--pack FILE, --dir SKIN_DIR or ID=FILE is needed");
        if (sources > 1) throw UsageError("give only one of --pack, --dir and ID=FILE");
        const bool allowDuplicates = a.Has("--allow-duplicates");
        // Checked after the source count, so giving both --pack and --dir reports the source error
        // first.
        if (a.Has("--pack") && allowDuplicates) {
            throw UsageError("--allow-duplicates goes with ID=FILE or --dir, not --pack");
        }

        // The folder path returns here with its own summary; the code below handles only the two
        // image-pack sources.
        if (a.Has("--dir")) return SkinFromFolder(launcher, a.Value("--dir"), allowDuplicates);
        std::string pack;
        if (a.Has("--pack")) {
            pack = ReadImagePackFile(a.Value("--pack"));
        } else {
            const std::vector<ImageSource> list = ParseImageArgs(images, allowDuplicates);
            pack = BuildImagePack(list);
        }
        // Both remaining sources reach this point with a pack already read or built, so a bad pack
        // or PNG has already thrown before the launcher is loaded.
        SetImagePack(launcher, pack);
        std::cout << "packsmith: wrote the image pack (" << Bytes(pack.size()) << ") into "
                  << launcher << "\n";
        return kExitOk;
    });
}

}  // namespace packsmith
