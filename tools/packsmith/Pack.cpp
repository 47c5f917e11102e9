/*
 * Builds an image pack resource from ID=FILE arguments. Argument strings become ImageSource
 * records holding an id, a path and a quoted copy of the argument for messages. A duplicate id is
 * refused unless allowed. Each file is then read into a korv::PackImage after its PNG header is
 * checked, and korv::WriteImagePack joins the images, in the order given, into one string. RunPack
 * writes that string with korv::AtomicReplace only after it is complete. ReadImagePackFile reads
 * an existing pack and returns its bytes unchanged once korv::OpenImagePack accepts them.
 */
#include "tools/packsmith/Pack.h"

#include <charconv>
#include <iostream>
#include <limits>
#include <map>
#include <stdexcept>

#include "platform/File.h"
#include "platform/Text.h"
#include "tools/packsmith/Cli.h"
#include "tools/packsmith/Commands.h"
#include "tools/packsmith/FileIo.h"
#include "tools/packsmith/PublishEntry.h"
#include "tools/packsmith/ShowText.h"

namespace packsmith {

namespace {

// Offsets in a pack are 32-bit: no image file can be larger.
constexpr size_t kMaxImageFile = std::numeric_limits<int32_t>::max();

constexpr CommandText kPackText{"pack", "packsmith pack OUT ID=FILE... [--allow-duplicates]",
                                R"(usage: packsmith pack OUT ID=FILE... [--allow-duplicates]

Writes an image pack: the resource the launcher reads its skin images from
(RCDATA 1), as a file OUT that 'packsmith skin LAUNCHER --pack OUT' puts into
a launcher binary. Each ID=FILE adds the PNG image FILE under the number ID
(a 32-bit integer, e.g. 7 or -2); the images are stored in the order given.
OUT is written next to itself and renamed into place, so it is either the old
file or the complete new one.

Options:
  --allow-duplicates  accept an ID given twice: both images are stored and
                      the launcher finds the one given later
  -h, --help          show this help

Put "--" before the images when the first ID is negative, e.g.
  packsmith pack skin.pack -- -1=back.png 2=logo.png

Refused: no images, an ID that is not a 32-bit integer, an ID given twice
(exit 2); a FILE that cannot be read or is not a PNG image (exit 1).

Exit status: 0 on success, 1 when a file cannot be read or written or is not
a PNG, 2 for wrong arguments.
)"};

}  // namespace

std::optional<int32_t> ParseImageId(std::string_view text) {
    int32_t id = 0;
    const char* end = text.data() + text.size();
    // from_chars accepts a leading "-" but not "+" or spaces. It reports out-of-range text through
    // ec, so "2147483648" is refused. The ptr != end test refuses trailing text such as "7a".
    const auto [ptr, ec] = std::from_chars(text.data(), end, id);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return id;
}

std::vector<ImageSource> ParseImageArgs(const std::vector<std::string>& args,
                                        bool allowDuplicates) {
    std::vector<ImageSource> sources;
    for (const std::string& arg : args) {
        // Only the first "=" splits the argument, so a file name may itself hold "=": "3=a=b.png"
        // is id 3 with file "a=b.png".
        const size_t equals = arg.find('=');
        if (equals == std::string::npos) {
            throw UsageError("'" + korv::EscapeControls(arg) + "' is not ID=FILE");
        }
        // The id text is checked before the file part. "=a.png" therefore fails as an empty id,
        // not as a missing file.
        const std::string idText = arg.substr(0, equals);
        const std::optional<int32_t> id = ParseImageId(idText);
        if (!id) {
            throw UsageError("'" + korv::EscapeControls(idText) + "' in '" +
                             korv::EscapeControls(arg) +
                             "' is not an image id (a 32-bit integer, -2147483648 to "
                             "2147483647)");
        }
        if (equals + 1 == arg.size())
            throw UsageError("'" + korv::EscapeControls(arg) + "' names no file");
        // where keeps the whole argument, escaped and quoted. Duplicate and PNG messages use it to
        // point back at the exact argument.
        sources.push_back({*id, arg.substr(equals + 1), "'" + korv::EscapeControls(arg) + "'"});
    }
    if (!allowDuplicates) {
        if (const auto duplicate = DuplicateId(sources)) {
            // The duplicate check runs only after every argument has parsed, so a malformed
            // argument is reported first.
            throw UsageError(*duplicate + "; --allow-duplicates keeps both");
        }
    }
    return sources;
}

std::optional<std::string> DuplicateId(const std::vector<ImageSource>& sources) {
    // The map keeps the first source for each id, so emplace fails for a later one and that pair
    // is reported. For 1=a.png 2=b.png 1=c.png the message names '1=a.png' and '1=c.png'. Only the
    // first repeat is returned.
    std::map<int32_t, const ImageSource*> seen;
    for (const ImageSource& s : sources) {
        const auto [it, added] = seen.emplace(s.id, &s);
        if (!added) {
            return "id " + std::to_string(s.id) + " is given twice (" + it->second->where +
                   " and " + s.where + ")";
        }
    }
    return std::nullopt;
}

std::vector<korv::PackImage> LoadPackImages(const std::vector<ImageSource>& sources) {
    std::vector<korv::PackImage> images;
    for (const ImageSource& s : sources) {
        // Each file is capped at kMaxImageFile bytes before it is read, so a larger file fails in
        // ReadWholeFile and never reaches the pack offsets.
        korv::PackImage image{s.id, 0, ReadWholeFile(s.path, kMaxImageFile)};
        uint32_t width = 0, height = 0;
        // The result of PngDimensions alone decides whether the bytes count as a PNG. The rest of
        // the image is not examined here.
        if (!korv::PngDimensions(image.png, width, height)) {
            throw Failure("'" + korv::EscapeControls(s.path) + "' (" + s.where +
                          ") is not a PNG image: it does not begin with the PNG signature "
                          "and header");
        }
        images.push_back(std::move(image));
    }
    return images;
}

std::string BuildImagePack(const std::vector<ImageSource>& sources) {
    const std::vector<korv::PackImage> images = LoadPackImages(sources);
    try {
        // Every file is loaded and checked before writing starts, so a bad image stops the command
        // before any pack bytes exist.
        return korv::WriteImagePack(images);
    } catch (const std::invalid_argument& e) {
        // An std::invalid_argument from WriteImagePack becomes a Failure with the same message, so
        // it is reported like the other file errors.
        throw Failure(e.what());
    }
}

std::string ReadImagePackFile(const std::string& path) {
    // The payload, its table and its trailer fit in 2 GiB plus 20 bytes.
    std::string bytes = ReadWholeFile(path, kMaxImageFile + korv::kImagePackTrailerSize);
    korv::OpenedPack pack;
    std::string reason;
    // The opened pack is discarded. Only success matters here, and reason is filled in to explain
    // a refusal.
    if (!korv::OpenImagePack(bytes, pack, &reason)) {
        throw Failure("'" + korv::EscapeControls(path) + "' is not a valid image pack: " + reason);
    }
    return bytes;
}

int RunPack(const std::vector<std::string>& args) {
    return GuardCommand(kPackText, [&] {
        const ParsedArgs a = ParseArgs(args, {{"--allow-duplicates"}});
        if (a.help) {
            std::cout << kPackText.help;
            return kExitOk;
        }
        if (a.positional.empty()) throw UsageError("OUT is needed");
        // One positional argument means OUT was given with no image, so the two shortfalls get
        // separate messages.
        if (a.positional.size() == 1) throw UsageError("at least one ID=FILE is needed");
        const std::string& out = a.positional[0];
        // Everything after OUT is an image argument. Per the help, "--" lets a first argument such
        // as -1=back.png be read as positional instead of as an option.
        const std::vector<ImageSource> sources = ParseImageArgs(
            {a.positional.begin() + 1, a.positional.end()}, a.Has("--allow-duplicates"));
        const std::string pack = BuildImagePack(sources);
        // The pack is complete in memory before OUT is touched, so a bad image or an oversized
        // pack leaves an existing OUT as it was. 0644 gives the new file's permission bits.
        korv::AtomicReplace(out, pack, 0644);
        std::cout << "packsmith: wrote " << out << ": " << Count(sources.size(), "image", "images")
                  << ", " << pack.size() << " bytes\n";
        return kExitOk;
    });
}

}  // namespace packsmith
