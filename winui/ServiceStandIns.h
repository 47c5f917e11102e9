#pragma once
// Stand-ins for the Windows process services of platform/win32 until that
// library lands; removed then.

#include "winui/Win32.h"
// windows.h first: the headers below need it.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Controls.h"
#include "platform/Dialogs.h"

namespace korv {

std::unique_ptr<ITaskbar> CreateTaskbarList(HWND mainWindow);
void OpenAddressInShell(const std::string& utf8Url);
std::optional<std::u16string> AddFontFromMemory(const void* data, size_t size);
void InstallMessageLoopDispatcher();
int RunMessageLoop();
void InstallWicPngDecoder();

class Win32MessageSink : public MessageSink {
  public:
    int Show(const UnicodeString& text, const UnicodeString& caption, unsigned flags) override;
    void ShowException(const UnicodeString& message) override;
};

}  // namespace korv
