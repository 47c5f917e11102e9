/*
 * Implements MappedFile on POSIX. The constructor opens the path, uses fstat to reject anything
 * but a regular file and to keep the permission bits, and maps the whole file read-only. Unmap
 * releases the mapping, and RunningImagePath names /proc/self/exe.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/File.h"
#include "platform/MappedFile.h"

namespace korv {

MappedFile::MappedFile(const std::filesystem::path& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) ThrowFileError("Cannot open file", path.string(), errno);
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) ThrowFileError("Cannot read file", path.string(), errno);
    if (!S_ISREG(st.st_mode)) ThrowFileError("Cannot read file", path.string(), EINVAL);
    mode_ = st.st_mode & 07777;
    // A zero-length file is not mapped, because mmap refuses length 0. data_ stays null, and Bytes
    // gives an empty view.
    if (st.st_size == 0) return;
    const auto size = static_cast<uint64_t>(st.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.Get(), 0);
    if (mapped == MAP_FAILED) ThrowFileError("Cannot map file", path.string(), errno);
    data_ = static_cast<const char*>(mapped);
    size_ = size;
}

void MappedFile::Unmap() noexcept {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

std::filesystem::path RunningImagePath() {
    return "/proc/self/exe";
}

}  // namespace korv
