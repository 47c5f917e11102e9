#pragma once
// The manifest files.xml: its one reader (the engine, packsmith and the tests all
// read it here) and its one writer (packsmith publish and the test servers).

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Units/Md5.h"
#include "platform/Text.h"

namespace korv {

class EHashError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One manifest entry.
struct File {
    bool critical = false;
    bool once = false;
    UnicodeString path;
    Digest hash{};
    int64_t size = 0;

    File() = default;
    // Raises EHashError when the hash text is not 32 hexadecimal digits.
    File(bool critical, bool once, UnicodeString path, std::string_view hashText, int64_t size);
    // The same entry, or nothing when the hash text is not 32 hexadecimal digits.
    static std::optional<File> Read(bool critical, bool once, UnicodeString path,
                                    std::string_view hashText, int64_t size);
    static File EndMarker();
    bool IsEndMarker() const { return size == -1 && path.empty(); }
};

// The manifest's raw "self" entry.
struct SelfEntry {
    std::string path;  // UTF-8 bytes as the manifest gives them
    std::string hash;
    int64_t size = 0;
};

// A manifest timestamp: hexadecimal digits, signed 64-bit. Raises EConvertError.
int64_t ParseTimestamp(std::string_view digits);

// A manifest past this size is refused unread: the real ones hold about 80 bytes
// per file, so 64 MiB is some 800,000 files.
inline constexpr int64_t kMaxManifestBytes = 64 * 1024 * 1024;

class ManifestReader {
  public:
    ManifestReader();
    ~ManifestReader();
    ManifestReader(const ManifestReader&) = delete;
    ManifestReader& operator=(const ManifestReader&) = delete;

    // Parses the text up to its first zero byte. False, with the parser's
    // description, when it is no XML document; the other reads then see an
    // empty document.
    bool Parse(std::string_view text, std::string& error);
    // The first child's "timestamp". Raises EConvertError.
    int64_t Timestamp() const;
    // The "self" entry, when the second child is one.
    std::optional<SelfEntry> Self() const;
    // Appends the entries after the timestamp (and "self") to out. False, with
    // the cause, when an entry leaves the folder or its hash cannot be read.
    bool ReadEntries(std::vector<File>& out, std::string& cause) const;

  private:
    struct Document;
    std::unique_ptr<Document> doc_;
};

// An entry as the writer takes it: UTF-8 path with "\" separators, 32 hex digits.
struct ManifestEntry {
    std::string path;
    std::string hash;
    int64_t size = 0;
    bool critical = false;
    bool once = false;
};

// files.xml as packsmith publishes it: declaration, "files" with "info"
// (timestamp), the optional "self", then one "file" or "critical" per entry.
// Why Windows could not hold the listed files, or empty: a path it refuses, or
// two paths that differ only in case (one file there).
std::string WindowsUnfitPaths(const std::vector<File>& files);

std::string WriteManifest(std::string_view timestamp, const std::optional<ManifestEntry>& self,
                          const std::vector<ManifestEntry>& entries);

}  // namespace korv
