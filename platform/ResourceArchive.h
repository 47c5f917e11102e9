#pragma once
// Resources carried inside the executable, as the Windows program keeps its
// RT_RCDATA blocks and string table in the .exe. Here they live in an archive
// appended after the program's last byte.
//
// Layout (all integers little-endian, offsets counted from the start of the file):
//
//   [program bytes][block data ...][directory][footer]
//
//   footer, the last 40 bytes of the file:
//     0  u64 archive start      first byte after the program bytes
//     8  u64 directory offset
//    16  u64 directory size     the directory ends where the footer begins
//    24  u32 entry count
//    28  u32 format version     1
//    32  8 bytes magic          "KORVRES1"
//
//   directory: entry count entries back to back, filling it exactly:
//     0  u16 type               6 = STRING, 10 = RCDATA, as on Windows
//     2  u16 name length        UTF-16 code units; 0: the entry has an integer id
//     4  u16 id                 0 for a named entry
//     6  u16 reserved           0
//     8  u64 block offset       within [archive start, directory offset)
//    16  u64 block size
//    24  name length UTF-16LE code units, no terminator
//
//   A STRING block holds strings 16*(id-1) .. 16*(id-1)+15, as Windows string
//   tables do: 16 times a u16 length then that many UTF-16LE code units.
//
// A signed Windows executable carries its Authenticode signature after the
// archive:
//
//   [program bytes][block data ...][directory][footer][0..7 zero bytes][certificate table]
//
//   The PE header names the certificate table by file offset and size (its
//   layout is described where it is read); the table is the end of the file,
//   and the signing tool pads what precedes it to a multiple of 8 bytes. The
//   footer is then the last 40 bytes before the padding.
//
// Names compare with ASCII case folding only ("logo" finds "LOGO"; "é" does
// not find "É"). When two entries share a key the first one wins.
//
// Trust: the archive is read only when every part of it checks out (footer,
// directory, every block inside the data area). Anything else, a hostile file
// included, reads as a binary without an archive: no resources, and all of its
// bytes count as program bytes, so the writer never cuts off bytes it cannot
// prove are its own. A certificate table that the PE header names but that is
// not the end of the file, or lies in the headers, leaves the file without an
// archive too.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MappedFile.h"
#include "Text.h"

namespace korv {

enum : uint16_t {
    RT_STRING = 6,
    RT_RCDATA = 10,
};

inline constexpr uint64_t kResourceFooterSize = 40;
inline constexpr uint64_t kResourceEntrySize = 24;  // without the name
inline constexpr uint32_t kResourceFormatVersion = 1;
inline constexpr char kResourceMagic[8] = {'K', 'O', 'R', 'V', 'R', 'E', 'S', '1'};

struct ResourceEntry {
    uint16_t type = 0;
    uint16_t id = 0;      // 0 when named
    std::u16string name;  // empty when the entry has an integer id
    uint64_t offset = 0;  // from the start of the file
    uint64_t size = 0;
};

class ResourceArchive {
  public:
    // No file: no resources.
    ResourceArchive() = default;
    // Maps the file read-only. Throws EFileError when it cannot be opened, is not
    // a regular file or cannot be mapped.
    explicit ResourceArchive(const std::filesystem::path& path);
    // Reads an image held in memory (a copy is kept, exactly its size).
    static ResourceArchive FromBytes(std::string_view image);
    ~ResourceArchive();
    ResourceArchive(ResourceArchive&& other) noexcept;
    ResourceArchive& operator=(ResourceArchive&& other) noexcept;
    ResourceArchive(const ResourceArchive&) = delete;
    ResourceArchive& operator=(const ResourceArchive&) = delete;

    // The views point into the mapping and live as long as this object.
    std::optional<std::string_view> Find(uint16_t type, uint16_t id) const;
    std::optional<std::string_view> Find(uint16_t type, std::u16string_view name) const;
    // String number from the string table; empty when missing or damaged.
    UnicodeString LoadStr(unsigned number) const;
    const std::vector<ResourceEntry>& List() const { return entries_; }
    // The block of List()[index]; empty for an index past the list.
    std::string_view BlockAt(size_t index) const;

    // A valid archive was found (it may hold no entries).
    bool HasArchive() const { return hasArchive_; }
    uint64_t FileSize() const { return size_; }
    // The PE header names a certificate table (an Authenticode signature),
    // whether or not it checks out. Such a file's archive is not rewritten: the
    // signature would no longer match it.
    bool Signed() const { return signed_; }
    // The size of that certificate table when it checks out; 0 otherwise.
    uint64_t SignatureSize() const { return signatureSize_; }
    // Everything before the archive; the whole file when there is none.
    std::string_view ProgramBytes() const;

  private:
    friend class ResourceArchiveWriter;
    void Parse();

    const unsigned char* data_ = nullptr;
    MappedFile file_;
    std::unique_ptr<unsigned char[]> owned_;
    uint64_t size_ = 0;
    uint64_t programSize_ = 0;
    bool hasArchive_ = false;
    bool signed_ = false;
    uint64_t signatureSize_ = 0;
    std::vector<ResourceEntry> entries_;
};

// The running executable's archive (RunningImagePath()), mapped on first use; safe
// to call from any thread. An executable that cannot be mapped has none.
const ResourceArchive& ExecutableArchive();

// String number of the running executable's string table; empty when missing.
UnicodeString LoadStr(unsigned number);

// Builds a new set of resources and replaces a binary's whole archive with it.
class ResourceArchiveWriter {
  public:
    ResourceArchiveWriter() = default;
    // Starts from the resources the binary holds (none without a valid archive).
    // Throws EFileError when it cannot be read.
    static ResourceArchiveWriter Load(const std::filesystem::path& binary);

    // Adds or replaces. A name must be 1..65535 code units (std::invalid_argument).
    void Set(uint16_t type, uint16_t id, std::string bytes);
    void Set(uint16_t type, std::u16string_view name, std::string bytes);
    // Puts one string into the string table; an empty text removes it. Numbers
    // above 65535 raise std::invalid_argument.
    void SetString(unsigned number, std::u16string_view text);
    // True when there was something to remove.
    bool Remove(uint16_t type, uint16_t id);
    bool Remove(uint16_t type, std::u16string_view name);
    size_t Count() const { return blocks_.size(); }

    // Keeps the binary's program bytes and replaces whatever archive follows them
    // with this one. A signed binary (ResourceArchive::Signed) is refused with
    // EFileError before anything is written: resources go in before signing. Writes a temporary
    // file in the same folder, syncs it, gives it the binary's mode and renames it over the binary
    // (a symbolic link's target is replaced, the link is kept). The binary is either untouched or
    // complete. Throws EFileError.
    void Save(const std::filesystem::path& binary) const;

    // The archive as it would follow programSize program bytes.
    std::string Serialize(uint64_t programSize) const;

  private:
    struct Key {
        uint16_t type = 0;
        bool named = false;
        uint16_t id = 0;
        std::u16string folded;  // the name in ASCII upper case
        auto operator<=>(const Key&) const = default;
    };
    struct Block {
        std::u16string name;  // as given
        std::string bytes;
    };
    static Key IdKey(uint16_t type, uint16_t id);
    static Key NameKey(uint16_t type, std::u16string_view name);

    std::map<Key, Block> blocks_;
};

}  // namespace korv
