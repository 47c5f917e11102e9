#include "UpdateScript.h"

#include <algorithm>

#include "platform/Text.h"

namespace korv {

bool SelfPathAccepted(std::string_view path) {
    if (PathLeavesFolder(Utf8ToUtf16(path))) return false;
    return std::none_of(path.begin(), path.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '"' || c == '%' || u < 0x20 || u == 0x7F;
    });
}

std::string BuildUpdateBat(unsigned long pid, bool newFileExists) {
    std::string s;
    s += "@echo off\r\n";
    s += "taskkill /PID " + std::to_string(pid) + "\r\n";
    s += "set n=0\r\n";
    s += ":retry\r\n";
    // The old file stays locked while the launcher runs; whether the step
    // worked is read from the files, not from cmd's error level.
    if (newFileExists) {
        s += "move /y \"%KORV_NEW%\" \"%KORV_TARGET%\" > nul 2>&1\r\n";
        s += "if not exist \"%KORV_NEW%\" goto start\r\n";
    } else {
        s += "del /f \"%KORV_OLD%\" > nul 2>&1\r\n";
        s += "if not exist \"%KORV_OLD%\" goto start\r\n";
    }
    s += "set /a n+=1\r\n";
    // Without the new copy in place the old launcher stays, and is not started
    // again only to update itself once more.
    s += std::string("if %n% geq 30 goto ") + (newFileExists ? "end" : "start") + "\r\n";
    s += "ping 127.0.0.1 -n 2 > nul\r\n";
    s += "goto retry\r\n";
    s += ":start\r\n";
    s += "start \"\" \"%KORV_TARGET%\"\r\n";
    s += ":end\r\n";
    s += "del \"%~f0\"\r\n";
    return s;
}

std::string ShellQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string BuildUpdateScript(std::string_view oldExecutable, std::string_view target,
                              unsigned long pid, bool newFileExists, std::string_view scriptPath) {
    const std::string t(target);
    std::string s;
    s += "#!/bin/sh\n";
    s += "# Written by the Korvessa launcher to put its new copy in place.\n";
    s += "pid=" + std::to_string(pid) + "\n";
    // About two seconds for a normal exit, then the termination request, then
    // a forced end: the old file must not be replaced under a running process.
    s += "n=0\n";
    s += "while kill -0 \"$pid\" 2>/dev/null; do\n";
    s += "  n=$((n + 1))\n";
    s += "  [ \"$n\" -eq 20 ] && kill -TERM \"$pid\" 2>/dev/null\n";
    s += "  [ \"$n\" -ge 50 ] && kill -KILL \"$pid\" 2>/dev/null\n";
    s += "  sleep 0.1\n";
    s += "done\n";
    // Without its new copy the old launcher stays: a player keeps a launcher.
    // The new copy is executable before it takes a launcher's place, and takes
    // it by one rename over the old one, so a kill between any two commands
    // leaves a launcher that runs.
    if (newFileExists) {
        s += "chmod +x -- " + ShellQuote(t + ".new") + " || exit 1\n";
        s += "mv -f -- " + ShellQuote(t + ".new") + " " + ShellQuote(t) + " || exit 1\n";
    } else {
        s += "[ -f " + ShellQuote(t) + " ] || exit 1\n";
        s += "chmod +x -- " + ShellQuote(t) + " || exit 1\n";
    }
    if (oldExecutable != target) s += "rm -f -- " + ShellQuote(oldExecutable) + "\n";
    s += ShellQuote(t) + " </dev/null >/dev/null 2>&1 &\n";
    s += "rm -f -- " + ShellQuote(scriptPath) + "\n";
    return s;
}

}  // namespace korv
