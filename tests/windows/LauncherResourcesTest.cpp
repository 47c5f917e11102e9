// The launcher's own Windows resources as Explorer and a shortcut read them:
// icon 0 is the skin's icon in every size the shell asks for, and the version
// resource names the program and its version.
#include <windows.h>
//
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/FileHandle.h"

namespace {

// RT_GROUP_ICON in its UTF-16 form.
const LPCWSTR kGroupIcon = MAKEINTRESOURCEW(14);

// The build's UTF-8 path of the launcher, widened for the W calls; the module load, ExtractIconExW
// and both version queries all read this same file.
std::wstring LauncherPath() {
    return korv::PathFromUtf8(KORV_LAUNCHER).wstring();
}

// Maps the launcher as a data file and image resource only, so none of its code runs. The handle
// stays null when loading fails, which the test asserts before any use; the destructor frees only
// a loaded handle.
struct Module {
    HMODULE handle = LoadLibraryExW(LauncherPath().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ~Module() {
        if (handle) FreeLibrary(handle);
    }
};

// Callback for EnumResourceNamesW that keeps the first name and returns FALSE, so enumeration
// stops there. Integer IDs become the "#n" spelling that FindResourceW accepts, e.g. ID 5 gives
// L"#5".
BOOL CALLBACK TakeFirst(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
    auto* first = reinterpret_cast<std::wstring*>(out);
    *first = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<uintptr_t>(name))
                                  : std::wstring(name);
    return FALSE;
}

// The first icon group, in the order the shell counts icons.
std::wstring FirstIconGroup(HMODULE module) {
    std::wstring first;
    // The call's result is ignored because it reports failure whenever the callback stops it
    // early. With no icon group at all, first stays empty and the name check fails.
    EnumResourceNamesW(module, kGroupIcon, TakeFirst, reinterpret_cast<LONG_PTR>(&first));
    return first;
}

#pragma pack(push, 2)
// One entry of the group-icon data. Packing to 2 keeps the struct 14 bytes, the stride of the
// entries in the resource; the default alignment would pad it to 16.
struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
// The 6-byte header before the entries; the test expects type 1 and reads count entries after it.
struct GroupHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

TEST(LauncherResources, IconZeroHoldsEverySizeOfTheSkinIcon) {
    Module module;
    ASSERT_NE(module.handle, nullptr) << GetLastError();
    const std::wstring group = FirstIconGroup(module.handle);
    ASSERT_EQ(group, L"IDI_ICON1");

    HRSRC found = FindResourceW(module.handle, group.c_str(), kGroupIcon);
    ASSERT_NE(found, nullptr);
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module.handle, found)));
    ASSERT_NE(data, nullptr);
    GroupHeader header;
    // Copied rather than cast, since the resource bytes carry no alignment promise for these
    // structs.
    std::memcpy(&header, data, sizeof header);
    ASSERT_EQ(header.type, 1);
    // Checked before the loop, so that every entry read lies inside the resource.
    ASSERT_GE(SizeofResource(module.handle, found),
              sizeof header + header.count * sizeof(GroupEntry));
    std::set<int> sizes;
    for (int i = 0; i < header.count; ++i) {
        GroupEntry entry;
        std::memcpy(&entry, data + sizeof header + i * sizeof entry, sizeof entry);
        EXPECT_EQ(entry.bitCount, 32) << "entry " << i;
        // A width byte cannot hold 256, so 0 stands for it.
        sizes.insert(entry.width == 0 ? 256 : entry.width);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 256}));

    // Each size as the shell loads it: transparent in the corner, opaque in the
    // middle, as the round skin icon is.
    for (int size : {16, 24, 32, 48, 256}) {
        SCOPED_TRACE(size);
        auto icon = static_cast<HICON>(
            LoadImageW(module.handle, group.c_str(), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        ASSERT_NE(icon, nullptr) << GetLastError();
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAPINFO bitmap{};
        bitmap.bmiHeader.biSize = sizeof bitmap.bmiHeader;
        bitmap.bmiHeader.biWidth = size;
        // A negative height asks for top-down rows, so pixels[0] is the top-left corner and the
        // middle index is row size/2.
        bitmap.bmiHeader.biHeight = -size;
        bitmap.bmiHeader.biPlanes = 1;
        bitmap.bmiHeader.biBitCount = 32;
        std::vector<uint32_t> pixels(size * size);
        HDC dc = GetDC(nullptr);
        const int rows =
            GetDIBits(dc, info.hbmColor, 0, size, pixels.data(), &bitmap, DIB_RGB_COLORS);
        ReleaseDC(nullptr, dc);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
        // GetDIBits returns the number of rows copied, so a short copy fails here.
        ASSERT_EQ(rows, size);
        // The top byte of each 32-bit pixel is its alpha.
        EXPECT_EQ(pixels[0] >> 24, 0u);
        EXPECT_EQ(pixels[(size / 2) * size + size / 2] >> 24, 255u);
    }

    // What a shortcut naming icon 0 of the program shows.
    HICON large = nullptr;
    // Index 0 with one large icon: the call returns how many icons it extracted.
    ASSERT_EQ(ExtractIconExW(LauncherPath().c_str(), 0, &large, nullptr, 1), 1u);
    EXPECT_NE(large, nullptr);
    if (large) DestroyIcon(large);
}

std::wstring Widen(const char* text) {
    return korv::PathFromUtf8(text).wstring();
}

TEST(LauncherResources, VersionResourceNamesTheLauncher) {
    const std::wstring path = LauncherPath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // MAKELONG puts major in the high word and minor in the low word, e.g. 1.2 gives 0x00010002.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(KORV_VERSION_MINOR, KORV_VERSION_MAJOR));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(KORV_VERSION_MINOR, KORV_VERSION_MAJOR));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    ASSERT_GE(length, sizeof *translation);
    wchar_t table[16];
    // The table's key is the language then the code page in four hex digits each, e.g. 0x0409 and
    // 0x04B0 give L"040904b0".
    swprintf(table, 16, L"%04x%04x", translation->language, translation->codePage);

    const struct {
        const wchar_t* name;
        std::wstring value;
    } cases[] = {
        {L"CompanyName", L"Korvessa"},
        {L"ProductName", L"Korvessa"},
        {L"FileDescription", L"Korvessa launcher"},
        {L"OriginalFilename", L"korvessa-launcher.exe"},
        {L"FileVersion", Widen(KORV_VERSION)},
        {L"ProductVersion", Widen(KORV_VERSION)},
        {L"LegalCopyright", L"Copyright (C) 2026 The Korvessa developers"},
    };
    for (const auto& c : cases) {
        // Narrowed element by element for the trace; this works because the names are ASCII.
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
        const std::wstring key = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + c.name;
        wchar_t* value = nullptr;
        ASSERT_TRUE(
            VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length));
        EXPECT_EQ(std::wstring(value), c.value);
    }
}

}  // namespace
