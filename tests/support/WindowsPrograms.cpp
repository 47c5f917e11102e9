/*
 * Builds and runs command lines that start the Windows build's programs under Wine. WindowsBuild
 * checks that the build folder holds packsmith.exe. UnderWine calls WindowsBuild, so every argv it
 * returns has passed that check first. RunUnderWine hands that argv to RunProcess with a
 * three-minute limit and strips carriage returns from both outputs. WindowsPath maps a Linux path
 * onto Wine's Z: drive.
 */
#include "tests/support/WindowsPrograms.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace korv::test {

std::string WindowsBuild() {
    const std::string dir = KORV_WINDOWS_BUILD_DIR;
    if (!std::filesystem::is_regular_file(dir + "/packsmith.exe")) {
        throw std::runtime_error("no Windows build in " + dir +
                                 " (cmake --preset windows && cmake --build --preset windows)");
    }
    return dir;
}

std::vector<std::string> UnderWine(const std::string& program, std::vector<std::string> args) {
    const std::string build = WindowsBuild();
    // A program name without '/' is taken as a file in the build folder; a name with a slash is
    // used as given.
    std::vector<std::string> argv = {
        "env",
        "WINEPREFIX=" + build + "/wine",
        "WINEDEBUG=-all",
        "WINEDLLOVERRIDES=mscoree,mshtml=",
        "wine",
        program.find('/') == std::string::npos ? build + "/" + program : program};
    argv.insert(argv.end(), std::make_move_iterator(args.begin()),
                std::make_move_iterator(args.end()));
    return argv;
}

ProcessResult RunUnderWine(const std::string& program, std::vector<std::string> args) {
    ProcessResult r = RunProcess(UnderWine(program, std::move(args)), std::chrono::minutes(3));
    r.out = WithoutCarriageReturns(std::move(r.out));
    r.err = WithoutCarriageReturns(std::move(r.err));
    return r;
}

std::string WindowsPath(std::string_view linuxPath) {
    std::string path = "Z:";
    path += linuxPath;
    // Example: "/tmp/a" becomes "Z:/tmp/a" and then "Z:\tmp\a".
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string WithoutCarriageReturns(std::string text) {
    // Only the CR characters are removed, so "a\r\nb" becomes "a\nb".
    std::erase(text, '\r');
    return text;
}

}  // namespace korv::test
