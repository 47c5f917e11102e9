/*
 * Creates a uniquely named folder under the system temporary folder, keeps its path as UTF-8 with
 * "/" separators, and removes the whole tree when the object is destroyed. Every file helper
 * builds its path through Join and converts it back with PathFromUtf8, so names stay UTF-8 on
 * every system.
 */
#include "tests/support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/FileHandle.h"

namespace korv::test {

namespace fs = std::filesystem;

// The system's folder for temporaries (/tmp, or TMPDIR; %TEMP% on Windows),
// with "/" separators: the tests join paths with "/" on every system.
TempDir::TempDir(std::string_view prefix) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937_64 random(seed());
    const fs::path base = fs::temp_directory_path();
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        // random() % 62 picks one of the 62 letters and never the array's final null. Six letters
        // give about 5.7e10 possible names.
        for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        const fs::path candidate = base / korv::PathFromUtf8(name);
        // Made here and now, so never someone else's.
        if (fs::create_directory(candidate, error)) {
            const std::u8string generic = candidate.generic_u8string();
            // The generic form has "/" separators and is copied byte for byte into the narrow
            // string.
            path_.assign(generic.begin(), generic.end());
            return;
        }
        if (error) break;
    }
    throw std::runtime_error("cannot make a temporary folder in " + korv::PathToUtf8(base) + ": " +
                             error.message());
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Errors are ignored so the destructor never throws; a folder that is only partly removed
    // stays behind.
    std::filesystem::remove_all(korv::PathFromUtf8(path_), ignored);
}

std::string TempDir::Join(std::string_view rel) const {
    return path_ + "/" + std::string(rel);
}

void TempDir::WriteFile(std::string_view rel, std::string_view bytes) const {
    const std::filesystem::path target = korv::PathFromUtf8(Join(rel));
    // create_directories throws std::filesystem::filesystem_error when the parent folders cannot
    // be made.
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check flushes the stream, so a failed flush counts as a failed write.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + Join(rel));
}

std::string TempDir::ReadFile(std::string_view rel) const {
    std::ifstream in(korv::PathFromUtf8(Join(rel)), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + Join(rel));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::Exists(std::string_view rel) const {
    std::error_code ignored;
    // Any error while checking reads as absent.
    return std::filesystem::exists(korv::PathFromUtf8(Join(rel)), ignored);
}

}  // namespace korv::test
