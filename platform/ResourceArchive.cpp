/*
 * Reads and writes a resource archive appended after a program's bytes. A ResourceArchive maps a
 * file or copies an image. Parse then asks FindCertificateTable whether a PE certificate table
 * ends the file, and gives ParseArchive either the whole size or the end before the signature
 * padding. Only a fully checked archive fills entries_ and moves programSize_ back to the archive
 * start; Find, LoadStr and BlockAt return views into those bytes. ResourceArchiveWriter keeps
 * blocks in a map keyed by type and id or folded name, Serialize lays them out, and Save appends
 * them to the current program bytes and replaces the file.
 */
#include "ResourceArchive.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "Exception.h"
#include "File.h"
#include "LittleEndian.h"

namespace korv {

namespace {

// STRING blocks hold sixteen strings each; numbers run 0..65535, so block ids run 1..4096 and
// always fit the u16 id.
constexpr unsigned kStringsPerBlock = 16;
constexpr unsigned kLastStringNumber = 65535;

// A path as the program's UTF-8 text (path::string() is the ANSI code page on
// Windows).
std::string PathText(const std::filesystem::path& path) {
    // u8string gives UTF-8 on every platform; its char8_t units are copied byte for byte into the
    // std::string.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Folds only a-z, which keeps the rule that letters outside ASCII compare with their case.
char16_t FoldAscii(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Equal only when both lengths match and every unit matches after folding, e.g. u"logo" and
// u"LOGO".
bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

// Decodes length little-endian UTF-16 units from p; both callers have already checked that the 2 *
// length bytes lie in range.
std::u16string ReadName(const unsigned char* p, size_t length) {
    std::u16string name(length, u'\0');
    for (size_t i = 0; i < length; ++i) name[i] = static_cast<char16_t>(ReadLE16(p + 2 * i));
    return name;
}

// The certificate table of a signed PE file, as its headers name it (all
// integers little-endian, offsets from the start of the file):
//
//   0x3C        u32 offset of the PE signature ("MZ" at 0)
//   pe          "PE\0\0"
//   pe + 20     u16 size of the optional header
//   pe + 24     the optional header:
//     0         u16 magic                  0x10B PE32, 0x20B PE32+
//     92 / 108  u32 number of data directories (PE32 / PE32+)
//     96 / 112  the data directories, 8 bytes each: u32 address, u32 size
//   directory 4, the certificate table: u32 FILE offset (not an address in
//   memory), u32 size; a size of 0 means the file is not signed.
struct CertificateTable {
    // named alone makes Parse treat the file as signed; valid further decides whether the archive
    // before the table is read.
    bool named = false;  // the header names one
    bool valid = false;  // it follows the headers and ends the file
    uint64_t offset = 0;
};

constexpr uint64_t kPeOffsetAt = 0x3C;
constexpr uint64_t kPeFileHeaderSize = 24;  // "PE\0\0" and the file header
// Index of the certificate table among the data directories; a directory count of 4 or fewer means
// it is absent.
constexpr uint64_t kSecurityDirectory = 4;

// Every read is preceded by a check that it lies inside size bytes; any failed check returns the
// default table, neither named nor valid.
CertificateTable FindCertificateTable(const unsigned char* data, uint64_t size) {
    CertificateTable table;
    // At least 0x40 bytes covers both MZ bytes and the u32 read at 0x3C.
    if (size < kPeOffsetAt + 4 || data[0] != 'M' || data[1] != 'Z') return table;
    const uint64_t pe = ReadLE32(data + kPeOffsetAt);
    // The signature and the 20-byte file header must fit, which also covers the u16 read at pe +
    // 20.
    if (pe > size || size - pe < kPeFileHeaderSize) return table;
    if (std::memcmp(data + pe, "PE\0\0", 4) != 0) return table;
    const uint64_t optional = pe + kPeFileHeaderSize;
    const uint64_t optionalSize = ReadLE16(data + pe + 20);
    // The optional header must lie inside the file and hold at least its u16 magic.
    if (optionalSize > size - optional || optionalSize < 2) return table;
    uint64_t countAt = 0, directoriesAt = 0;
    switch (ReadLE16(data + optional)) {
        case 0x10B:
            countAt = 92, directoriesAt = 96;
            break;
        case 0x20B:
            countAt = 108, directoriesAt = 112;
            break;
        default:
            return table;
    }
    // PE32: 96 + 8 * 4 = 128, so the optional header needs at least 136 bytes; PE32+: 112 + 32 =
    // 144, at least 152. The count at 92 or 108 lies below these ends, so this check covers that
    // read too.
    const uint64_t entryAt = directoriesAt + 8 * kSecurityDirectory;
    if (optionalSize < entryAt + 8) return table;
    if (ReadLE32(data + optional + countAt) <= kSecurityDirectory) return table;
    const uint64_t offset = ReadLE32(data + optional + entryAt);
    const uint64_t tableSize = ReadLE32(data + optional + entryAt + 4);
    if (tableSize == 0) return table;
    table.named = true;
    // Valid only when the table starts past the optional header and runs exactly to the last byte,
    // e.g. offset 9000 and size 1000 in a 10000-byte file.
    table.valid = offset >= optional + optionalSize && offset <= size && tableSize == size - offset;
    table.offset = offset;
    return table;
}

// Where the archive's footer ends in a signed file: before the zero bytes that
// pad the data in front of the certificate table to a multiple of 8.
uint64_t EndBeforePadding(const unsigned char* data, uint64_t tableOffset) {
    // Strips at most 7 zero bytes before the table. An intact footer ends with the magic, whose
    // last byte is not zero, so stripping stops there; an unpadded file keeps end at tableOffset.
    uint64_t end = tableOffset;
    while (end > 0 && tableOffset - end < 7 && data[end - 1] == 0) --end;
    return end;
}

// The directory and its blocks, or nothing when any part fails a check. Every
// comparison subtracts from a bound already known to be in range, so no sum can
// wrap around.
bool ParseArchive(const unsigned char* data, uint64_t size, uint64_t& programSize,
                  std::vector<ResourceEntry>& entries) {
    // size is the end of the archive region: the file size, or the end before the signature
    // padding.
    if (size < kResourceFooterSize) return false;
    const unsigned char* footer = data + (size - kResourceFooterSize);
    // Magic and version are checked before any offset in the footer is used.
    if (std::memcmp(footer + 32, kResourceMagic, sizeof kResourceMagic) != 0) return false;
    if (ReadLE32(footer + 28) != kResourceFormatVersion) return false;
    const uint64_t archiveStart = ReadLE64(footer);
    const uint64_t dirOffset = ReadLE64(footer + 8);
    const uint64_t dirSize = ReadLE64(footer + 16);
    const uint32_t count = ReadLE32(footer + 24);

    const uint64_t dirEnd = size - kResourceFooterSize;
    // The directory must end exactly where the footer begins: with size 1000 the footer starts at
    // 960, so a 96-byte directory must start at 864.
    if (dirSize > dirEnd || dirOffset != dirEnd - dirSize) return false;
    if (archiveStart > dirOffset) return false;
    // Each entry takes at least 24 bytes, so an impossible count is rejected before the loop.
    if (count > dirSize / kResourceEntrySize) return false;

    // Entries collect locally, so a failure part way through leaves entries_ and programSize as
    // they were.
    std::vector<ResourceEntry> parsed;
    uint64_t pos = dirOffset;
    for (uint32_t i = 0; i < count; ++i) {
        if (dirEnd - pos < kResourceEntrySize) return false;
        const unsigned char* e = data + pos;
        ResourceEntry entry;
        entry.type = ReadLE16(e);
        const uint16_t nameLength = ReadLE16(e + 2);
        entry.id = ReadLE16(e + 4);
        entry.offset = ReadLE64(e + 8);
        entry.size = ReadLE64(e + 16);
        pos += kResourceEntrySize;
        // Checks that the 2 * nameLength name bytes fit before the footer.
        if ((dirEnd - pos) / 2 < nameLength) return false;
        if (nameLength > 0) {
            // A named entry must carry id 0, which keeps id lookups and name lookups apart.
            if (entry.id != 0) return false;
            entry.name = ReadName(data + pos, nameLength);
            pos += 2 * uint64_t{nameLength};
        }
        // A block must lie wholly in [archiveStart, dirOffset]; the size test subtracts from
        // dirOffset, which is already known to be at least offset.
        if (entry.offset < archiveStart || entry.offset > dirOffset ||
            entry.size > dirOffset - entry.offset) {
            return false;
        }
        parsed.push_back(std::move(entry));
    }
    // Bytes left after the last entry mean the directory was not filled exactly.
    if (pos != dirEnd) return false;
    programSize = archiveStart;
    entries = std::move(parsed);
    return true;
}

// String index within a STRING block; empty when the block is too short.
std::u16string StringInBlock(std::string_view block, unsigned index) {
    const auto* p = reinterpret_cast<const unsigned char*>(block.data());
    size_t pos = 0;
    for (unsigned k = 0;; ++k) {
        if (block.size() - pos < 2) return {};
        const size_t length = ReadLE16(p + pos);
        pos += 2;
        if ((block.size() - pos) / 2 < length) return {};
        if (k == index) return ReadName(p + pos, length);
        pos += 2 * length;
    }
}

// Writes all 16 slots, an empty one as a bare zero length, so a block with only one string of n
// units set is 15 * 2 + 2 + 2 * n bytes.
std::string StringBlock(const std::array<std::u16string, kStringsPerBlock>& strings) {
    std::string out;
    for (const auto& s : strings) {
        AppendLE16(out, static_cast<uint16_t>(s.size()));
        for (char16_t c : s) AppendLE16(out, c);
    }
    return out;
}

}  // namespace

// size_ and programSize_ start at the whole file, so a failed parse counts every byte as a program
// byte.
ResourceArchive::ResourceArchive(const std::filesystem::path& path) : file_(path) {
    data_ = reinterpret_cast<const unsigned char*>(file_.Bytes().data());
    size_ = programSize_ = file_.Bytes().size();
    Parse();
}

// An empty image leaves data_ null, so Parse is skipped and ProgramBytes returns an empty view.
ResourceArchive ResourceArchive::FromBytes(std::string_view image) {
    ResourceArchive archive;
    archive.size_ = archive.programSize_ = image.size();
    if (image.empty()) return archive;
    archive.owned_ = std::make_unique<unsigned char[]>(image.size());
    std::memcpy(archive.owned_.get(), image.data(), image.size());
    archive.data_ = archive.owned_.get();
    archive.Parse();
    return archive;
}

// A named table marks the file signed even when it fails its checks; only a valid one lets the
// archive before its padding be read, otherwise hasArchive_ stays false.
void ResourceArchive::Parse() {
    if (size_ == 0) return;
    const CertificateTable table = FindCertificateTable(data_, size_);
    signed_ = table.named;
    if (!table.named) {
        hasArchive_ = ParseArchive(data_, size_, programSize_, entries_);
    } else if (table.valid) {
        // The certificate table runs from its offset to the end of the file.
        signatureSize_ = size_ - table.offset;
        hasArchive_ =
            ParseArchive(data_, EndBeforePadding(data_, table.offset), programSize_, entries_);
    }
}

ResourceArchive::~ResourceArchive() = default;

// Members start default-initialised and then take other's state through the move assignment.
ResourceArchive::ResourceArchive(ResourceArchive&& other) noexcept {
    *this = std::move(other);
}

// Leaves other like a default-constructed archive: null data, zero sizes, false flags, no entries.
ResourceArchive& ResourceArchive::operator=(ResourceArchive&& other) noexcept {
    if (this != &other) {
        data_ = std::exchange(other.data_, nullptr);
        file_ = std::move(other.file_);
        owned_ = std::move(other.owned_);
        size_ = std::exchange(other.size_, 0);
        programSize_ = std::exchange(other.programSize_, 0);
        hasArchive_ = std::exchange(other.hasArchive_, false);
        signed_ = std::exchange(other.signed_, false);
        signatureSize_ = std::exchange(other.signatureSize_, 0);
        entries_ = std::move(other.entries_);
        // A moved-from vector is only guaranteed valid, so it is cleared to leave other empty.
        other.entries_.clear();
    }
    return *this;
}

// The first match in directory order wins. Named entries are skipped although their id is 0, so
// Find(type, 0) never returns one.
std::optional<std::string_view> ResourceArchive::Find(uint16_t type, uint16_t id) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        const ResourceEntry& e = entries_[i];
        if (e.type == type && e.name.empty() && e.id == id) return BlockAt(i);
    }
    return std::nullopt;
}

std::optional<std::string_view> ResourceArchive::Find(uint16_t type,
                                                      std::u16string_view name) const {
    // An empty name would otherwise match every id entry, whose stored name is empty.
    if (name.empty()) return std::nullopt;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].type == type && SameName(entries_[i].name, name)) return BlockAt(i);
    }
    return std::nullopt;
}

UnicodeString ResourceArchive::LoadStr(unsigned number) const {
    if (number > kLastStringNumber) return {};
    // String 37 lives in block 37 / 16 + 1 = 3, at slot 37 % 16 = 5.
    const auto block = Find(RT_STRING, static_cast<uint16_t>(number / kStringsPerBlock + 1));
    return block ? StringInBlock(*block, number % kStringsPerBlock) : UnicodeString();
}

// ParseArchive checked each entry's bounds, so the view stays inside data_.
std::string_view ResourceArchive::BlockAt(size_t index) const {
    if (index >= entries_.size()) return {};
    const ResourceEntry& e = entries_[index];
    return std::string_view(reinterpret_cast<const char*>(data_) + e.offset, e.size);
}

std::string_view ResourceArchive::ProgramBytes() const {
    // data_ is null for a default-constructed archive or an empty image.
    return data_ ? std::string_view(reinterpret_cast<const char*>(data_), programSize_)
                 : std::string_view();
}

const ResourceArchive& ExecutableArchive() {
    // The function-local static is initialised once, on first call, thread-safely as C++11
    // requires; a file that cannot be mapped yields an archive with no resources instead of an
    // exception.
    static const ResourceArchive archive = [] {
        try {
            return ResourceArchive(RunningImagePath());
        } catch (const std::exception&) {
            return ResourceArchive();
        }
    }();
    return archive;
}

UnicodeString LoadStr(unsigned number) {
    return ExecutableArchive().LoadStr(number);
}

// Id keys have named false and an empty folded name, so they sort before the named keys of the
// same type.
ResourceArchiveWriter::Key ResourceArchiveWriter::IdKey(uint16_t type, uint16_t id) {
    return Key{type, false, id, {}};
}

// The folded copy makes u"logo" and u"LOGO" the same key, while the Block keeps the spelling
// given.
ResourceArchiveWriter::Key ResourceArchiveWriter::NameKey(uint16_t type, std::u16string_view name) {
    Key key{type, true, 0, std::u16string(name)};
    for (char16_t& c : key.folded) c = FoldAscii(c);
    return key;
}

ResourceArchiveWriter ResourceArchiveWriter::Load(const std::filesystem::path& binary) {
    const ResourceArchive archive(binary);
    ResourceArchiveWriter writer;
    // List() order: the first of two equal keys is the one readers see.
    for (size_t i = 0; i < archive.List().size(); ++i) {
        const ResourceEntry& e = archive.List()[i];
        const Key key = e.name.empty() ? IdKey(e.type, e.id) : NameKey(e.type, e.name);
        // emplace leaves an existing key untouched. The bytes are copied out of the mapping
        // because archive is closed when Load returns.
        writer.blocks_.emplace(key, Block{e.name, std::string(archive.BlockAt(i))});
    }
    return writer;
}

void ResourceArchiveWriter::Set(uint16_t type, uint16_t id, std::string bytes) {
    // Overwrites any block of the same type and id, including a STRING block built by SetString.
    blocks_[IdKey(type, id)] = Block{{}, std::move(bytes)};
}

void ResourceArchiveWriter::Set(uint16_t type, std::u16string_view name, std::string bytes) {
    // The directory stores the name length as a u16, hence the 65535 limit; an empty name would
    // read back as an id entry.
    if (name.empty() || name.size() > 0xFFFF) {
        throw std::invalid_argument("a resource name must be 1 to 65535 UTF-16 code units");
    }
    blocks_[NameKey(type, name)] = Block{std::u16string(name), std::move(bytes)};
}

void ResourceArchiveWriter::SetString(unsigned number, std::u16string_view text) {
    if (number > kLastStringNumber) throw std::invalid_argument("string numbers end at 65535");
    if (text.size() > 0xFFFF) {
        throw std::invalid_argument("a string must be at most 65535 UTF-16 code units");
    }
    // Rebuilds the whole block: existing slots are decoded (empty when the block is short), one
    // slot is replaced, and all 16 are re-encoded.
    const Key key = IdKey(RT_STRING, static_cast<uint16_t>(number / kStringsPerBlock + 1));
    std::array<std::u16string, kStringsPerBlock> strings;
    if (const auto it = blocks_.find(key); it != blocks_.end()) {
        for (unsigned k = 0; k < kStringsPerBlock; ++k) {
            strings[k] = StringInBlock(it->second.bytes, k);
        }
    }
    strings[number % kStringsPerBlock] = std::u16string(text);
    bool empty = true;
    for (const auto& s : strings) empty = empty && s.empty();
    // A block whose 16 slots are all empty is dropped, so clearing its last string removes the
    // block.
    if (empty) {
        blocks_.erase(key);
    } else {
        blocks_[key] = Block{{}, StringBlock(strings)};
    }
}

bool ResourceArchiveWriter::Remove(uint16_t type, uint16_t id) {
    return blocks_.erase(IdKey(type, id)) > 0;
}

bool ResourceArchiveWriter::Remove(uint16_t type, std::u16string_view name) {
    // NameKey folds, so removal matches names without regard to ASCII case.
    return blocks_.erase(NameKey(type, name)) > 0;
}

// Entries go out in key order: by type, id entries before named ones, then by id or folded name.
// Each offset is programSize plus the data so far: with programSize 1000 and blocks of 10 and 20
// bytes, the offsets are 1000 and 1010 and the directory starts at 1030.
std::string ResourceArchiveWriter::Serialize(uint64_t programSize) const {
    std::string data;
    std::string directory;
    for (const auto& [key, block] : blocks_) {
        AppendLE16(directory, key.type);
        AppendLE16(directory, static_cast<uint16_t>(block.name.size()));
        AppendLE16(directory, key.named ? 0 : key.id);
        AppendLE16(directory, 0);
        AppendLE64(directory, programSize + data.size());
        AppendLE64(directory, block.bytes.size());
        for (char16_t c : block.name) AppendLE16(directory, c);
        data += block.bytes;
    }
    const uint64_t dirOffset = programSize + data.size();
    std::string out = std::move(data);
    out += directory;
    // Footer: 8 + 8 + 8 + 4 + 4 + 8 = 40 bytes, matching kResourceFooterSize.
    AppendLE64(out, programSize);
    AppendLE64(out, dirOffset);
    AppendLE64(out, directory.size());
    AppendLE32(out, static_cast<uint32_t>(blocks_.size()));
    AppendLE32(out, kResourceFormatVersion);
    out.append(kResourceMagic, sizeof kResourceMagic);
    return out;
}

void ResourceArchiveWriter::Save(const std::filesystem::path& binary) const {
    std::error_code ec;
    // A link is resolved, so its target is replaced and the link itself is kept.
    std::filesystem::path target = binary;
    if (std::filesystem::is_symlink(binary, ec)) {
        target = std::filesystem::canonical(binary, ec);
        if (ec) ThrowFileError("Cannot resolve link", PathText(binary), ec.value());
    }
    // A launcher is a few MiB: the new image is built whole in memory.
    std::string image;
    uint32_t mode = 0;
    {
        // Unmapped before the file is replaced: Windows refuses to replace a
        // file while a view of it is mapped.
        const ResourceArchive current(target);
        // Checked before anything is written, so a signed binary stays as it was.
        if (current.Signed()) {
            throw EFileError("Cannot write file \"" + PathText(target) +
                             "\". It is signed, and a new resource archive would break the "
                             "signature: write the resources into the unsigned file, then sign it");
        }
        // Takes only the program bytes, which drops the old archive; a file without a valid
        // archive keeps all its bytes.
        image.assign(current.ProgramBytes());
        mode = current.file_.Mode();
    }
    // The new archive's offsets start right after the kept program bytes.
    image += Serialize(image.size());
    AtomicReplace(PathText(target), image, mode);
}

}  // namespace korv
