#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace korv::test {

TempDir::TempDir(std::string_view prefix) {
    std::string pattern = "/tmp/" + std::string(prefix) + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    }
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Join(std::string_view rel) const {
    return path_ + "/" + std::string(rel);
}

void TempDir::WriteFile(std::string_view rel, std::string_view bytes) const {
    const std::filesystem::path target = Join(rel);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + target.string());
}

std::string TempDir::ReadFile(std::string_view rel) const {
    const std::string target = Join(rel);
    std::ifstream in(target, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + target);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::Exists(std::string_view rel) const {
    std::error_code ignored;
    return std::filesystem::exists(Join(rel), ignored);
}

}  // namespace korv::test
