#pragma once
// The stream decoder fed directly, chunk by chunk, as libcurl would: the
// fixture of the cases every system runs (DecoderTest.cpp) and of those that
// use POSIX's own means (DecoderPosixTest.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Units/StreamDecoder.h"
#include "platform/ReplacementFile.h"
#include "tests/support/BzipData.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/FakeControls.h"

namespace korv::test {
namespace {

std::string Bz(std::string_view data, int level = 9) {
    std::string out;
    EXPECT_TRUE(BzCompress(data, out, level));
    return out;
}

struct Source {
    std::u16string path;
    std::string content;
    int level = 9;
};

struct RecordingEvents : IDecoderEvents {
    void FileOpened(const File& entry, bool first) override {
        opened.push_back(entry.path);
        firsts += first ? 1 : 0;
    }
    void ChunkDecoded(size_t n, uint64_t) override { received += static_cast<int64_t>(n); }
    std::vector<UnicodeString> opened;
    int firsts = 0;
    int64_t received = 0;
};

// Every case runs against the decoder on the transfer's thread (1) and the
// one that decodes on workers (2).
class DecoderTest : public ::testing::TestWithParam<unsigned> {
  protected:
    bool Parallel() const { return GetParam() > 1; }

    // A decoder over the sources' entries, and the body a server would send.
    std::unique_ptr<IStreamDecoder> Make(const std::vector<Source>& sources, std::string* body,
                                         DecoderOptions options = {}) {
        entries_.clear();
        for (const auto& s : sources) {
            const std::string stream = Bz(s.content, s.level);
            *body += stream;
            entries_.emplace_back(false, false, s.path, DigestToHex(Md5Of(s.content)),
                                  static_cast<int64_t>(stream.size()));
        }
        entries_.push_back(File::EndMarker());
        events_ = RecordingEvents{};
        options.folder = dir_.Path() + "/";
        options.threads = GetParam();
        auto decoder = MakeStreamDecoder(options, events_);
        decoder->Begin(entries_, 0);
        return decoder;
    }

    static bool Feed(IStreamDecoder& d, std::string_view chunk) {
        return d.Feed(chunk.data(), chunk.size());
    }
    // The chunk as the last of a transfer: taken, and everything before it
    // decoded and in place.
    static bool FeedLast(IStreamDecoder& d, std::string_view chunk) {
        return Feed(d, chunk) && d.EndOfInput() && d.Settle();
    }

    std::vector<Source> Sources() const {
        std::string big;
        for (int i = 0; i < 3000; ++i) big += "line " + std::to_string(i * 7919 % 1000) + "\n";
        return {{u"a.txt", "alpha"}, {u"empty.dat", ""}, {u"b.txt", big}, {u"c.bin", "\x01\x02"}};
    }

    void ExpectFilesWritten(const std::vector<Source>& sources) {
        for (const auto& s : sources) {
            EXPECT_EQ(dir_.ReadFile(Utf16ToUtf8(s.path)), s.content) << Utf16ToUtf8(s.path);
        }
    }

    // Nothing but the files a test expects: no temporary is ever left.
    std::vector<std::string> Temporaries() const {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path())) {
            if (e.path().string().ends_with(kPartialSuffix)) found.push_back(e.path().string());
        }
        return found;
    }

    TempDir dir_;
    JobHarness h_;
    std::vector<File> entries_;
    RecordingEvents events_;
};

}  // namespace
}  // namespace korv::test
