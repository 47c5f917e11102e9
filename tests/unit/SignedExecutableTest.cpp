// A signed Windows executable: its Authenticode certificate table follows the
// resource archive. The archive is read through it and never rewritten; a table
// the headers name wrongly leaves the file without resources.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/LittleEndian.h"
#include "platform/ResourceArchive.h"
#include "tests/support/PeImage.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

// The program's UTF-8 text as a path on either system.
std::filesystem::path PathOf(const std::string& utf8) {
    // Constructing from std::u8string makes the bytes read as UTF-8 on every platform; from a
    // plain std::string the path would take them in the native narrow encoding.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A PE program with RCDATA 1 "alpha" and the string table, as packsmith leaves it.
std::string ConfiguredPe(PeKind kind, size_t programSize) {
    // One RCDATA entry and one string-table entry, which is why a writer loaded from this image
    // counts two. Serialize is given the program's length, the offset at which its output is
    // appended.
    ResourceArchiveWriter writer;
    writer.Set(RT_RCDATA, 1, "alpha");
    writer.SetString(0, u"text");
    const std::string program = PeProgram(kind, programSize);
    return program + writer.Serialize(program.size());
}

// Each case is read twice, from memory and from the written file. The expected program is the bare
// PE carrying the same certificate entry as the image, so ProgramBytes keeps the headers as the
// file has them and drops only the archive and the signature.
TEST(SignedExecutableTest, ArchiveIsReadThroughTheSignature) {
    struct Case {
        PeKind kind;
        size_t programSize;  // moves the archive's end, so every padding length occurs
        uint32_t tableSize;
    };
    std::vector<Case> cases;
    for (size_t extra = 0; extra < 8; ++extra) {
        cases.push_back({PeKind::Pe32, 512 + extra, 1024});
        cases.push_back({PeKind::Pe32Plus, 4096 + extra, 8});
    }
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.programSize) + (c.kind == PeKind::Pe32 ? " PE32" : " PE32+"));
        std::string image = ConfiguredPe(c.kind, c.programSize);
        // The returned value is where the appended table starts; it becomes the address in the
        // expected program's entry below.
        const uint32_t table = AppendSignature(image, c.tableSize);
        std::string program = PeProgram(c.kind, c.programSize);
        SetCertificateTable(program, table, c.tableSize);
        dir.WriteFile("signed.exe", image);
        for (const ResourceArchive& archive :
             {ResourceArchive::FromBytes(image), ResourceArchive(PathOf(dir.Join("signed.exe")))}) {
            ASSERT_TRUE(archive.HasArchive());
            EXPECT_TRUE(archive.Signed());
            EXPECT_EQ(archive.SignatureSize(), c.tableSize);
            EXPECT_EQ(archive.FileSize(), image.size());
            EXPECT_TRUE(archive.ProgramBytes() == program);
            EXPECT_EQ(archive.Find(RT_RCDATA, 1), "alpha");
            EXPECT_EQ(archive.LoadStr(0), u"text");
        }
    }
}

// An entry with address 64 but size 0 must count as unsigned, so the writer may rewrite the file.
// Load brings in the existing entries, which is why RCDATA 1 is still found after only RCDATA 2
// was set and saved.
TEST(SignedExecutableTest, UnsignedExecutableReadsAndEditsAsBefore) {
    TempDir dir;
    std::string image = ConfiguredPe(PeKind::Pe32Plus, 1000);
    // An address with a size of 0 names no table.
    SetCertificateTable(image, 64, 0);
    dir.WriteFile("plain.exe", image);
    ResourceArchiveWriter writer = ResourceArchiveWriter::Load(PathOf(dir.Join("plain.exe")));
    writer.Set(RT_RCDATA, 2, "beta");
    writer.Save(PathOf(dir.Join("plain.exe")));

    const ResourceArchive archive(PathOf(dir.Join("plain.exe")));
    ASSERT_TRUE(archive.HasArchive());
    EXPECT_FALSE(archive.Signed());
    EXPECT_EQ(archive.SignatureSize(), 0u);
    // The expected program carries the same zero-size entry: Save leaves the headers as they were
    // and replaces only the archive.
    std::string program = PeProgram(PeKind::Pe32Plus, 1000);
    SetCertificateTable(program, 64, 0);
    EXPECT_TRUE(archive.ProgramBytes() == program);
    EXPECT_EQ(archive.Find(RT_RCDATA, 1), "alpha");
    EXPECT_EQ(archive.Find(RT_RCDATA, 2), "beta");
}

// Each case damages the certificate table's entry, or the headers that lead to
// it, in a signed image. signedAfter: the header still names a table.
struct SignatureCase {
    const char* what;
    bool signedAfter;
    // Receives the image and the offset AppendSignature returned for its table.
    void (*edit)(std::string& image, uint32_t tableOffset);
};

const SignatureCase kDamagedSignatures[] = {
    {"table starts past the end", true,
     [](std::string& s, uint32_t) {
         // The address lies eight bytes past the end of the file, with a size of 64.
         SetCertificateTable(s, static_cast<uint32_t>(s.size() + 8), 64);
     }},
    {"table runs past the end", true,
     [](std::string& s, uint32_t at) {
         // Starts at the real table but is one byte longer than what remains of the file.
         SetCertificateTable(s, at, static_cast<uint32_t>(s.size() - at + 1));
     }},
    {"table size wraps the offset", true,
     [](std::string& s, uint32_t at) { SetCertificateTable(s, at, 0xFFFFFFFF); }},
    {"table ends before the end", true,
     [](std::string& s, uint32_t at) {
         // One byte short, so a byte of the file lies after the table; only a table ending exactly
         // at the file's end is read through.
         SetCertificateTable(s, at, static_cast<uint32_t>(s.size() - at - 1));
     }},
    {"table overlaps the archive's footer", true,
     [](std::string& s, uint32_t at) {
         // Starts 48 bytes before the real table, inside the archive's tail, and still ends at the
         // end of the file.
         const uint32_t into = at - 48;
         SetCertificateTable(s, into, static_cast<uint32_t>(s.size() - into));
     }},
    {"table covers the whole file", true,
     [](std::string& s, uint32_t) { SetCertificateTable(s, 0, static_cast<uint32_t>(s.size())); }},
    {"table starts inside the headers", true,
     [](std::string& s, uint32_t) {
         // Starts at the certificate entry's own offset within the headers and runs to the end of
         // the file.
         const uint32_t into = static_cast<uint32_t>(CertificateEntryAt(s));
         SetCertificateTable(s, into, static_cast<uint32_t>(s.size() - into));
     }},
    {"PE offset past the end", false,
     [](std::string& s, uint32_t) { WriteLE32(s.data() + 0x3C, 0xFFFFFFF0); }},
    {"PE offset leaves no room for the file header", false,
     [](std::string& s, uint32_t) {
         // The offset stored at 0x3C must be followed by the 4-byte PE signature and the 20-byte
         // file header, so pointing it 20 bytes before the end leaves 4 bytes too few.
         WriteLE32(s.data() + 0x3C, static_cast<uint32_t>(s.size() - 20));
     }},
    {"optional header size past the end", false,
     [](std::string& s, uint32_t) { WriteLE16(s.data() + 0x40 + 20, 0xFFFF); }},
    {"optional header too short for the entry", false,
     [](std::string& s, uint32_t) { WriteLE16(s.data() + 0x40 + 20, 96 + 8 * 4); }},
    {"four data directories only", false,
     [](std::string& s, uint32_t) { WriteLE32(s.data() + 0x40 + 24 + 92, 4); }},
    {"unknown optional header", false,
     [](std::string& s, uint32_t) { WriteLE16(s.data() + 0x40 + 24, 0x107); }},
};

// Whatever the damage, no archive is found and the whole file counts as the program. Where the
// header still names a table, Save refuses and leaves the file byte for byte as it was; otherwise
// the file is handled as unsigned and gets a new archive.
TEST(SignedExecutableTest, DamagedSignatureReadsAsPlainBinaryAndIsNotRewritten) {
    TempDir dir;
    for (const SignatureCase& c : kDamagedSignatures) {
        SCOPED_TRACE(c.what);
        std::string image = ConfiguredPe(PeKind::Pe32, 600);
        const uint32_t table = AppendSignature(image, 256);
        c.edit(image, table);
        // In memory the copy is exactly the image's size, so the sanitizers see a
        // read past it.
        dir.WriteFile("damaged.exe", image);
        for (const ResourceArchive& archive : {ResourceArchive::FromBytes(image),
                                               ResourceArchive(PathOf(dir.Join("damaged.exe")))}) {
            EXPECT_FALSE(archive.HasArchive());
            EXPECT_FALSE(archive.Find(RT_RCDATA, 1));
            EXPECT_TRUE(archive.ProgramBytes() == image);
            EXPECT_EQ(archive.Signed(), c.signedAfter);
        }

        ResourceArchiveWriter writer;
        writer.Set(RT_RCDATA, 1, "new");
        if (c.signedAfter) {
            EXPECT_THROW(writer.Save(PathOf(dir.Join("damaged.exe"))), EFileError);
            EXPECT_TRUE(dir.ReadFile("damaged.exe") == image);
        } else {
            // No certificate table: an executable like any other.
            writer.Save(PathOf(dir.Join("damaged.exe")));
            // Read back, the program is the whole damaged image: the new archive was appended
            // after it rather than replacing any of it.
            EXPECT_TRUE(ResourceArchive(PathOf(dir.Join("damaged.exe"))).ProgramBytes() == image);
        }
    }
}

// Saving over a signed file must fail with a message that asks for signing afterwards, keep the
// file's bytes and leave nothing else in the folder.
TEST(SignedExecutableTest, SignedFileIsNotRewritten) {
    TempDir dir;
    std::string image = ConfiguredPe(PeKind::Pe32Plus, 700);
    AppendSignature(image, 64);
    dir.WriteFile("signed.exe", image);
    ResourceArchiveWriter writer = ResourceArchiveWriter::Load(PathOf(dir.Join("signed.exe")));
    EXPECT_EQ(writer.Count(), 2u);
    writer.Set(RT_RCDATA, 1, "changed");
    try {
        writer.Save(PathOf(dir.Join("signed.exe")));
        ADD_FAILURE() << "a signed executable was rewritten";
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find("then sign it"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(dir.ReadFile("signed.exe") == image);
    // One entry in the folder: the refused save left no temporary or second file beside the
    // original.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(PathOf(dir.Path())), {}), 1);
}

}  // namespace
}  // namespace korv::test
