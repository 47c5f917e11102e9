// The default skin as packsmith and the build take it: the pack the build
// wrote, and the whole folder written into a launcher binary by packsmith skin.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "SkinFiles.h"
#include "platform/ImagePack.h"
#include "platform/ResourceArchive.h"
#include "platform/Text.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every image of pack.txt is in the pack, under its id, byte for byte.
void ExpectPackHoldsTheList(std::string_view resource, const Skin& skin) {
    OpenedPack pack;
    std::string reason;
    ASSERT_TRUE(OpenImagePack(resource, pack, &reason)) << reason;
    EXPECT_EQ(pack.entries.size(), skin.pack.size());
    for (const packsmith::ImageSource& s : skin.pack) {
        SCOPED_TRACE(s.id);
        const PackEntry* e = FindPackEntry(pack, s.id);
        ASSERT_NE(e, nullptr);
        const std::string png = ReadBytes(s.path);
        EXPECT_EQ(PackImageAt(pack, *e).substr(0, png.size()), png);
    }
}

TEST(SkinPackFile, TheBuildPacksEveryListedImage) {
    const Skin skin = ReadSkin();
    const std::string pack = ReadBytes(KORV_BINARY_DIR "/skin/default.pack");
    ASSERT_FALSE(pack.empty()) << "the build did not write skin/default.pack";
    ExpectPackHoldsTheList(pack, skin);
}

#ifdef KORV_PACKSMITH
TEST(SkinPackFile, PacksmithWritesTheWholeFolderIntoALauncher) {
    const Skin skin = ReadSkin();
    TempDir dir;
    const std::string launcher = dir.Join("launcher");
    std::filesystem::copy_file("/bin/true", launcher);
    const ProcessResult run = RunProcess({KORV_PACKSMITH, "skin", launcher, "--dir", skin.dir});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Nothing to warn about: no picture the form leaves unnamed, no file skipped.
    EXPECT_EQ(run.err, "");

    const ResourceArchive archive(launcher);
    const auto pack = archive.Find(RT_RCDATA, kImagePackResource);
    ASSERT_TRUE(pack);
    ExpectPackHoldsTheList(*pack, skin);
    EXPECT_EQ(archive.Find(RT_RCDATA, u"TMAINFORM"), ReadBytes(skin.dir + "MainForm.txt"));
    EXPECT_EQ(archive.Find(RT_RCDATA, u"MAINICON"), ReadBytes(skin.dir + "icon.png"));
    std::set<std::string> files;
    for (const FormObject& c : skin.form.children) {
        for (const auto& [property, value] : c.properties) {
            const auto* file = std::get_if<std::string>(&value);
            if (file && file->ends_with(".png")) files.insert(*file);
        }
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(archive.Find(RT_RCDATA, Utf8ToUtf16(file)),
                  ReadBytes(skin.dir + "pictures/" + file));
    }
    EXPECT_EQ(RunProcess({launcher}).exitCode, 0);
}
#endif

}  // namespace
}  // namespace korv::test
