// A file mapped read-only, as the resource archive reads the launcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "platform/Exception.h"
#include "platform/MappedFile.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

// The program's UTF-8 text as a path on either system.
std::filesystem::path PathOf(const std::string& utf8) {
    // Building the path from a u8string makes the bytes read as UTF-8 whatever the system's narrow
    // encoding is.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

TEST(MappedFileTest, MapsTheWholeFileUnderAnyName) {
    TempDir dir;
    std::string bytes(70'000, '\0');
    // 70,000 bytes spans several pages. The pattern does not repeat on a short period, so a
    // shifted or partial view would not compare equal.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    // One plain name, one with a space and a Latin accent, and one in CJK script.
    for (const char* name : {"plain.bin", "Spiele \xc3\xbc.exe", "\xe7\xa9\xba.bin"}) {
        SCOPED_TRACE(name);
        dir.WriteFile(name, bytes);
        const MappedFile file(PathOf(dir.Join(name)));
        EXPECT_TRUE(file.Bytes() == bytes);
    }
}

// A zero-length file gives an empty view rather than an error.
TEST(MappedFileTest, EmptyFileMapsToNothing) {
    TempDir dir;
    dir.WriteFile("empty", "");
    const MappedFile file(PathOf(dir.Join("empty")));
    EXPECT_TRUE(file.Bytes().empty());
}

// A missing file and a directory both raise EFileError. The message must contain the path in
// quotes followed by ". ".
TEST(MappedFileTest, WhatCannotBeMappedRaisesNamingThePath) {
    TempDir dir;
    for (const std::string& path : {dir.Join("missing"), dir.Path()}) {
        SCOPED_TRACE(path);
        try {
            const MappedFile file(PathOf(path));
            ADD_FAILURE() << "mapped";
        } catch (const EFileError& e) {
            EXPECT_NE(std::string(e.what()).find(" \"" + path + "\". "), std::string::npos)
                << e.what();
        }
    }
}

// A move hands over the mapping itself. The source ends up empty and the destination keeps the
// same address, so nothing is remapped or copied. Move assignment into a default-constructed
// MappedFile behaves the same way.
TEST(MappedFileTest, AMoveHandsTheViewOver) {
    TempDir dir;
    dir.WriteFile("a", "contents");
    MappedFile first(PathOf(dir.Join("a")));
    const char* view = first.Bytes().data();
    MappedFile second(std::move(first));
    EXPECT_TRUE(first.Bytes().empty());
    EXPECT_EQ(second.Bytes(), "contents");
    EXPECT_EQ(second.Bytes().data(), view);
    MappedFile third;
    third = std::move(second);
    EXPECT_TRUE(second.Bytes().empty());
    EXPECT_EQ(third.Bytes(), "contents");
}

}  // namespace
}  // namespace korv::test
