#pragma once
// What every fuzz target shares: a message sink that keeps the boxes of one
// input, a private folder, and the check that makes libFuzzer keep an
// input that broke an invariant.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/Dialogs.h"

namespace korv::fuzz {

// Installed once for the process; every target clears it per input.
inline RecordingMessageSink& Boxes() {
    static const std::shared_ptr<RecordingMessageSink> sink = [] {
        auto s = std::make_shared<RecordingMessageSink>();
        SetMessageSink(s);
        return s;
    }();
    return *sink;
}

// A private folder under /tmp for the whole run, absolute and ending with "/";
// it is removed at a normal exit. The engine is handed it as its client folder:
// the working folder plays no part.
inline std::string MakePrivateFolder(const char* prefix) {
    static std::string folder;
    folder = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        std::perror("temporary folder");
        std::abort();
    }
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    return folder + "/";
}

// A broken invariant: libFuzzer keeps the input that led here.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

#define FUZZ_CHECK(cond) ((cond) ? void(0) : ::korv::fuzz::Fail(#cond))

}  // namespace korv::fuzz
