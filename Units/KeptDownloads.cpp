/*
 * Keeps the compressed bodies of interrupted downloads on disk, one file per manifest entry, each
 * opening with a header of magic, the entry's MD5, a 16-bit little-endian length and the server's
 * validator. Find and Replay read such a file back; Start or Continue opens one for writing,
 * Append gathers bytes and Flush writes them, checking free space now and then. Close keeps what
 * was written; Abort and Drop remove it.
 */
#include "KeptDownloads.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/FileSystem.h"
#include "platform/FolderHandle.h"
#include "platform/LittleEndian.h"
#include "platform/Text.h"

namespace korv {

namespace {

// "KORVKEPT", the entry's MD5, the validator's length (16-bit) and the
// validator; the body follows.
constexpr std::string_view kMagic = "KORVKEPT";
// 8 magic bytes, 16 MD5 bytes and 2 length bytes; the validator's own bytes come on top.
constexpr size_t kFixedHeader = 8 + 16 + 2;
constexpr size_t kMaxValidator = 512;
constexpr std::string_view kSuffix = ".part";
// Few writes, and a killed launcher loses at most this much.
constexpr size_t kWriteChunk = 256 * 1024;
constexpr int64_t kSpaceCheckBytes = 8 * 1024 * 1024;

std::string Header(const File& entry, std::string_view validator) {
    std::string header(kMagic);
    header.append(reinterpret_cast<const char*>(entry.hash.data()), entry.hash.size());
    char length[2];
    // Start checks UsableValidator first, so the length, at most 512, always fits in 16 bits.
    WriteLE16(length, static_cast<uint16_t>(validator.size()));
    header.append(length, 2);
    header.append(validator);
    return header;
}

// The header's length, or 0 when the file is no kept body of the entry.
size_t ReadHeader(FileHandle& file, const File& entry, std::string& validator) {
    char fixed[kFixedHeader];
    size_t have = 0;
    while (have < kFixedHeader) {
        const int64_t n = file.Read(fixed + have, kFixedHeader - have);
        if (n <= 0) return 0;
        have += static_cast<size_t>(n);
    }
    if (std::string_view(fixed, kMagic.size()) != kMagic) return 0;
    if (std::memcmp(fixed + kMagic.size(), entry.hash.data(), entry.hash.size()) != 0) return 0;
    const size_t length = ReadLE16(fixed + kMagic.size() + entry.hash.size());
    if (length == 0 || length > kMaxValidator) return 0;
    validator.assign(length, '\0');
    have = 0;
    while (have < length) {
        const int64_t n = file.Read(validator.data() + have, length - have);
        if (n <= 0) return 0;
        have += static_cast<size_t>(n);
    }
    // Example: a 7-byte validator gives a 33-byte header (26 + 7).
    return UsableValidator(validator) ? kFixedHeader + length : 0;
}

}  // namespace

UnicodeString KeptFolderEntry(std::u16string_view gameExecutable) {
    return FolderPart(gameExecutable) + kKeptFolderName;
}

bool UsableValidator(std::string_view validator) {
    // It goes back into a request header: nothing that could end or add one.
    return !validator.empty() && validator.size() <= kMaxValidator &&
           std::all_of(validator.begin(), validator.end(),
                       [](char c) { return c >= 0x20 && c < 0x7f; });
}

KeptDownloads::KeptDownloads(std::filesystem::path folder, int64_t freeSpaceReserve,
                             FreeSpaceQuery freeSpace)
    : folder_(std::move(folder)), reserve_(freeSpaceReserve), freeSpace_(std::move(freeSpace)) {}

KeptDownloads::~KeptDownloads() {
    Close();
}

std::filesystem::path KeptDownloads::PathOf(const File& entry) const {
    // Never the path itself: a digest is a plain name on every system.
    const std::string key = FixPath(entry.path) + '\n' + DigestToHex(entry.hash);
    return folder_ / PathFromUtf8(DigestToHex(Md5Of(key)) + std::string(kSuffix));
}

std::optional<KeptBody> KeptDownloads::Find(const File& entry) {
    const std::filesystem::path path = PathOf(entry);
    FileHandle file = FileHandle::OpenRead(path);
    if (!file) return std::nullopt;
    FileStatus status;
    KeptBody kept;
    const size_t header = file.Status(status) && status.kind == FileStatus::Kind::Regular
                              ? ReadHeader(file, entry, kept.validator)
                              : 0;
    // A header with no body after it is worth nothing to resume and goes as well; the handle is
    // released before the removal.
    if (header == 0 || status.size <= header) {
        file = FileHandle();
        RemoveFile(path);
        return std::nullopt;
    }
    // Example: a 1,000-byte file with a 30-byte header (4-byte validator) holds 970 body bytes.
    kept.size = static_cast<int64_t>(status.size - header);
    return kept;
}

bool KeptDownloads::Replay(const File& entry,
                           const std::function<bool(const char*, size_t)>& sink) {
    FileHandle file = FileHandle::OpenRead(PathOf(entry));
    std::string validator;
    // The header is read again only to step past it, leaving the handle at the first body byte.
    if (!file || ReadHeader(file, entry, validator) == 0) return false;
    std::string buffer(1024 * 1024, '\0');
    for (;;) {
        const int64_t n = file.Read(buffer.data(), buffer.size());
        // A read error late in the body returns false after earlier chunks already reached sink.
        if (n < 0) return false;
        if (n == 0) return true;
        if (!sink(buffer.data(), static_cast<size_t>(n))) return false;
    }
}

bool KeptDownloads::Start(const File& entry, std::string_view validator) {
    Close();
    const std::filesystem::path path = PathOf(entry);
    // What was kept goes first, even when nothing new can be kept.
    RemoveFile(path);
    if (!UsableValidator(validator) || !ForceDirectories(folder_)) return false;
    file_ = FileHandle::CreateNew(path);
    if (!file_) return false;
    open_ = path;
    sinceCheck_ = 0;
    // The header waits in pending_ and reaches disk with the first flushed body bytes or on Close.
    pending_ = Header(entry, validator);
    return true;
}

bool KeptDownloads::Continue(const File& entry, int64_t size) {
    Close();
    const std::filesystem::path path = PathOf(entry);
    FileHandle file = FileHandle::OpenWrite(path);
    std::string validator;
    FileHandle reader = FileHandle::OpenRead(path);
    const size_t header = reader ? ReadHeader(reader, entry, validator) : 0;
    // Example: a 30-byte header and size 970 cut the file at 1,000 bytes and append from there,
    // dropping anything written past what the caller counts.
    const uint64_t end = header + static_cast<uint64_t>(size);
    // Any failure removes the file, so the next Find sees nothing.
    if (!file || !file.IsRegular() || header == 0 || !file.Truncate(end) || !file.Seek(end)) {
        RemoveFile(path);
        return false;
    }
    file_ = std::move(file);
    open_ = path;
    sinceCheck_ = 0;
    return true;
}

void KeptDownloads::Append(const char* data, size_t n) {
    if (!file_) return;
    pending_.append(data, n);
    // Bytes reach disk in chunks of at least kWriteChunk; a smaller tail waits for Close.
    if (pending_.size() >= kWriteChunk) Flush();
}

bool KeptDownloads::Flush() {
    // With nothing to write, the answer is whether keeping is still on.
    if (!file_ || pending_.empty()) return static_cast<bool>(file_);
    sinceCheck_ += static_cast<int64_t>(pending_.size());
    // Example: 256 KiB flushes reach 8 MiB after 32 of them, which asks for free space and
    // restarts the count.
    if (sinceCheck_ >= kSpaceCheckBytes) {
        sinceCheck_ = 0;
        const std::string folder = PathToUtf8(folder_);
        const int64_t free = freeSpace_ ? freeSpace_(folder) : FreeSpace(folder);
        // The reserve is the decoder's: the files themselves come first.
        if (free >= 0 && free - static_cast<int64_t>(pending_.size()) < reserve_) {
            Abort();
            return false;
        }
    }
    if (!file_.WriteAll(pending_.data(), pending_.size())) {
        Abort();
        return false;
    }
    pending_.clear();
    return true;
}

void KeptDownloads::Close() {
    if (!file_) return;
    // A failed flush has already removed the file through Abort; a failed close removes it here.
    if (Flush() && !file_.Close()) RemoveFile(open_);
    file_ = FileHandle();
    open_.clear();
    pending_.clear();
}

void KeptDownloads::Abort() {
    file_ = FileHandle();
    RemoveFile(open_);
    open_.clear();
    pending_.clear();
}

void KeptDownloads::Drop(const File& entry) {
    const std::filesystem::path path = PathOf(entry);
    // An entry still being kept is aborted first so its handle is released before the removal.
    if (file_ && open_ == path) Abort();
    RemoveFile(path);
    // A completed download leaves no trace in the client folder.
    RemoveEmptyDir(folder_);
}

void KeptDownloads::KeepOnly(const std::vector<File>& entries) {
    FolderHandle folder = FolderHandle::Open(folder_);
    if (!folder) return;
    std::set<std::string> wanted;
    for (const File& entry : entries) {
        if (!entry.IsEndMarker()) wanted.insert(PathToUtf8(PathOf(entry).filename()));
    }
    std::vector<std::string> names;
    if (!folder.List(names)) return;
    bool empty = true;
    for (const std::string& name : names) {
        // A name that stays, or one that cannot be removed, keeps the folder.
        if (wanted.count(name) || !folder.RemoveAt(name)) empty = false;
    }
    // Windows removes no folder that is open.
    folder = FolderHandle();
    if (empty) RemoveEmptyDir(folder_);
}

int64_t KeptDownloads::TotalBytes() const {
    const FolderHandle folder = FolderHandle::Open(folder_);
    std::vector<std::string> names;
    // No folder, or one that cannot be listed, counts as 0 bytes.
    if (!folder || !folder.List(names)) return 0;
    int64_t total = 0;
    for (const std::string& name : names) {
        FileStatus status;
        if (folder.StatusAt(name, status) && status.kind == FileStatus::Kind::Regular) {
            total += static_cast<int64_t>(status.size);
        }
    }
    return total;
}

}  // namespace korv
