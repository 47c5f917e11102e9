#include <io.h>
#include <windows.h>

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "Console.h"
#include "WindowsText.h"

namespace korv {

namespace {

HANDLE ConsoleOf(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) ? handle : nullptr;
}

// The bytes of a UTF-8 sequence at the end of text that has not arrived whole.
size_t CutTail(std::string_view text) {
    size_t back = 0;
    while (back < text.size() && back < 4) {
        const auto c = static_cast<unsigned char>(text[text.size() - 1 - back]);
        ++back;
        if ((c & 0xC0) != 0x80) {
            const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            return length > back ? back : 0;
        }
    }
    return 0;
}

std::mutex consoleMutex;

std::string& Pending(std::FILE* stream) {
    static std::string out, err, other;
    return stream == stdout ? out : stream == stderr ? err : other;
}

// std::cout and std::cerr without their own buffer: every write reaches
// WriteText at once, in order with what C's stdio writes to the same stream.
class ConsoleBuffer : public std::streambuf {
  public:
    explicit ConsoleBuffer(std::FILE* stream) : stream_(stream) {}

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        WriteText(stream_, std::string_view(&ch, 1));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        WriteText(stream_, std::string_view(s, static_cast<size_t>(n)));
        return n;
    }
    int sync() override { return std::fflush(stream_); }

  private:
    std::FILE* stream_;
};

}  // namespace

bool IsTerminal(std::FILE* stream) {
    return ConsoleOf(stream) != nullptr;
}

void WriteText(std::FILE* stream, std::string_view utf8) {
    const HANDLE console = ConsoleOf(stream);
    if (!console) {
        std::fwrite(utf8.data(), 1, utf8.size(), stream);
        return;
    }
    std::lock_guard lock(consoleMutex);
    std::string& pending = Pending(stream);
    pending.append(utf8);
    const size_t keep = CutTail(pending);
    const std::wstring wide = WideText(std::string_view(pending).substr(0, pending.size() - keep));
    pending.erase(0, pending.size() - keep);
    // What stdio still holds goes first.
    std::fflush(stream);
    DWORD written = 0;
    for (size_t at = 0; at < wide.size(); at += written) {
        const auto chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - at, 16384));
        if (!::WriteConsoleW(console, wide.data() + at, chunk, &written, nullptr) || written == 0) {
            return;
        }
    }
}

void RouteStandardStreams() {
    // The progress line is redrawn with "\r" and "erase line"; a console
    // reads such sequences only when asked to.
    for (std::FILE* stream : {stdout, stderr}) {
        DWORD mode = 0;
        if (const HANDLE console = ConsoleOf(stream); console && ::GetConsoleMode(console, &mode)) {
            ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        }
    }
    static ConsoleBuffer out(stdout), err(stderr);
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(&out);
    std::cerr.rdbuf(&err);
}

}  // namespace korv
