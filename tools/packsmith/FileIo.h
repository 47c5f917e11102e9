#pragma once
// Small file helpers on raw descriptors, so every error names its file. Errors
// throw Failure through ThrowCannot (Cli.h).

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace packsmith {

// Appended to a file's name while it is written, until the rename that publishes it.
inline constexpr char kTempSuffix[] = ".packsmith-tmp";

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void Reset();
    // close() with its result, for files that were written.
    int Close();

  private:
    int fd_;
};

void WriteAll(int fd, const char* data, size_t size, const std::string& path);

// Reads up to size bytes; 0 at the end of the file.
size_t ReadSome(int fd, char* data, size_t size, const std::string& path);

int64_t MtimeNs(const struct stat& st);

// Writes a whole file under a temporary name, then renames it over path.
void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, bool sync);

}  // namespace packsmith
