// update.bat under cmd: the stand-in launcher is replaced by its new copy and
// the new copy started, whatever blanks, characters special to cmd or
// non-ASCII letters the names hold; the script removes itself. (Wine's cmd
// expands a "%" inside a variable's value once more, which Windows' does not:
// no case here has one.)
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "Units/UpdateScript.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool WaitUntilExists(const fs::path& path, bool present) {
    for (int i = 0; i < 1200; ++i) {
        if (fs::exists(path) == present) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The id of a process that has ended: the script's close request finds no one.
unsigned long EndedProcess() {
    wchar_t system[MAX_PATH];
    ::GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
    std::wstring line = L"cmd.exe /c exit 0";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &si, &pi)) {
        return 0;
    }
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return pi.dwProcessId;
}

class Folder {
  public:
    explicit Folder(const std::u8string& name)
        : path_(fs::temp_directory_path() /
                (name + u8" " +
                 std::u8string(reinterpret_cast<const char8_t*>(
                     std::to_string(::GetCurrentProcessId()).c_str())))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() {
        // The script's cmd may still be leaving the folder it ran in.
        std::error_code ec;
        for (int i = 0; i < 100 && (fs::remove_all(path_, ec), fs::exists(path_)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    fs::path operator/(const std::u8string& name) const { return path_ / name; }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// The probe started without arguments notes "started" beside itself; the new
// copy differs from the old one by bytes after its end.
const std::string kProbe = Read(KORV_SELFUPDATE_PROBE);

TEST(SelfUpdateWindows, TheScriptPutsTheNewCopyInPlaceAndStartsIt) {
    ASSERT_NE(kProbe, "<missing>");
    const struct {
        std::u8string folder;
        std::u8string running;
        std::u8string target;
    } cases[] = {
        {u8"Spiele Ordner \u00e4", u8"Spiele \u00fc.exe", u8"Spiele \u00fc.exe"},
        {u8"Zeichen (x) & ^ ! ; \u00df", u8"Launcher.exe", u8"Launcher.exe"},
        {u8"Andere Namen \u00f6", u8"Alt \u00f6.exe", u8"Neu \u00fc.exe"},
    };
    for (const auto& c : cases) {
        const Folder dir(c.folder);
        const std::string newCopy = kProbe + "new copy";
        SelfSwap swap;
        swap.folder = dir.Path();
        swap.oldExecutable = dir / c.running;
        swap.target = dir / c.target;
        swap.asNewCopy = c.running == c.target;
        swap.pid = EndedProcess();
        Write(swap.oldExecutable, kProbe);
        fs::path arrived = swap.target;
        if (swap.asNewCopy) arrived += u8".new";
        Write(arrived, newCopy);

        ASSERT_TRUE(StartUpdateScript(swap)) << dir.Path();
        ASSERT_TRUE(WaitUntilExists(dir / u8"started.txt", true)) << dir.Path();
        EXPECT_EQ(Read(swap.target), newCopy);
        EXPECT_FALSE(fs::exists(arrived) && swap.asNewCopy);
        EXPECT_EQ(fs::exists(swap.oldExecutable), c.running == c.target);
        EXPECT_TRUE(WaitUntilExists(dir / u8"update.bat", false));
    }
}

// While the old launcher still holds its file, the script waits; the new copy
// takes its place once the file is free.
TEST(SelfUpdateWindows, TheScriptWaitsForTheOldLauncherToLetGo) {
    ASSERT_NE(kProbe, "<missing>");
    const Folder dir(u8"Warten \u00fc");
    SelfSwap swap;
    swap.folder = dir.Path();
    swap.oldExecutable = dir / u8"Spiele \u00fc.exe";
    swap.target = swap.oldExecutable;
    swap.asNewCopy = true;
    swap.pid = EndedProcess();
    Write(swap.oldExecutable, kProbe);
    fs::path arrived = swap.target;
    arrived += u8".new";
    Write(arrived, kProbe + "new copy");

    const HANDLE held = ::CreateFileW(swap.oldExecutable.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(StartUpdateScript(swap));
    // A script that deleted first, or gave up at once, would have shown by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(Read(swap.oldExecutable), kProbe);
    EXPECT_TRUE(fs::exists(arrived));
    EXPECT_FALSE(fs::exists(dir / u8"started.txt"));
    ::CloseHandle(held);
    ASSERT_TRUE(WaitUntilExists(dir / u8"started.txt", true));
    EXPECT_EQ(Read(swap.target), kProbe + "new copy");
    EXPECT_TRUE(WaitUntilExists(dir / u8"update.bat", false));
}

}  // namespace
}  // namespace korv::test
