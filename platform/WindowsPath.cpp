#include "platform/WindowsPath.h"

#include <algorithm>

namespace korv {

namespace {

// CreateDirectoryW's limit, a little below MAX_PATH: past it even a folder name
// that fits would leave no room for the 8.3 name of a file in it.
constexpr size_t kShortLimit = 248;

}  // namespace

std::wstring WidePath(const std::filesystem::path& path) {
    std::wstring wide = path.native();
    if (wide.size() < kShortLimit || !path.is_absolute() || wide.starts_with(L"\\\\?\\")) {
        return wide;
    }
    // The prefix turns off the system's own clean-up: separators and "." / ".."
    // have to be resolved here.
    wide = path.lexically_normal().native();
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + wide.substr(2);
    return L"\\\\?\\" + wide;
}

}  // namespace korv
