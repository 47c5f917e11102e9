#pragma once
// A private folder under /tmp for one test, removed with everything in it when
// the object goes away.

#include <string>
#include <string_view>

namespace korv::test {

class TempDir {
  public:
    // Throws std::runtime_error when mkdtemp fails.
    explicit TempDir(std::string_view prefix = "korv-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Absolute, without a trailing slash.
    const std::string& Path() const { return path_; }
    // Path() + "/" + rel.
    std::string Join(std::string_view rel) const;

    // Creates the parent folders; replaces an existing file.
    void WriteFile(std::string_view rel, std::string_view bytes) const;
    // Throws std::runtime_error when the file cannot be read.
    std::string ReadFile(std::string_view rel) const;
    bool Exists(std::string_view rel) const;

  private:
    std::string path_;
};

}  // namespace korv::test
