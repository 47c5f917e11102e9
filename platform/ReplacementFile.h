#pragma once
// A file's new content written beside it and put in its place only when
// complete: a failed, cut or refused download leaves the old file as it was, and
// a link at the target is replaced instead of written through.

#include <string>

#include "File.h"

namespace korv {

// The fixed sibling name of a file being replaced. Publishing tools refuse names
// that end with it, so no published file can collide with one.
inline constexpr char kPartialSuffix[] = ".korvessa-part";
std::string PartialName(const std::string& target);

class ReplacementFile {
  public:
    ReplacementFile() = default;
    ~ReplacementFile() { Discard(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary afresh (a leftover of a killed run is removed) with
    // the mode of the file it replaces, 0644 for a new one. False with errno.
    bool Open(const std::string& target);
    bool IsOpen() const { return static_cast<bool>(fd_); }
    int Fd() const { return fd_.Get(); }
    const std::string& Target() const { return target_; }
    // Closes the temporary and renames it over the target. False with errno;
    // the temporary is then removed.
    bool Commit();
    // Closes and removes the temporary, if one is open.
    void Discard();

  private:
    UniqueFd fd_;
    std::string target_;
    std::string temp_;
};

}  // namespace korv
