// The resource archive appended to a binary: writing, reading back, replacing,
// and what a damaged or hostile archive reads as.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>

#include "platform/Exception.h"
#include "platform/ResourceArchive.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

// A small system executable that exits with status 0. It serves both as a file without an archive
// and as program bytes that must still run after saving.
constexpr char kSmallBinary[] = "/bin/true";

// Returns a file's program bytes and throws if the file already carries an archive, so every
// round-trip test starts from a plain binary.
std::string ReadAll(const std::string& path) {
    const ResourceArchive whole = ResourceArchive(path);
    std::string bytes(whole.ProgramBytes());
    if (whole.HasArchive()) throw std::runtime_error("expected a file without archive");
    return bytes;
}

// A copy of a real executable, with an unusual mode to see that it is kept.
std::string CopyBinary(const TempDir& dir, mode_t mode = 0751) {
    const std::string path = dir.Join("launcher");
    std::filesystem::copy_file(kSmallBinary, path);
    ::chmod(path.c_str(), mode);
    return path;
}

// Masks with 07777 to keep only the permission, setuid, setgid and sticky bits, dropping the
// file-type bits so the result compares directly with a chmod mode.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(ResourceArchiveTest, BinaryWithoutArchiveHasNoResources) {
    // Without an archive every lookup misses, the whole file counts as program bytes, and a
    // missing string reads as empty rather than failing.
    const ResourceArchive archive(kSmallBinary);
    EXPECT_FALSE(archive.HasArchive());
    EXPECT_TRUE(archive.List().empty());
    EXPECT_FALSE(archive.Find(RT_RCDATA, 1));
    EXPECT_EQ(archive.ProgramBytes().size(), std::filesystem::file_size(kSmallBinary));
    EXPECT_EQ(archive.LoadStr(0), u"");
}

TEST(ResourceArchiveTest, RunningExecutableWithoutArchiveHasNoResources) {
    EXPECT_FALSE(ExecutableArchive().HasArchive());
    EXPECT_TRUE(ExecutableArchive().List().empty());
    // ExecutableArchive hands back the same object on every call, which the address comparison
    // checks.
    EXPECT_EQ(&ExecutableArchive(), &ExecutableArchive());
    EXPECT_EQ(LoadStr(1), u"");
}

TEST(ResourceArchiveTest, UnreadableFileRaises) {
    TempDir dir;
    // Both a missing path and a directory raise EFileError instead of reading as a file without
    // resources.
    EXPECT_THROW(ResourceArchive(dir.Join("missing")), EFileError);
    EXPECT_THROW(ResourceArchive(dir.Path()), EFileError);
}

TEST(ResourceArchiveTest, EmptyFileHasNoResources) {
    TempDir dir;
    dir.WriteFile("empty", "");
    const ResourceArchive archive(dir.Join("empty"));
    EXPECT_FALSE(archive.HasArchive());
    // A zero-length file is too short for any footer, yet still reads without throwing.
    EXPECT_EQ(archive.FileSize(), 0u);
}

TEST(ResourceArchiveTest, RoundTripKeepsProgramModeAndRunBit) {
    TempDir dir;
    const std::string path = CopyBinary(dir);
    const std::string program = ReadAll(path);
    // The explicit length keeps the embedded zero bytes and the trailing 0xff byte, which a plain
    // C-string constructor would cut at the first zero.
    const std::string withZeros("a\0b\0\xff", 5);

    ResourceArchiveWriter writer;
    writer.Set(RT_RCDATA, 1, "one");
    writer.Set(RT_RCDATA, 64832, withZeros);
    writer.Set(RT_RCDATA, 2, "");
    writer.Set(RT_RCDATA, u"Logo", "picture");
    // The type is part of the key, so "Logo" as type 8 and "Logo" as RCDATA are two separate
    // blocks.
    writer.Set(8, u"Logo", "a font, same name, other type");
    // Strings are grouped sixteen to a table block: 0 goes to block 1, 17 to block 2, and 65535 to
    // block 4096. That gives the three string-table blocks counted below.
    writer.SetString(0, u"zero");
    writer.SetString(17, u"Корвесса \U0001F5E1");
    writer.SetString(65535, u"last");
    writer.Save(path);

    const ResourceArchive archive(path);
    ASSERT_TRUE(archive.HasArchive());
    EXPECT_EQ(archive.ProgramBytes(), program);
    EXPECT_EQ(archive.List().size(), 8u);  // 5 blocks and 3 string-table blocks
    EXPECT_EQ(archive.Find(RT_RCDATA, 1), "one");
    EXPECT_EQ(archive.Find(RT_RCDATA, 64832), withZeros);
    EXPECT_EQ(archive.Find(RT_RCDATA, 2), "");
    EXPECT_FALSE(archive.Find(RT_RCDATA, 3));
    EXPECT_TRUE(archive.Find(RT_STRING, 1));
    EXPECT_EQ(archive.Find(RT_RCDATA, u"Logo"), "picture");
    EXPECT_EQ(archive.Find(8, u"Logo"), "a font, same name, other type");
    EXPECT_FALSE(archive.Find(RT_RCDATA, u"Log"));
    EXPECT_FALSE(archive.Find(RT_RCDATA, u""));
    EXPECT_EQ(archive.LoadStr(0), u"zero");
    EXPECT_EQ(archive.LoadStr(17), u"Корвесса \U0001F5E1");
    EXPECT_EQ(archive.LoadStr(65535), u"last");
    EXPECT_EQ(archive.LoadStr(1), u"");
    EXPECT_EQ(archive.LoadStr(16), u"");
    // 65536 is past the 16-bit range and does not wrap to string 0, whose text is "zero", so it
    // reads as empty.
    EXPECT_EQ(archive.LoadStr(65536), u"");

    EXPECT_EQ(ModeOf(path), 0751u);
    // The executable must still run with the archive appended behind it, and its permission bits
    // must survive the save.
    EXPECT_EQ(RunProcess({path}).exitCode, 0);
    // The temporary file is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(ResourceArchiveTest, NamesIgnoreAsciiCaseOnly) {
    struct Case {
        std::u16string stored, asked;
        bool found;
    };
    // "[" and "{" differ only by the bit that separates cases, but are no letters.
    const Case cases[] = {
        {u"Logo", u"LOGO", true},
        {u"Logo", u"logo", true},
        {u"Logo_1", u"lOGO_1", true},
        {u"Logo", u"Logo ", false},
        {u"[", u"{", false},
        {u"\u00E9t\u00E9", u"\u00C9T\u00C9", false},
        {u"\u00E9t\u00E9", u"\u00E9T\u00E9", true},
    };
    // Each case builds its archive in memory. Serialize receives the length of the program bytes
    // placed in front of it, 7 for "program".
    for (const Case& c : cases) {
        ResourceArchiveWriter writer;
        writer.Set(RT_RCDATA, c.stored, "x");
        // FromBytes parses an in-memory image exactly as the file constructor would, without
        // touching the disk.
        const ResourceArchive archive = ResourceArchive::FromBytes("program" + writer.Serialize(7));
        EXPECT_EQ(archive.Find(RT_RCDATA, c.asked).has_value(), c.found)
            << Utf16ToUtf8(c.stored) << " / " << Utf16ToUtf8(c.asked);
    }
}

TEST(ResourceArchiveTest, WriterKeysNamesWithoutCase) {
    ResourceArchiveWriter writer;
    writer.Set(RT_RCDATA, u"Logo", "old");
    writer.Set(RT_RCDATA, u"LOGO", "new");
    EXPECT_EQ(writer.Count(), 1u);
    EXPECT_TRUE(writer.Remove(RT_RCDATA, u"logo"));
    EXPECT_FALSE(writer.Remove(RT_RCDATA, u"logo"));
    // An empty name and a string number past 65535 are both rejected by throwing
    // std::invalid_argument.
    EXPECT_THROW(writer.Set(RT_RCDATA, u"", "x"), std::invalid_argument);
    EXPECT_THROW(writer.SetString(65536, u"x"), std::invalid_argument);
}

TEST(ResourceArchiveTest, ReplacingOneBlockKeepsTheOthers) {
    TempDir dir;
    const std::string path = CopyBinary(dir);
    const std::string program = ReadAll(path);
    {
        ResourceArchiveWriter writer;
        writer.Set(RT_RCDATA, 1, "first");
        writer.Set(RT_RCDATA, 2, "second, long enough to move the others when it shrinks");
        writer.Set(RT_RCDATA, u"Form", "form");
        writer.SetString(3, u"three");
        writer.SetString(4, u"four");
        writer.Save(path);
    }
    // Load reads back four blocks: three RCDATA entries and the single table block that holds
    // strings 3 and 4.
    ResourceArchiveWriter writer = ResourceArchiveWriter::Load(path);
    EXPECT_EQ(writer.Count(), 4u);
    writer.Set(RT_RCDATA, 2, "2");
    // Clearing string 3 keeps its table block, because string 4 still lives in it.
    writer.SetString(3, u"");
    EXPECT_TRUE(writer.Remove(RT_RCDATA, 1));
    writer.Save(path);

    const ResourceArchive archive(path);
    EXPECT_EQ(archive.ProgramBytes(), program);
    // The file is exactly the program plus the new archive, so shrinking block 2 left no stale
    // bytes at the end.
    EXPECT_EQ(archive.FileSize(), program.size() + writer.Serialize(program.size()).size());
    EXPECT_FALSE(archive.Find(RT_RCDATA, 1));
    EXPECT_EQ(archive.Find(RT_RCDATA, 2), "2");
    EXPECT_EQ(archive.Find(RT_RCDATA, u"form"), "form");
    EXPECT_EQ(archive.LoadStr(3), u"");
    EXPECT_EQ(archive.LoadStr(4), u"four");

    // Removing the last string of a table block removes the block.
    writer.SetString(4, u"");
    // Strings 3 and 4 share table block 1, which covers strings 0 to 15, so once both are cleared
    // there is no block left to remove.
    EXPECT_FALSE(writer.Remove(RT_STRING, 1));
    // The 0751 mode set by CopyBinary survives both saves.
    EXPECT_EQ(ModeOf(path), 0751u);
}

TEST(ResourceArchiveTest, SaveThroughLinkReplacesTheTarget) {
    TempDir dir;
    const std::string path = CopyBinary(dir);
    const std::string link = dir.Join("link");
    std::filesystem::create_symlink(path, link);
    ResourceArchiveWriter writer;
    writer.Set(RT_RCDATA, 1, "x");
    writer.Save(link);
    // The link itself stays a link, and the archive lands in the file it points to.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ResourceArchive(path).Find(RT_RCDATA, 1), "x");
}

TEST(ResourceArchiveTest, SaveToMissingFileRaisesAndLeavesNothing) {
    TempDir dir;
    ResourceArchiveWriter writer;
    writer.Set(RT_RCDATA, 1, "x");
    EXPECT_THROW(writer.Save(dir.Join("missing")), EFileError);
    // A failed save leaves no temporary file behind in the directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(ResourceArchiveTest, DamagedStringBlockReadsAsEmpty) {
    struct Case {
        std::string block;
        unsigned number;
        std::u16string expected;
    };
    // A block is read as consecutive strings, each a little-endian 16-bit length followed by that
    // many UTF-16 code units. Any string that runs past the block's end reads as empty.
    const Case cases[] = {
        {std::string("\x01\x00x\x00", 4), 0, u"x"},
        {std::string("\x01\x00x\x00", 4), 1, u""},  // ends after string 0
        {std::string("\x01\x00x", 3), 0, u""},      // half a code unit
        {std::string("\xff\xffx\x00", 4), 0, u""},  // length past the block
        {std::string("\x00\x00\x02\x00"
                     "a\x00",
                     6),
         1, u""},  // one unit of two
        {std::string("\x00", 1), 0, u""},
        {"", 15, u""},
    };
    // Each block is stored raw as string table 1 with no program bytes in front, so LoadStr parses
    // exactly the bytes listed.
    for (const Case& c : cases) {
        ResourceArchiveWriter writer;
        writer.Set(RT_STRING, 1, c.block);
        const ResourceArchive archive = ResourceArchive::FromBytes(writer.Serialize(0));
        EXPECT_EQ(archive.LoadStr(c.number), c.expected) << testing::PrintToString(c.block);
    }
}

// --- hostile archives -------------------------------------------------------

void PutLE(std::string& image, uint64_t at, uint64_t value, int bytes) {
    // Writes the low `bytes` bytes of value at offset at, least significant byte first. The image
    // must already reach at + bytes.
    for (int i = 0; i < bytes; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
}

// "PROGRAM" bytes, then three entries in directory order: the string table
// block (id 1), RCDATA 1 and RCDATA "Name".
std::string ValidImage() {
    // Writing the string table first, then RCDATA 1, then "Name" gives the fixed entry order that
    // the hostile cases address by index.
    ResourceArchiveWriter writer;
    writer.SetString(0, u"text");
    writer.Set(RT_RCDATA, 1, "alpha");
    writer.Set(RT_RCDATA, u"Name", "beta");
    const std::string program(64, 'P');
    return program + writer.Serialize(program.size());
}

// Field positions, from the end of the image as the layout documents them.
struct Layout {
    uint64_t size, footer, directory;
    // Entries are 24 bytes each. As the cases below use them, the name length sits at +2, the id
    // at +4, the block offset at +8 and the block size at +16.
    uint64_t Entry(int i) const { return directory + 24 * i; }
};

Layout LayoutOf(const std::string& image) {
    // The footer is the last 40 bytes. As the edits use it, it holds the archive start at 0, the
    // directory offset at 8, the directory size at 16, the entry count at 24, the version at 28
    // and an 8-byte magic at 32.
    const uint64_t footer = image.size() - 40;
    // The directory holds three 24-byte entries followed by the only name, "Name", stored as four
    // UTF-16 code units (8 bytes).
    const uint64_t dirSize = 3 * 24 + 2 * 4;
    return {image.size(), footer, footer - dirSize};
}

struct HostileCase {
    const char* what;
    // Captureless lambdas convert to this function pointer, so each image is built only when its
    // case runs.
    std::string (*make)();
};

constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

template <typename Edit>
std::string Edited(Edit edit) {
    std::string image = ValidImage();
    // The layout is taken from the unedited image, so every edit addresses the original field
    // positions.
    edit(image, LayoutOf(image));
    return image;
}

// Each case breaks one thing in an otherwise valid image.
const HostileCase kHostileCases[] = {
    {"empty file", [] { return std::string(); }},
    {"shorter than the footer", [] { return ValidImage().substr(ValidImage().size() - 39); }},
    {"last byte cut off", [] { return ValidImage().substr(0, ValidImage().size() - 1); }},
    {"footer without a directory",
     [] {
         // A bare footer with count 1, version 1 and the right magic, but all offsets and sizes
         // zero, so no directory can fit in front of it.
         std::string footer(40, '\0');
         PutLE(footer, 24, 1, 4);
         PutLE(footer, 28, 1, 4);
         footer.replace(32, 8, "KORVRES1");
         return footer;
     }},
    {"wrong magic",
     [] { return Edited([](std::string& s, Layout l) { s[l.footer + 39] = '2'; }); }},
    {"unknown version",
     [] { return Edited([](std::string& s, Layout l) { PutLE(s, l.footer + 28, 2, 4); }); }},
    {"archive starts after the directory",
     [] {
         // Moves the archive start one byte past the directory offset, so the directory would lie
         // before the archive it belongs to.
         return Edited([](std::string& s, Layout l) { PutLE(s, l.footer, l.directory + 1, 8); });
     }},
    {"directory offset past the end",
     [] {
         return Edited([](std::string& s, Layout l) { PutLE(s, l.footer + 8, l.size + 100, 8); });
     }},
    {"directory offset wraps with its size",
     [] {
         return Edited([](std::string& s, Layout l) {
             // offset + size lands exactly on the footer modulo 2^64.
             PutLE(s, l.footer + 8, l.footer + 4096, 8);
             // (l.footer + 4096) + (2^64 − 4096) wraps to exactly l.footer, so the directory's end
             // looks right unless the sum is checked for overflow.
             PutLE(s, l.footer + 16, kMax64 - 4095, 8);
         });
     }},
    {"directory size past the end",
     [] { return Edited([](std::string& s, Layout l) { PutLE(s, l.footer + 16, l.size, 8); }); }},
    {"directory size huge",
     [] { return Edited([](std::string& s, Layout l) { PutLE(s, l.footer + 16, kMax64, 8); }); }},
    {"directory does not end at the footer",
     [] {
         // Keeps the size but starts the directory one byte earlier, so it ends one byte short of
         // the footer.
         return Edited(
             [](std::string& s, Layout l) { PutLE(s, l.footer + 8, l.directory - 1, 8); });
     }},
    {"entry count huge",
     [] {
         return Edited([](std::string& s, Layout l) { PutLE(s, l.footer + 24, 0xFFFFFFFF, 4); });
     }},
    {"one entry more than the directory holds",
     [] { return Edited([](std::string& s, Layout l) { PutLE(s, l.footer + 24, 4, 4); }); }},
    {"one entry fewer than the directory holds",
     [] { return Edited([](std::string& s, Layout l) { PutLE(s, l.footer + 24, 2, 4); }); }},
    {"block offset past the end",
     [] {
         return Edited([](std::string& s, Layout l) { PutLE(s, l.Entry(1) + 8, l.size + 10, 8); });
     }},
    {"block size past the end",
     [] { return Edited([](std::string& s, Layout l) { PutLE(s, l.Entry(1) + 16, l.size, 8); }); }},
    {"block offset plus size wraps",
     [] {
         return Edited([](std::string& s, Layout l) {
             // offset + size wraps to 1.
             PutLE(s, l.Entry(1) + 8, l.directory - 1, 8);
             // (directory − 1) + (2^64 − 1 − directory + 3) = 2^64 + 1, which wraps to 1.
             PutLE(s, l.Entry(1) + 16, kMax64 - l.directory + 3, 8);
         });
     }},
    {"block size huge",
     [] { return Edited([](std::string& s, Layout l) { PutLE(s, l.Entry(1) + 16, kMax64, 8); }); }},
    {"block in the program bytes",
     [] { return Edited([](std::string& s, Layout l) { PutLE(s, l.Entry(1) + 8, 0, 8); }); }},
    {"block runs into the directory",
     [] {
         return Edited([](std::string& s, Layout l) {
             PutLE(s, l.Entry(1) + 8, l.directory - 2, 8);
             // The block starts two bytes before the directory but is 10 bytes long, so 8 of its
             // bytes overlap the directory.
             PutLE(s, l.Entry(1) + 16, 10, 8);
         });
     }},
    {"name length past the directory",
     [] { return Edited([](std::string& s, Layout l) { PutLE(s, l.Entry(2) + 2, 0xFFFF, 2); }); }},
    {"name length one past the directory",
     [] { return Edited([](std::string& s, Layout l) { PutLE(s, l.Entry(2) + 2, 5, 2); }); }},
    {"named entry with an id",
     [] { return Edited([](std::string& s, Layout l) { PutLE(s, l.Entry(2) + 4, 7, 2); }); }},
};

void ExpectNoResources(const ResourceArchive& archive, const std::string& image) {
    // A rejected archive must behave as no archive at all, with every byte of the image returned
    // as program bytes.
    EXPECT_FALSE(archive.HasArchive());
    EXPECT_TRUE(archive.List().empty());
    EXPECT_FALSE(archive.Find(RT_RCDATA, 1));
    EXPECT_FALSE(archive.Find(RT_RCDATA, u"Name"));
    EXPECT_EQ(archive.LoadStr(0), u"");
    EXPECT_EQ(archive.BlockAt(0), "");
    EXPECT_EQ(archive.ProgramBytes(), image);
}

TEST(ResourceArchiveTest, ValidImageOfTheHostileCasesReads) {
    const std::string image = ValidImage();
    const ResourceArchive archive = ResourceArchive::FromBytes(image);
    ASSERT_TRUE(archive.HasArchive());
    EXPECT_EQ(archive.ProgramBytes(), std::string(64, 'P'));
    EXPECT_EQ(archive.Find(RT_RCDATA, 1), "alpha");
    EXPECT_EQ(archive.Find(RT_RCDATA, u"NAME"), "beta");
    EXPECT_EQ(archive.LoadStr(0), u"text");
    // The directory starts right after the last block's 4 bytes ("beta"), with no padding between
    // them, which is what LayoutOf assumes.
    EXPECT_EQ(LayoutOf(image).directory, archive.List().back().offset + 4);
}

TEST(ResourceArchiveTest, HostileArchiveReadsAsPlainBinary) {
    TempDir dir;
    for (const HostileCase& c : kHostileCases) {
        SCOPED_TRACE(c.what);
        // Each image is checked both in memory and through a file, since the two paths read the
        // bytes differently.
        const std::string image = c.make();
        // In memory the copy is exactly the image's size, so the sanitizers see any
        // read past it; from a file it goes through the mapping.
        ExpectNoResources(ResourceArchive::FromBytes(image), image);
        dir.WriteFile("hostile", image);
        ExpectNoResources(ResourceArchive(dir.Join("hostile")), image);

        // Bytes the writer cannot prove are its own stay in front of the new archive.
        EXPECT_EQ(ResourceArchiveWriter::Load(dir.Join("hostile")).Count(), 0u);
        ResourceArchiveWriter writer;
        writer.Set(RT_RCDATA, 1, "new");
        // Saving over the hostile file appends a fresh archive after it rather than trying to
        // repair or drop it.
        writer.Save(dir.Join("hostile"));
        const ResourceArchive rewritten(dir.Join("hostile"));
        EXPECT_EQ(rewritten.ProgramBytes(), image);
        EXPECT_EQ(rewritten.Find(RT_RCDATA, 1), "new");
    }
}

TEST(ResourceArchiveTest, FirstOfTwoEqualKeysWins) {
    std::string image = ValidImage();
    const Layout l = LayoutOf(image);
    // RCDATA "Name" becomes a second RCDATA 1 by giving it id 1 and no name; the
    // name's bytes then belong to nothing, so the directory must shrink too.
    PutLE(image, l.Entry(2) + 2, 0, 2);
    PutLE(image, l.Entry(2) + 4, 1, 2);
    image.erase(l.Entry(3), 8);
    // Erasing the 8 name bytes shifts the footer back by 8, so its fields are addressed from the
    // new size. The directory keeps its offset and now spans only the three entries.
    PutLE(image, image.size() - 40 + 16, 3 * 24, 8);
    PutLE(image, image.size() - 40 + 8, l.directory, 8);
    const ResourceArchive archive = ResourceArchive::FromBytes(image);
    ASSERT_TRUE(archive.HasArchive());
    // Entry 1, RCDATA 1 "alpha", comes before the altered entry in directory order, and that
    // earlier entry is the one returned.
    EXPECT_EQ(archive.Find(RT_RCDATA, 1), "alpha");
}

}  // namespace
}  // namespace korv::test
