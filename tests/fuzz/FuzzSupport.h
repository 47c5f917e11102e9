#pragma once
// What every fuzz target shares: a message sink that keeps the boxes of one
// input, a private folder, and the check that makes libFuzzer keep an
// input that broke an invariant.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace korv::fuzz {

class BoxSink : public MessageSink {
  public:
    struct Box {
        UnicodeString text;
        UnicodeString caption;
    };
    int Show(const UnicodeString& text, const UnicodeString& caption, unsigned) override {
        std::lock_guard lock(mutex_);
        boxes_.push_back({text, caption});
        return IDOK;
    }
    void ShowException(const UnicodeString& message) override {
        std::lock_guard lock(mutex_);
        boxes_.push_back({message, u"<exception>"});
    }
    std::vector<Box> Boxes() const {
        std::lock_guard lock(mutex_);
        return boxes_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        boxes_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Box> boxes_;
};

// Installed once for the process; every target clears it per input.
inline BoxSink& Boxes() {
    static const std::shared_ptr<BoxSink> sink = [] {
        auto s = std::make_shared<BoxSink>();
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
