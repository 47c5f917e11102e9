// packsmith pack, skin and show, run as the operator runs them, on a copy of a
// real executable: image packs in and out, a whole skin folder, and refusals
// that leave the binary as it was, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "config/Settings.h"
#include "platform/ImagePack.h"
#include "platform/ResourceArchive.h"
#include "tests/support/NestedForm.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TinyPng.h"

#ifdef KORV_PACKSMITH

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// Copied as the launcher, so ExpectRestKept can still run it and expect exit code 0.
constexpr char kSmallBinary[] = "/bin/true";
// The skin folder used by the skin tests. SkinCopy copies it, so no test changes it in place.
constexpr char kFixture[] = KORV_SOURCE_DIR "/tests/fixtures/skin";
// The header of a font with no tables: enough for the signature check.
const std::string kFontBytes("\0\1\0\0\0\0\0\0\0\0\0\0", 12);

// Takes args by value so the binary path can be put in front before running.
ProcessResult Packsmith(std::vector<std::string> args) {
    args.insert(args.begin(), KORV_PACKSMITH);
    return RunProcess(args);
}

// Reduces entries to (id, aux, offset), so two lists compare with a single EXPECT_EQ.
std::vector<std::tuple<int32_t, uint32_t, int32_t>> Triples(const std::vector<PackEntry>& list) {
    std::vector<std::tuple<int32_t, uint32_t, int32_t>> out;
    for (const PackEntry& e : list) out.emplace_back(e.id, e.aux, e.offset);
    return out;
}

// Reads a fixture byte for byte and throws when it is absent, so a missing fixture is never taken
// for an empty one.
std::string FixtureFile(const std::string& rel) {
    std::ifstream in(std::string(kFixture) + "/" + rel, std::ios::binary);
    if (!in) throw std::runtime_error("no fixture " + rel);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "12" in a 12-wide column: the spaces after it.
std::string Padding(int32_t n) {
    // For example, n = 1234 has four digits, so eight spaces follow it.
    return std::string(12 - std::to_string(n).size(), ' ');
}

// Each of lines appears in what packsmith show printed.
void ExpectShown(const std::string& shown, const std::vector<std::string>& lines) {
    // Each line is searched on its own, so neither the order of the lines nor any other output is
    // checked.
    for (const std::string& line : lines) {
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    }
}

class SkinTest : public ::testing::Test {
  protected:
    // Builds the launcher from a copy of the small binary with mode 0751, plus a settings block
    // and an unrelated RCDATA 77. program_ records the bytes outside the resource archive, so
    // tests can check that they never change. Three PNGs of different sizes serve as pack inputs.
    SkinTest() : launcher_(dir_.Join("launcher")) {
        fs::copy_file(kSmallBinary, launcher_);
        ::chmod(launcher_.c_str(), 0751);
        // What a configured launcher already holds, to see that it stays.
        SettingsRecords records{u"", u"http://127.0.0.1/", u"Korvessa", u"0", u"0", u"g.exe"};
        ResourceArchiveWriter writer;
        writer.Set(RT_RCDATA, kSettingsResource, EncodeSettingsBlock(records));
        writer.Set(RT_RCDATA, 77, "other");
        writer.Save(launcher_);
        program_ = ResourceArchive(launcher_).ProgramBytes();
        dir_.WriteFile("a.png", SolidPng(16, 16));
        dir_.WriteFile("b.png", SolidPng(3, 7, 0xFF0000FF));
        dir_.WriteFile("c.png", SolidPng(256, 1));
    }

    std::string Png(const char* name) const { return dir_.ReadFile(name); }
    std::string Bytes() const { return dir_.ReadFile("launcher"); }

    // The image pack the launcher holds, opened; fails the test when it is
    // missing or fails its check.
    OpenedPack PackInLauncher() const {
        const ResourceArchive archive(launcher_);
        const auto block = archive.Find(RT_RCDATA, kImagePackResource);
        OpenedPack pack;
        std::string reason;
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function returning a value.
        // A missing block yields an empty pack.
        EXPECT_TRUE(block) << "no image pack";
        if (block) {
            EXPECT_TRUE(OpenImagePack(*block, pack, &reason)) << reason;
        }
        return pack;
    }

    // The settings block and the other resource are there, the program bytes
    // and mode are unchanged, and the binary still runs.
    void ExpectRestKept() const {
        const ResourceArchive archive(launcher_);
        EXPECT_TRUE(archive.Find(RT_RCDATA, kSettingsResource));
        EXPECT_EQ(archive.Find(RT_RCDATA, 77), "other");
        EXPECT_EQ(archive.ProgramBytes(), program_);
        struct stat st {};
        ::stat(launcher_.c_str(), &st);
        // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
        EXPECT_EQ(st.st_mode & 07777, 0751u);
        EXPECT_EQ(RunProcess({launcher_}).exitCode, 0);
    }

    // A copy of the fixture skin folder to change.
    std::string SkinCopy(const std::string& name = "skin") const {
        // Each refusal case passes its own name, so no case sees another's changes.
        const std::string target = dir_.Join(name);
        fs::copy(kFixture, target, fs::copy_options::recursive);
        return target;
    }

    // Declared before launcher_, so it is constructed first; launcher_'s initializer calls
    // dir_.Join.
    TempDir dir_;
    std::string launcher_;
    std::string program_;
};

TEST_F(SkinTest, PackSkinShowRoundTrip) {
    // -6 needs the preceding -- so it is not read as an option, and the second id 5 needs
    // --allow-duplicates.
    const ProcessResult packed =
        Packsmith({"pack", dir_.Join("out.pack"), "5=" + dir_.Join("a.png"), "--allow-duplicates",
                   "--", "-6=" + dir_.Join("b.png"), "5=" + dir_.Join("c.png")});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    const std::string file = dir_.ReadFile("out.pack");
    EXPECT_EQ(file,
              WriteImagePack({{5, 0, Png("a.png")}, {-6, 0, Png("b.png")}, {5, 0, Png("c.png")}}));

    const ProcessResult skinned = Packsmith({"skin", launcher_, "--pack", dir_.Join("out.pack")});
    ASSERT_EQ(skinned.exitCode, 0) << skinned.err;
    EXPECT_EQ(ResourceArchive(launcher_).Find(RT_RCDATA, kImagePackResource), file);
    ExpectRestKept();
    const OpenedPack pack = PackInLauncher();
    const int32_t a = static_cast<int32_t>(Png("a.png").size());
    const int32_t b = static_cast<int32_t>(Png("b.png").size());
    // The entries come back in reverse of the order given, while the payload keeps that order:
    // a.png at 0, b.png at a, c.png at a+b. For example, with a = 100 and b = 70, the first entry
    // read is id 5 at 170.
    EXPECT_EQ(Triples(pack.entries), Triples({{5, 0, a + b}, {-6, 0, a}, {5, 0, 0}}));

    const ProcessResult shown = Packsmith({"show", launcher_});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // The 16x16 image, the earlier id 5, is the one flagged as hidden, because a later entry has
    // the same id.
    ExpectShown(shown.out,
                {"Image pack (RCDATA 1, " + std::to_string(file.size()) +
                     " bytes): passes its check, 3 entries",
                 "  5            0           0           16x16 (hidden by a later entry)\n",
                 "  -6           0           " + std::to_string(a) + Padding(a) + "3x7\n",
                 "  5            0           " + std::to_string(a + b) + Padding(a + b) + "256x1\n",
                 "RCDATA     64832"});

    // ID=FILE straight into the binary makes the same resource as pack.
    const ProcessResult direct =
        Packsmith({"skin", launcher_, "--allow-duplicates", "--", "5=" + dir_.Join("a.png"),
                   "-6=" + dir_.Join("b.png"), "5=" + dir_.Join("c.png")});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    EXPECT_EQ(ResourceArchive(launcher_).Find(RT_RCDATA, kImagePackResource), file);
    ExpectRestKept();
}

// Skins the launcher once, so before already holds a pack. Each case must exit 2 for a usage error
// or 1 for a content or file error, name the problem on stderr, print nothing on stdout and leave
// before unchanged.
TEST_F(SkinTest, RefusalsLeaveTheBinaryByteForByte) {
    ASSERT_EQ(Packsmith({"skin", launcher_, "1=" + dir_.Join("a.png")}).exitCode, 0);
    const std::string before = Bytes();

    const std::string good = WriteImagePack({{1, 0, Png("a.png")}, {2, 0, Png("b.png")}});
    std::string wrongTrailer = good;
    // Flipping a bit of the last byte damages the stored trailer. Flipping a bit in the middle
    // damages the payload instead. Both must show as a trailer mismatch.
    wrongTrailer.back() = static_cast<char>(wrongTrailer.back() ^ 1);
    std::string wrongByte = good;
    wrongByte[good.size() / 2] = static_cast<char>(wrongByte[good.size() / 2] ^ 4);
    dir_.WriteFile("wrong-trailer.pack", wrongTrailer);
    dir_.WriteFile("wrong-byte.pack", wrongByte);
    // Ten bytes and zero bytes are both shorter than the 20-byte trailer.
    dir_.WriteFile("short.pack", good.substr(0, 10));
    dir_.WriteFile("empty.pack", "");
    dir_.WriteFile("not.png", "GIF89a, not a PNG at all");
    // The first 20 bytes of a real PNG keep its start but are not a whole image, and must still be
    // refused.
    dir_.WriteFile("cut.png", Png("a.png").substr(0, 20));

    struct Case {
        std::vector<std::string> args;  // after "skin LAUNCHER"
        int exitCode;
        const char* message;
    };
    const std::string a = "1=" + dir_.Join("a.png");
    // 2147483648 is one more than the largest int32_t, so it is out of range for an image id, just
    // as x and 1.0 are not numbers.
    const Case cases[] = {
        {{}, 2, "--pack FILE, --dir SKIN_DIR or ID=FILE is needed"},
        {{"--pack", dir_.Join("wrong-trailer.pack")}, 1, "SHA-1 trailer does not match"},
        {{"--pack", dir_.Join("wrong-byte.pack")}, 1, "SHA-1 trailer does not match"},
        {{"--pack", dir_.Join("short.pack")}, 1, "shorter than its 20-byte"},
        {{"--pack", dir_.Join("empty.pack")}, 1, "shorter than its 20-byte"},
        {{"--pack", dir_.Join("missing.pack")}, 1, "No such file"},
        {{"--pack", dir_.Path()}, 1, "Is a directory"},
        {{"--pack", dir_.Join("short.pack"), a}, 2, "only one of"},
        {{"--pack", dir_.Join("short.pack"), "--dir", dir_.Path()}, 2, "only one of"},
        {{"--pack", dir_.Join("short.pack"), "--allow-duplicates"}, 2, "not --pack"},
        {{"1=" + dir_.Join("not.png")}, 1, "is not a PNG image"},
        {{"1=" + dir_.Join("cut.png")}, 1, "is not a PNG image"},
        {{a, "2=" + dir_.Join("missing.png")}, 1, "No such file"},
        {{a, "1=" + dir_.Join("b.png")}, 2, "id 1 is given twice"},
        {{"x=" + dir_.Join("a.png")}, 2, "is not an image id"},
        {{"2147483648=" + dir_.Join("a.png")}, 2, "is not an image id"},
        {{"1.0=" + dir_.Join("a.png")}, 2, "is not an image id"},
        {{dir_.Join("a.png")}, 2, "is not ID=FILE"},
        {{"1="}, 2, "names no file"},
        {{"--dir", dir_.Join("missing")}, 1, "pack.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"skin", launcher_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = Packsmith(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Bytes(), before);
    }
    // A missing launcher is not created.
    EXPECT_EQ(Packsmith({"skin", dir_.Join("nothing"), a}).exitCode, 1);
    EXPECT_FALSE(dir_.Exists("nothing"));
    // No temporary file was left beside the launcher.
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
        EXPECT_EQ(entry.path().filename().string().rfind(".launcher", 0), std::string::npos)
            << entry.path();
    }
}

// out.pack holds "old" before every case and must still hold it after. -1 without a preceding --
// is read as an unknown option. -x placed after -- reaches the id parser and fails there.
TEST_F(SkinTest, PackRefusals) {
    dir_.WriteFile("not.png", "plain text");
    dir_.WriteFile("out.pack", "old");
    const std::string a = "1=" + dir_.Join("a.png");
    struct Case {
        std::vector<std::string> args;  // after "pack OUT"
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{}, 2, "at least one ID=FILE is needed"},
        {{a, "1=" + dir_.Join("b.png")}, 2, "id 1 is given twice"},
        {{"99999999999=" + dir_.Join("a.png")}, 2, "is not an image id"},
        {{"--", "-x=" + dir_.Join("a.png")}, 2, "is not an image id"},
        {{"-1=" + dir_.Join("a.png")}, 2, "unknown option '-1'"},
        {{a, "2=" + dir_.Join("not.png")}, 1, "is not a PNG image"},
        {{a, "2=" + dir_.Path()}, 1, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"pack", dir_.Join("out.pack")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = Packsmith(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(dir_.ReadFile("out.pack"), "old");
    }
    EXPECT_EQ(Packsmith({"pack"}).exitCode, 2);
    // A missing output folder is a file error (1), not a usage error (2).
    EXPECT_EQ(Packsmith({"pack", dir_.Join("no/such/folder.pack"), a}).exitCode, 1);
}

TEST_F(SkinTest, WholeSkinFromAFolder) {
    // What an older skin left: a picture the new form does not bring, one it
    // brings again (another case), a font, strings and an image pack.
    {
        // Leftovers of an older skin. When the fixture folder is applied, pictures the form does
        // not name are removed, a picture named again in another case is replaced, and the font
        // stays because the folder has no fonts/. The string table is replaced whole.
        ResourceArchiveWriter writer = ResourceArchiveWriter::Load(launcher_);
        writer.Set(RT_RCDATA, u"Old.png", SolidPng(1, 1));
        writer.Set(RT_RCDATA, u"closebtn.UP.png", SolidPng(2, 2));
        writer.Set(RT_RCDATA, u"OLDFONT", kFontBytes);
        writer.Set(RT_RCDATA, kImagePackResource, WriteImagePack({{9, 0, SolidPng(1, 1)}}));
        writer.SetString(1, u"old one");
        writer.SetString(40, u"old forty");
        writer.Save(launcher_);
    }
    const std::string skin = SkinCopy();
    const ProcessResult r = Packsmith({"skin", launcher_, "--dir", skin});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("image pack (2 images), form, 2 pictures, icon, 3 strings"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("removed 1 old picture"), std::string::npos) << r.out;
    ExpectRestKept();

    const OpenedPack pack = PackInLauncher();
    const std::string back = FixtureFile("images/back.png");
    // pack.txt lists id 1 then id 2. The payload starts with back.png at offset 0, and id 2
    // follows right after its bytes.
    EXPECT_EQ(Triples(pack.entries),
              Triples({{2, 0, static_cast<int32_t>(back.size())}, {1, 0, 0}}));
    EXPECT_EQ(pack.payload.substr(0, back.size()), back);

    ResourceArchive archive(launcher_);
    EXPECT_EQ(archive.Find(RT_RCDATA, u"TMAINFORM"), FixtureFile("MainForm.txt"));
    EXPECT_EQ(archive.Find(RT_RCDATA, u"MAINICON"), FixtureFile("icon.png"));
    EXPECT_EQ(archive.Find(RT_RCDATA, u"CloseBtn.up.png"), FixtureFile("pictures/CloseBtn.up.png"));
    EXPECT_EQ(archive.Find(RT_RCDATA, u"CloseBtn.down.png"),
              FixtureFile("pictures/CloseBtn.down.png"));
    EXPECT_FALSE(archive.Find(RT_RCDATA, u"Old.png"));
    EXPECT_EQ(archive.Find(RT_RCDATA, u"OLDFONT"), kFontBytes);  // no fonts/ in the folder
    EXPECT_EQ(archive.LoadStr(1), u"Korvessa");
    EXPECT_EQ(archive.LoadStr(2), u"Line one\nline two");
    EXPECT_EQ(archive.LoadStr(17), u"Tab\there, C:\\Games\\Korvessa");
    EXPECT_EQ(archive.LoadStr(40), u"");  // the whole table was replaced
    size_t named = 0;
    for (const ResourceEntry& e : archive.List()) named += !e.name.empty();
    EXPECT_EQ(named, 5u);  // form, icon, two pictures, the old font

    const ProcessResult shown = Packsmith({"show", launcher_});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    ExpectShown(
        shown.out,
        {std::string("passes its check, 2 entries"), std::string("20x10\n"), std::string("8x8\n"),
         "Form (RCDATA \"TMAINFORM\", " + std::to_string(FixtureFile("MainForm.txt").size()) +
             " bytes)",
         "Icon (RCDATA \"MAINICON\", " + std::to_string(FixtureFile("icon.png").size()) +
             " bytes): 256x256\n",
         std::string("Form pictures (2):\n"), std::string("\"CloseBtn.down.png\"")});

    // A second skin with fonts and without strings.txt: the old font goes, the
    // strings stay.
    fs::remove(skin + "/strings.txt");
    // readme.txt in fonts/ is skipped with a warning. The font is stored under its file stem in
    // upper case.
    dir_.WriteFile("skin/fonts/Korv-Bold.ttf", kFontBytes + "bold");
    dir_.WriteFile("skin/fonts/readme.txt", "not a font");
    fs::remove(skin + "/pictures/CloseBtn.down.png");
    // The rewritten form names the remaining picture in yet another case, so it must match with no
    // warning. Spare.png is named by nothing, yet it is only warned about and still stored.
    dir_.WriteFile("skin/MainForm.txt",
                   "object MainForm: TMainForm\n  object CloseBtn: TImgBtn\n"
                   "    PictureUp = 'closebtn.up.PNG'\n  end\nend\n");
    dir_.WriteFile("skin/pictures/Spare.png", SolidPng(1, 1));
    const ProcessResult second = Packsmith({"skin", launcher_, "--dir", skin});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.err.find("skipping 'fonts/readme.txt'"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("'pictures/Spare.png' is not named by the form"), std::string::npos)
        << second.err;
    EXPECT_EQ(second.err.find("CloseBtn.up.png"), std::string::npos) << second.err;
    // Reopened, because the previous object was read before the second skin was applied.
    archive = ResourceArchive(launcher_);
    EXPECT_FALSE(archive.Find(RT_RCDATA, u"OLDFONT"));
    EXPECT_EQ(archive.Find(RT_RCDATA, u"KORV-BOLD"), kFontBytes + "bold");
    EXPECT_FALSE(archive.Find(RT_RCDATA, u"CloseBtn.down.png"));
    EXPECT_TRUE(archive.Find(RT_RCDATA, u"Spare.png"));
    EXPECT_EQ(archive.LoadStr(17), u"Tab\there, C:\\Games\\Korvessa");
    ExpectRestKept();
}

// Among them skin folders from someone else, made to attack the operator who
// applies them: their messages reach the terminal escaped.
TEST_F(SkinTest, SkinFolderRefusalsLeaveTheBinaryByteForByte) {
    // A good skin is applied first. Each case copies the fixture into its own folder and applies
    // its changes, where nullopt removes a file or folder. It must then exit 1 without touching
    // the launcher.
    ASSERT_EQ(Packsmith({"skin", launcher_, "--dir", SkinCopy("good")}).exitCode, 0);
    const std::string before = Bytes();
    // A real PNG beside the skin folders, which none of them may carry in.
    dir_.WriteFile("outside.png", SolidPng(2, 2));
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::optional<std::string>>> changes;  // nullopt: remove
        std::string message;         // SKIN: the folder
        const char* fifo = nullptr;  // made there, relative to the skin folder
    };
    const std::string font = kFontBytes;
    const Case cases[] = {
        {"icon of the wrong size", {{"icon.png", SolidPng(128, 128)}}, "must be 256x256"},
        {"icon not a PNG", {{"icon.png", "icon"}}, "is not a PNG image"},
        {"no icon", {{"icon.png", std::nullopt}}, "icon.png"},
        {"no form", {{"MainForm.txt", std::nullopt}}, "MainForm.txt"},
        {"no pack.txt", {{"pack.txt", std::nullopt}}, "pack.txt"},
        {"empty pack.txt", {{"pack.txt", "# none\n"}}, "pack.txt lists no images"},
        {"image missing", {{"images/logo.png", std::nullopt}}, "logo.png"},
        {"image not a PNG", {{"images/logo.png", "logo"}}, "(pack.txt line 4) is not a PNG"},
        {"bad pack line",
         {{"pack.txt", "1 images/back.png\nthree images/logo.png\n"}},
         "pack.txt line 2"},
        {"duplicate id",
         {{"pack.txt", "1 images/back.png\n1 images/logo.png\n"}},
         "id 1 is given twice"},
        {"picture not a PNG", {{"pictures/Broken.png", "broken"}}, "is not a PNG image"},
        {"two pictures with one name",
         {{"pictures/closebtn.UP.PNG", SolidPng(1, 1)}},
         "is taken already"},
        {"form names a missing picture",
         {{"pictures/CloseBtn.down.png", std::nullopt}},
         "MainForm.txt names the picture 'CloseBtn.down.png', which is not in pictures/"},
        {"form without pictures/", {{"pictures", std::nullopt}}, "CloseBtn.up.png"},
        {"form that does not parse",
         {{"MainForm.txt", "object MainForm: TMainForm\n  Left 1\nend\n"}},
         "MainForm.txt: form, line 2"},
        {"bad strings line", {{"strings.txt", "1\tok\nbad line\n"}}, "strings.txt line 2"},
        {"font that is not a font", {{"fonts/Face.ttf", "text"}}, "not a TrueType or OpenType"},
        {"font named like the form", {{"fonts/TMainForm.otf", font}}, "is taken already"},
        {"two fonts with one name",
         {{"fonts/a.ttf", font}, {"fonts/A.otf", font}},
         "is taken already"},
        {"a name that retitles the terminal",
         {{"pack.txt", "1 images/\x1b]0;owned\x07.png\n"}},
         "cannot read 'SKIN/images/\\x1b]0;owned\\x07.png': No such file or directory"},
        {"a name with a one-character CSI",
         {{"pack.txt",
           "1 images/\xc2\x9b"
           "2J.png\n"}},
         "cannot read 'SKIN/images/\\u009b2J.png'"},
        {"a name that is not UTF-8",
         {{"pack.txt", "1 images/\xe9t\xe9.png\n"}},
         "cannot read 'SKIN/images/\\xe9t\\xe9.png'"},
        {"an image from outside the folder",
         {{"pack.txt", "1 ../outside.png\n"}},
         "pack.txt line 1: '../outside.png' must be relative to the skin folder and stay "
         "inside it"},
        {"an image from outside through a subfolder",
         {{"pack.txt", "1 images/back.png\n2 images\\..\\..\\outside.png\n"}},
         "pack.txt line 2: 'images/../../outside.png' must be relative"},
        {"a form one level too deep",
         {{"MainForm.txt", NestedForm(33)}},
         "MainForm.txt: form, line 33: objects nest deeper than 32 levels"},
        {"a form deep enough to overflow the stack",
         {{"MainForm.txt", NestedForm(30000)}},
         "MainForm.txt: form, line 33: objects nest deeper than 32 levels"},
        // Last: where opening it waits for a writer, this case never ends.
        {"a FIFO as an image",
         {{"pack.txt", "1 images/pipe.png\n"}},
         "cannot read 'SKIN/images/pipe.png': not a regular file",
         "images/pipe.png"},
    };
    // Numbers the case folders case0, case1 and so on.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "case" + std::to_string(n++);
        const std::string skin = SkinCopy(name);
        for (const auto& [rel, bytes] : c.changes) {
            if (bytes) {
                dir_.WriteFile(name + "/" + rel, *bytes);
            } else {
                fs::remove_all(skin + "/" + rel);
            }
        }
        if (c.fifo) {
            // If the FIFO cannot be made, the case cannot be set up, so the test stops here.
            ASSERT_EQ(::mkfifo((skin + "/" + c.fifo).c_str(), 0644), 0);
        }
        std::string message = c.message;
        // SKIN in an expected message stands for this case's folder. Only the first occurrence is
        // replaced.
        if (const size_t at = message.find("SKIN"); at != std::string::npos) {
            message.replace(at, 4, skin);
        }
        const ProcessResult r = Packsmith({"skin", launcher_, "--dir", skin});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        // Whatever the case, stderr must hold no raw ESC or BEL byte and none of the two-byte CSI
        // form used above; these may appear only escaped.
        EXPECT_EQ(r.err.find_first_of("\x1b\x07"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("\xc2\x9b"), std::string::npos) << r.err;
        EXPECT_EQ(Bytes(), before);
    }
    // With --allow-duplicates the later of two equal ids wins.
    const std::string skin = SkinCopy("duplicates");
    // The same pack.txt is refused as id 1 given twice without --allow-duplicates. With that
    // option the later line wins, so entry 1 points past back.png's bytes.
    dir_.WriteFile("duplicates/pack.txt", "1 images/back.png\n1 images/logo.png\n");
    ASSERT_EQ(Packsmith({"skin", launcher_, "--dir", skin, "--allow-duplicates"}).exitCode, 0);
    const OpenedPack pack = PackInLauncher();
    const PackEntry* one = FindPackEntry(pack, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->offset, static_cast<int32_t>(FixtureFile("images/back.png").size()));
}

TEST_F(SkinTest, PackFromAnIndependentWriterIsAcceptedAndShown) {
    // 300:7 gives aux 7 to the first id 300, which the later 300 hides. The payload keeps the
    // input order, so c.png starts at b and a.png at b + c.
    const ProcessResult made = RunProcess(
        {"python3", KORV_SOURCE_DIR "/tests/tools/make_pack.py", dir_.Join("py.pack"),
         "300:7=" + dir_.Join("b.png"), "-1=" + dir_.Join("c.png"), "300=" + dir_.Join("a.png")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const ProcessResult r = Packsmith({"skin", launcher_, "--pack", dir_.Join("py.pack")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ResourceArchive(launcher_).Find(RT_RCDATA, kImagePackResource),
              dir_.ReadFile("py.pack"));
    ExpectRestKept();

    const int32_t b = static_cast<int32_t>(Png("b.png").size());
    const int32_t c = static_cast<int32_t>(Png("c.png").size());
    const ProcessResult shown = Packsmith({"show", launcher_});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    ExpectShown(
        shown.out,
        {std::string("passes its check, 3 entries\n"),
         "  300          7           0           3x7 (hidden by a later entry)\n",
         "  -1           0           " + std::to_string(b) + Padding(b) + "256x1\n",
         "  300          0           " + std::to_string(b + c) + Padding(b + c) + "16x16\n"});
}

TEST_F(SkinTest, ShowReportsADamagedPackAndMissingParts) {
    std::string pack = WriteImagePack({{1, 0, Png("a.png")}});
    // Flipping a bit of the first byte breaks the trailer check. show still exits 0 and reports
    // the damage, the missing form and the icon's wrong size.
    pack[0] = static_cast<char>(pack[0] ^ 1);
    ResourceArchiveWriter writer = ResourceArchiveWriter::Load(launcher_);
    writer.Set(RT_RCDATA, kImagePackResource, pack);
    writer.Set(RT_RCDATA, u"MAINICON", SolidPng(32, 32));
    writer.Save(launcher_);
    const ProcessResult shown = Packsmith({"show", launcher_});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    ExpectShown(
        shown.out,
        {"fails its check: the SHA-1 trailer does not match the payload; the launcher would "
         "show no images",
         "No form (RCDATA \"TMAINFORM\")", "32x32; the launcher expects a 256x256 PNG"});
    EXPECT_EQ(shown.out.find("Form pictures"), std::string::npos) << shown.out;
}

TEST_F(SkinTest, HelpOnEachCommand) {
    for (const char* command : {"pack", "skin", "show"}) {
        const ProcessResult r = Packsmith({command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find(std::string("usage: packsmith ") + command), std::string::npos);
        // help COMMAND must print exactly what COMMAND --help prints.
        EXPECT_EQ(Packsmith({"help", command}).out, r.out);
    }
    const ProcessResult general = Packsmith({"--help"});
    EXPECT_NE(general.out.find("\n  pack "), std::string::npos) << general.out;
    EXPECT_NE(general.out.find("\n  skin "), std::string::npos) << general.out;
}

}  // namespace
}  // namespace korv::test

#endif  // KORV_PACKSMITH
