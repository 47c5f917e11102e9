/*
 * Handles the platform-independent lifetime of MappedFile. A move hands the mapping over and
 * leaves the source empty, and destruction releases it through the platform's Unmap.
 */
#include "platform/MappedFile.h"

#include <utility>

namespace korv {

MappedFile::~MappedFile() {
    Unmap();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mode_(std::exchange(other.mode_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // Releases this object's own mapping before it takes over other's.
        Unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mode_ = std::exchange(other.mode_, 0);
    }
    return *this;
}

std::string_view MappedFile::Bytes() const {
    return data_ ? std::string_view(data_, size_) : std::string_view();
}

}  // namespace korv
