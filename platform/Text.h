#pragma once
// UTF-16 text as the program's own strings use it, and the conversions to the
// byte world of files, URLs and the manifest (the "system code page" is UTF-8).

#include <cstddef>
#include <string>
#include <string_view>

namespace korv {

using UnicodeString = std::u16string;

// Invalid input sequences become U+FFFD; nothing is ever dropped silently.
UnicodeString Utf8ToUtf16(std::string_view bytes);
std::string Utf16ToUtf8(std::u16string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, no cut
// sequence.
bool IsValidUtf8(std::string_view bytes);
// Length (1 to 4) of the valid sequence that starts at bytes[pos]; 0 when none
// does. pos must be inside bytes.
size_t Utf8SequenceLength(std::string_view bytes, size_t pos);

// Shorthand for literals and messages built from plain ASCII/UTF-8 text.
inline UnicodeString U(std::string_view utf8) {
    return Utf8ToUtf16(utf8);
}

// Paths in the data use "\" between folders; every file-system call goes through
// this one function so the data keeps its own form everywhere else.
std::string FixPath(std::u16string_view path);
std::string FixPath(std::string_view utf8Path);

// The folder part of a path: everything up to and including the last "\" (or
// "/"); empty when there is none.
UnicodeString FolderPart(std::u16string_view path);

// True when a relative path could leave the folder it is resolved in: it begins
// with a separator, holds ":", or has a ".." component ("\" and "/" both separate).
bool PathLeavesFolder(std::u16string_view path);

UnicodeString IntToText(long long value);

// Text from elsewhere (file names, the lines of a skin's files, a server's
// error pages) made safe to print on a terminal; every such text goes through
// here. The C0 controls, DEL, the C1 controls and the invisible marks that
// reorder or hide text (U+200B..U+200F, U+202A..U+202E, U+2066..U+2069) become
// "\x1b" or "\u009b", so that no text can move the cursor, retitle the terminal,
// clear the screen or disguise what it says. A byte that is not UTF-8 becomes
// "\xc4" (a character is never shown as \x80..\xff, so the two cannot be
// confused) and a lone surrogate "\ud800". With LineBreaks::Keep, for message
// texts of several lines, "\n" and "\r\n" stay a line break; a lone "\r" is
// still escaped. Escaping twice changes nothing.
enum class LineBreaks { Escape, Keep };
std::string EscapeControls(std::u16string_view text, LineBreaks lineBreaks = LineBreaks::Escape);
std::string EscapeControls(std::string_view utf8, LineBreaks lineBreaks = LineBreaks::Escape);

}  // namespace korv
