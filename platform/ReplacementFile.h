#pragma once
// A file's new content written beside it and put in its place only when
// complete: a failed, cut or refused download leaves the old file as it was, and
// a link at the target is replaced instead of written through.

#include <string>

#include "FileHandle.h"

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
    // the permissions of the file it replaces, the usual ones for a new one
    // (target in UTF-8). False with the system's error.
    bool Open(const std::string& target);
    bool IsOpen() const { return static_cast<bool>(file_); }
    FileHandle& File() { return file_; }
    const std::string& Target() const { return target_; }
    // Closes the temporary and moves it over the target. False with the
    // system's error; the temporary is then removed.
    bool Commit();
    // Closes and removes the temporary, if one is open.
    void Discard();

  private:
    FileHandle file_;
    std::string target_;
    std::filesystem::path temp_;
};

}  // namespace korv
