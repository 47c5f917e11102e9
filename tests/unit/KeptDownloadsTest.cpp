// The kept bytes of interrupted downloads: one file per entry, named by the
// entry's path and digest, holding the validator and the body as it arrived.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Units/KeptDownloads.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// Builds an entry whose digest is 32 copies of one digit, so changing the digit gives a different
// digest.
File Entry(const char16_t* path, char digit = '1', int64_t size = 100) {
    return File(false, false, path, std::string(32, digit), size);
}

// Each test gets a fresh TempDir, and the store keeps its files under bin/partial inside it.
class KeptDownloadsTest : public ::testing::Test {
  protected:
    fs::path Folder() const { return PathFromUtf8(client_.Join("bin/partial")); }
    // The reserve and the free-space query go to the store; the default builds it with no query.
    KeptDownloads Store(int64_t reserve = 0, FreeSpaceQuery free = {}) const {
        return KeptDownloads(Folder(), reserve, std::move(free));
    }
    // Gathers every chunk the replay hands over. The callback returns true for each chunk, and the
    // replay itself must report success.
    static std::string Replayed(KeptDownloads& store, const File& entry) {
        std::string out;
        EXPECT_TRUE(store.Replay(entry, [&](const char* data, size_t n) {
            out.append(data, n);
            return true;
        }));
        return out;
    }
    // Returns 0 when the folder is missing, because fs::directory_iterator throws on a path that
    // does not exist.
    size_t FilesKept() const {
        return fs::exists(Folder())
                   ? static_cast<size_t>(std::distance(fs::directory_iterator(Folder()), {}))
                   : 0;
    }

    TempDir client_;
};

// The first store is destroyed without Close, yet the second one finds and replays the 6 bytes.
TEST_F(KeptDownloadsTest, KeptBytesSurviveTheStoreAndContinueWhereTheyEnded) {
    const File entry = Entry(u"data\\big.pak");
    {
        KeptDownloads store = Store();
        EXPECT_FALSE(store.Find(entry));
        ASSERT_TRUE(store.Start(entry, "\"v1\""));
        store.Append("hello ", 6);
        // The job ends; what it kept stays for the next one.
    }
    KeptDownloads store = Store();
    std::optional<KeptBody> kept = store.Find(entry);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->validator, "\"v1\"");
    EXPECT_EQ(kept->size, 6);
    EXPECT_EQ(Replayed(store, entry), "hello ");

    // Only the first bytes a later attempt trusts are continued.
    ASSERT_TRUE(store.Continue(entry, 5));
    store.Append(" world", 6);
    store.Close();
    kept = store.Find(entry);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size, 11);
    EXPECT_EQ(Replayed(store, entry), "hello world");
}

TEST_F(KeptDownloadsTest, KeyedByPathAndDigestUnderAPlainName) {
    KeptDownloads store = Store();
    // The path has "..", ':' and '*', none of which may reach the file name.
    const File entry = Entry(u"data\\..\\x:y*big.pak", '1');
    ASSERT_TRUE(store.Start(entry, "W/\"abc\""));
    store.Append("abc", 3);
    store.Close();
    // "/" and "\" name the same file; another digest or path is another file.
    EXPECT_TRUE(store.Find(Entry(u"data/../x:y*big.pak", '1')));
    // The same path with another digest is a different key, so it finds nothing.
    EXPECT_FALSE(store.Find(Entry(u"data\\..\\x:y*big.pak", '2')));
    EXPECT_FALSE(store.Find(Entry(u"data\\big.pak", '1')));
    // Each key has its own name: looking up the others left these bytes alone.
    EXPECT_TRUE(store.Find(entry));
    const std::string name = PathToUtf8(store.PathOf(entry).filename());
    // The file name is 37 characters: 32 lower-case hex digits, then a character that is not one.
    EXPECT_EQ(name.size(), 32u + 5u) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 32u) << name;
    EXPECT_EQ(store.PathOf(entry).parent_path(), Folder());
}

// Each validator here is empty, holds CR LF, a NUL or a DEL, or is 513 characters long. Start
// refuses it and nothing is kept. Since 512 characters pass, 512 is the longest validator
// accepted.
TEST_F(KeptDownloadsTest, ValidatorsThatCannotGoBackIntoAHeaderKeepNothing) {
    KeptDownloads store = Store();
    const File entry = Entry(u"big.pak");
    for (const std::string& validator :
         {std::string(), std::string("\"a\"\r\nX-Evil: 1"), std::string("\"a\0b\"", 5),
          std::string("\"\x7f\""), std::string(513, 'a')}) {
        SCOPED_TRACE(validator.substr(0, 20));
        EXPECT_FALSE(UsableValidator(validator));
        EXPECT_FALSE(store.Start(entry, validator));
        EXPECT_FALSE(store.Keeping());
        EXPECT_FALSE(store.Find(entry));
    }
    EXPECT_TRUE(UsableValidator("Wed, 21 Oct 2015 07:28:00 GMT"));
    EXPECT_TRUE(UsableValidator(std::string(512, 'a')));
}

// A good file is kept, then rewritten in place with each damaged version. Find must reject the
// file and delete it, and Continue must then fail.
TEST_F(KeptDownloadsTest, DamagedOrForeignFilesAreDroppedNotReplayed) {
    const File entry = Entry(u"big.pak");
    KeptDownloads store = Store();
    ASSERT_TRUE(store.Start(entry, "\"v\""));
    store.Append("body", 4);
    store.Close();
    const fs::path path = store.PathOf(entry);
    const std::string relative = "bin/partial/" + PathToUtf8(path.filename());
    const std::string whole = client_.ReadFile(relative);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string otherDigest = whole;
    // Each case changes one thing in the good file, as its name says, so only that check can
    // reject it.
    otherDigest[8] ^= 1;
    std::string longValidator = whole;
    longValidator[24] = '\x7f';
    const Case cases[] = {
        {"empty", ""},
        {"header only", whole.substr(0, whole.size() - 4)},
        {"cut header", whole.substr(0, 10)},
        {"other magic", "X" + whole.substr(1)},
        {"other digest", otherDigest},
        {"validator past its end", longValidator},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client_.WriteFile(relative, c.bytes);
        EXPECT_FALSE(store.Find(entry));
        EXPECT_FALSE(fs::exists(path));
        EXPECT_FALSE(store.Continue(entry, 0));
    }
}

TEST_F(KeptDownloadsTest, OnlyTheWorkListsFilesStay) {
    KeptDownloads store = Store();
    const File stays = Entry(u"a.pak", '1');
    const File changed = Entry(u"b.pak", '2');
    const File verified = Entry(u"c.pak", '3');
    // Three entries are kept with one body byte each; a stray file is added below.
    for (const File& entry : {stays, changed, verified}) {
        ASSERT_TRUE(store.Start(entry, "\"v\""));
        store.Append("x", 1);
        store.Close();
    }
    client_.WriteFile("bin/partial/stray", "?");
    // A lower bound only: each of the three files is larger than 27 bytes.
    EXPECT_GT(store.TotalBytes(), 3 * 27);
    // b.pak has a new digest; c.pak was found complete and is not on the list.
    store.KeepOnly({stays, Entry(u"b.pak", '4'), File::EndMarker()});
    EXPECT_TRUE(store.Find(stays));
    EXPECT_FALSE(fs::exists(store.PathOf(changed)));
    EXPECT_FALSE(fs::exists(store.PathOf(verified)));
    EXPECT_EQ(FilesKept(), 1u);

    // Nothing left to keep: the folder goes too.
    store.KeepOnly({File::EndMarker()});
    EXPECT_FALSE(fs::exists(Folder()));
    EXPECT_EQ(store.TotalBytes(), 0);
    // Dropping what is gone is no fault.
    store.Drop(stays);
}

// The reserve is 100,000,000 bytes. While the query reports 1,000,000,000 free, 16 MiB is kept.
// Once free space falls to the reserve, keeping stops, and after Close nothing of the entry
// remains, not even the bytes kept earlier.
TEST_F(KeptDownloadsTest, KeepingStopsBeforeItEatsIntoTheReserve) {
    const File entry = Entry(u"big.pak");
    int64_t free = 1'000'000'000;
    KeptDownloads store = Store(100'000'000, [&](const std::string&) { return free; });
    ASSERT_TRUE(store.Start(entry, "\"v\""));
    const std::string chunk(1024 * 1024, 'z');
    for (int i = 0; i < 16; ++i) store.Append(chunk.data(), chunk.size());
    EXPECT_TRUE(store.Keeping());
    free = 100'000'000;
    for (int i = 0; i < 16; ++i) store.Append(chunk.data(), chunk.size());
    EXPECT_FALSE(store.Keeping());
    store.Close();
    EXPECT_FALSE(store.Find(entry));
}

// Drop on the entry being kept ends keeping at once, so the later Close leaves nothing to find.
TEST_F(KeptDownloadsTest, DropEndsKeepingTheSameEntry) {
    KeptDownloads store = Store();
    const File entry = Entry(u"big.pak");
    ASSERT_TRUE(store.Start(entry, "\"v\""));
    store.Append("abc", 3);
    store.Drop(entry);
    EXPECT_FALSE(store.Keeping());
    store.Close();
    EXPECT_FALSE(store.Find(entry));
}

}  // namespace
}  // namespace korv::test
