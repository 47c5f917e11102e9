// Disks that refuse an update's writes: full, too small, read-only, or with
// something else at a path the update must write. packsmith update runs in a
// process of its own; each case checks the status, the cause, the boxes and
// what the folder holds afterwards, then lets a healthy run repair it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/SystemError.h"
#include "tests/faults/ClientRun.h"
#include "tests/faults/MountNamespace.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// File systems the case needs, made in a private mount namespace.
enum class Mounts {
    None,
    SmallTmpfs,     // the client folder is a tmpfs too small for the release
    ReadOnlyTmpfs,  // the client folder is a tmpfs mounted read-only
    ReadOnlyData,   // its "data" folder is a read-only bind mount
    NoFreeInodes,   // the client folder is a tmpfs with room for no more files
};

struct DiskCase {
    const char* name;
    Mounts mounts = Mounts::None;
    std::optional<uint64_t> fileSizeLimit = std::nullopt;
    // Puts something in the update's way once the player's folder is written.
    void (*obstacle)(const ClientRun&) = nullptr;
    // What the player does about it before the next run.
    void (*clear)(const ClientRun&) = nullptr;
    bool succeeds = false;
    // The line after "Could not update files" holds this, then the system's
    // text for error (which differs by platform) when there is one.
    const char* cause = "";
    int error = 0;
    const char* boxes = "";  // all packsmith prints on standard error
};

void PrintTo(const DiskCase& c, std::ostream* out) {
    *out << c.name;
}

void MakeFifo(const ClientRun& run, std::string_view rel) {
    fs::remove(run.At(rel));
    ASSERT_EQ(::mkfifo(run.At(rel).c_str(), 0644), 0) << rel;
}

const DiskCase kCases[] = {
    {.name = "FileSizeLimit",
     .fileSizeLimit = 100000,
     .cause = "cannot write data\\ui\\menu.pak",
     .error = EFBIG},
    {.name = "SmallFileSystem",
     .mounts = Mounts::SmallTmpfs,
     .cause = "cannot write data\\ui\\menu.pak",
     .error = ENOSPC},
    {.name = "NoFreeInodes",
     .mounts = Mounts::NoFreeInodes,
     .cause = "cannot create bin\\game",
     .error = ENOSPC},
    {.name = "ReadOnlyFileSystem",
     .mounts = Mounts::ReadOnlyTmpfs,
     .cause = "cannot create bin\\game",
     .error = EROFS},
    {.name = "ReadOnlyFolder",
     .mounts = Mounts::ReadOnlyData,
     .cause = "cannot create data\\ui\\menu.pak",
     .error = EROFS,
     .boxes = "30: data\\ui\\menu.pak\n"},
    {.name = "FolderWhereAFileGoes",
     .obstacle =
         [](const ClientRun& run) {
             fs::remove(run.At("data/ui/menu.pak"));
             fs::create_directory(run.At("data/ui/menu.pak"));
             std::ofstream(run.At("data/ui/menu.pak/notes.txt")) << "the player's notes";
         },
     .clear = [](const ClientRun& run) { fs::remove_all(run.At("data/ui/menu.pak")); },
     .cause = "cannot replace data\\ui\\menu.pak",
     .error = EISDIR,
     .boxes = "21: data\\ui\\menu.pak\n"},
    {.name = "FileWhereAFolderGoes",
     .obstacle =
         [](const ClientRun& run) {
             fs::remove_all(run.At("data/ui"));
             std::ofstream(run.At("data/ui")) << "a stray file";
         },
     .clear = [](const ClientRun& run) { fs::remove(run.At("data/ui")); },
     .cause = "cannot create the folder data\\ui",
     .error = EEXIST,
     .boxes = "17: data\\ui\n"},
    // All files in place, but data.dat cannot be replaced: the job is not done.
    {.name = "FolderAtTheStateFile",
     .obstacle =
         [](const ClientRun& run) {
             fs::remove(run.At("data.dat"));
             fs::create_directories(run.At("data.dat/kept"));
         },
     .clear = [](const ClientRun& run) { fs::remove_all(run.At("data.dat")); },
     .cause = "cannot record the update: Cannot replace file"},
    // A FIFO is never opened for writing or read until a writer comes: the
    // update must not hang on one, and replaces it like any wrong file.
    {.name = "FifoAtAFilesPath",
     .obstacle = [](const ClientRun& run) { MakeFifo(run, "readme.txt"); },
     .succeeds = true,
     .boxes = "22: readme.txt\n"},
    {.name = "FifoAtATemporarysPath",
     .obstacle = [](const ClientRun& run) { MakeFifo(run, "data/ui/menu.pak.korvessa-part"); },
     .succeeds = true},
    {.name = "FifoAtTheStateFile",
     .obstacle = [](const ClientRun& run) { MakeFifo(run, "data.dat"); },
     .succeeds = true},
};

class DiskFaults : public ::testing::TestWithParam<DiskCase> {
  protected:
    // Moves the client folder into a private mount namespace with the file
    // systems the case needs; false with a reason where they are refused.
    bool Mount(Mounts mounts, std::string& refusal) {
        namespace_ = std::make_unique<MountNamespace>();
        if (!namespace_->Refusal().empty()) {
            refusal = namespace_->Refusal();
            return false;
        }
        run_.SetView(namespace_->View(""));
        const std::string client = run_.ClientInside();
        int error = 0;
        if (mounts != Mounts::ReadOnlyData) {
            error = namespace_->Mount(
                "tmpfs", client, "tmpfs", 0,
                mounts == Mounts::NoFreeInodes ? "size=16m,nr_inodes=64" : "size=256k");
        }
        if (error != 0) refusal = std::string("mounting a tmpfs is refused: ") + strerror(error);
        return error == 0;
    }

    // Once the player's folder is written: no more writes, or no more files.
    bool Restrict(Mounts mounts, std::string& refusal) {
        const std::string client = run_.ClientInside();
        int error = 0;
        if (mounts == Mounts::ReadOnlyTmpfs) {
            error = namespace_->Mount({}, client, {}, MS_REMOUNT | MS_RDONLY, "size=256k");
        } else if (mounts == Mounts::ReadOnlyData) {
            error = namespace_->BindReadOnly(client + "/data");
        } else if (mounts == Mounts::NoFreeInodes) {
            struct statvfs st {};
            if (::statvfs(run_.Client().c_str(), &st) != 0) {
                refusal = std::string("statvfs: ") + strerror(errno);
                return false;
            }
            const std::string used = std::to_string(st.f_files - st.f_ffree);
            error = namespace_->Mount({}, client, {}, MS_REMOUNT, "nr_inodes=" + used);
        }
        if (error != 0) refusal = std::string("a remount is refused: ") + strerror(error);
        return error == 0;
    }

    // The player frees space or makes the folder writable again.
    void Unmount(Mounts mounts) {
        const std::string client = run_.ClientInside();
        switch (mounts) {
            case Mounts::None:
                break;
            case Mounts::SmallTmpfs:
            case Mounts::ReadOnlyTmpfs:
            case Mounts::NoFreeInodes:
                ASSERT_EQ(namespace_->Mount({}, client, {}, MS_REMOUNT, "size=16m,nr_inodes=1000"),
                          0);
                break;
            case Mounts::ReadOnlyData:
                ASSERT_EQ(namespace_->Unmount(client + "/data"), 0);
                break;
        }
    }

    ClientRun run_{SeasonTwo(false), SeasonOne(false), kSeasonTwoTimestamp, kSeasonOneTimestamp};
    std::unique_ptr<MountNamespace> namespace_;
};

TEST_P(DiskFaults, Survives) {
    const DiskCase& c = GetParam();
    std::string refusal;
    if (c.mounts != Mounts::None && !Mount(c.mounts, refusal)) GTEST_SKIP() << refusal;
    run_.WritePlayerFolder();
    if (!Restrict(c.mounts, refusal)) GTEST_SKIP() << refusal;
    if (c.obstacle) c.obstacle(run_);
    run_.Remember();

    const ProcessResult r = run_.Run({.fileSizeLimit = c.fileSizeLimit});
    if (c.succeeds) {
        ClientRun::ExpectSucceeded(r);
    } else {
        ClientRun::ExpectFailed(
            r, c.error ? std::string(c.cause) + ": " + SystemError::FromCode(c.error).text
                       : std::string(c.cause));
    }
    EXPECT_EQ(r.err, c.boxes);
    run_.ExpectOldOrNew(c.succeeds);

    Unmount(c.mounts);
    if (c.clear) c.clear(run_);
    run_.ExpectRepairedByAHealthyRun();
}

INSTANTIATE_TEST_SUITE_P(Cases, DiskFaults, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korv::test
