/*
 * Writes and reads .lnk files through the shell's link object. Each call enters its own COM
 * apartment, makes a fresh IShellLinkW with its IPersistFile view, sets or reads the fields
 * through them, and maps failures to LinkWrite values or an empty result. The desktop folder comes
 * from the shell's known-folder lookup.
 */
#include "platform/win32/ShellLink.h"

#include <windows.h>
// After windows.h, whose types they use.
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

#include "platform/WindowsPath.h"
#include "platform/win32/Com.h"

namespace korv::win32 {

namespace {

const wchar_t* Wide(const UnicodeString& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// Text up to the first null, or the whole buffer when it holds none: wcsnlen never reads past the
// buffer's size.
UnicodeString FromBuffer(const std::vector<wchar_t>& buffer) {
    const wchar_t* text = buffer.data();
    return UnicodeString(reinterpret_cast<const char16_t*>(text), ::wcsnlen(text, buffer.size()));
}

// Longer than any path a link holds (the long-path limit) or any text.
constexpr int kFieldLength = 32768;

struct LinkObject {
    ComRef<IShellLinkW> link;
    ComRef<IPersistFile> file;

    // True only when both the link and its file view exist; after a failed QueryInterface, link is
    // still set and is released with the object.
    bool Create() {
        return SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IShellLinkW, link.OutVoid())) &&
               SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.OutVoid()));
    }
};

}  // namespace

LinkWrite WriteShellLink(const std::filesystem::path& file, const ShellLinkFields& fields) {
    ComApartment com;
    LinkObject object;
    if (!object.Create()) return LinkWrite::NoLinkObject;
    object.link->SetDescription(Wide(fields.description));
    object.link->SetPath(Wide(fields.target));
    object.link->SetWorkingDirectory(Wide(fields.workingFolder));
    // Only the icon's failure stops the write; the other setters' results are not checked, and
    // nothing is saved after this return.
    if (FAILED(object.link->SetIconLocation(Wide(fields.iconPath), fields.iconIndex))) {
        return LinkWrite::IconRejected;
    }
    // Empty arguments are not set at all, so the link is saved without any.
    if (!fields.arguments.empty()) object.link->SetArguments(Wide(fields.arguments));
    if (FAILED(object.file->Save(WidePath(file).c_str(), FALSE))) return LinkWrite::NotSaved;
    return LinkWrite::Written;
}

std::optional<ShellLinkFields> ReadShellLink(const std::filesystem::path& file) {
    ComApartment com;
    LinkObject object;
    if (!object.Create() || FAILED(object.file->Load(WidePath(file).c_str(), STGM_READ))) {
        return std::nullopt;
    }
    ShellLinkFields fields;
    std::vector<wchar_t> buffer(kFieldLength);
    const auto read = [&](auto&& call) {
        // Zeroed before each call, so text from an earlier, longer field never shows through a
        // shorter or empty answer.
        buffer.assign(buffer.size(), L'\0');
        return SUCCEEDED(call()) ? FromBuffer(buffer) : UnicodeString();
    };
    fields.target = read(
        [&] { return object.link->GetPath(buffer.data(), kFieldLength, nullptr, SLGP_RAWPATH); });
    fields.workingFolder =
        read([&] { return object.link->GetWorkingDirectory(buffer.data(), kFieldLength); });
    fields.description =
        read([&] { return object.link->GetDescription(buffer.data(), kFieldLength); });
    fields.arguments = read([&] { return object.link->GetArguments(buffer.data(), kFieldLength); });
    int index = 0;
    fields.iconPath =
        read([&] { return object.link->GetIconLocation(buffer.data(), kFieldLength, &index); });
    fields.iconIndex = index;
    return fields;
}

std::optional<std::filesystem::path> DesktopFolder() {
    PWSTR path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path);
    std::optional<std::filesystem::path> desktop;
    if (SUCCEEDED(result) && path != nullptr) desktop = std::filesystem::path(path);
    ::CoTaskMemFree(path);
    return desktop;
}

}  // namespace korv::win32
