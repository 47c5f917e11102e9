#pragma once
// What the stages of a publish (walk, cache, compression, files.xml) share: the
// record of one file, how names are split and shown, and the warning sink that
// the compression threads write to.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Text.h"

namespace packsmith {

struct Entry {
    std::string rel;  // "/" separators
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    bool critical = false;
    bool once = false;
    bool self = false;
    // Filled by the cache or the compressor.
    std::string md5;
    uint64_t bz2Size = 0;
    bool reused = false;
};

class Warnings {
  public:
    explicit Warnings(std::ostream* out) : out_(out) {}
    void Say(const std::string& text) {
        std::lock_guard lock(mutex_);
        if (out_) *out_ << "packsmith: warning: " << korv::EscapeControls(text) << "\n";
    }

  private:
    std::ostream* out_;
    std::mutex mutex_;
};

// The parts of a path between "/" separators, empty ones included.
std::vector<std::string_view> SplitPath(std::string_view path);

// A path that an operator's file gives relative to a folder ("/" or "\"
// separators), as a path inside that folder: "/" separators, empty and "."
// parts dropped. Nothing when it would leave the folder (it starts with a
// separator or holds a ".." part) or names nothing.
std::optional<std::string> PathInside(std::string_view path);

}  // namespace packsmith
