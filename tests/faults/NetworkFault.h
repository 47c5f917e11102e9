#pragma once
// The network faults the fault suite plays: which request a fault answers (the
// manifest, the single GET of a large file, the download.php batch) and the
// reply it gives instead of the right one.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/FaultServer.h"
#include "tests/support/ServerTree.h"

namespace korv::test {

// The stall limit while a stalling fault plays (60 s otherwise): short enough
// that stalled cases end quickly.
inline constexpr long kStallSeconds = 2;

enum class Leg { Manifest, Single, Batch };

enum class Fault {
    CutWithLength,
    CutChunked,
    CutAtClose,  // "Connection: close" and no length: the cut looks like an end
    ResetMidBody,
    StallAfterHeaders,
    Trickle,
    Garbage,
    NotFoundPage,
    ServerErrorPage,
    Busy,  // 503 with "Retry-After: 1"
    BatchLeavesOutAFile,
    BatchWithExtraBytes,
    WrongContent,
    UnreachablePort,
    UnresolvableName,
};

const char* FaultName(Fault f);
const char* LegName(Leg leg);

// The parts of pattern ("*" between them) appear in text in that order.
bool Says(const std::string& text, std::string_view pattern);

inline const std::string kHtml =
    "<html><head><title>Oops</title></head><body><h1>Oops</h1></body></html>";

// The reply a fault gives instead of body (streams: the batch's, one by one).
Reply Faulty(Fault fault, const std::vector<std::string>& streams);

// Offered: a large file (one GET), and a batch of a file with an older copy, a
// critical one with an older copy, a new one in a new folder, a "once" file and
// one that is already up to date.
std::vector<ClientFile> Offered();
std::vector<ClientFile> OnDisk();

// Whether the leg's request is r.
bool Hits(Leg leg, const Request& r);
// The fault's reply to a request for the tree's files.xml, a .bz2 or a batch.
Handler FaultyAnswer(const ServerTree& tree, Fault fault);
// The tree as a server has it, but the leg's requests get the fault.
Handler FaultyTree(const ServerTree& tree, Fault fault, Leg leg);

// When each of the requests a fault is aimed at arrived, noted by the
// server's threads.
class Arrivals {
  public:
    void Add();
    std::vector<std::chrono::steady_clock::time_point> Times() const;
    size_t Count() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

// healthy's answers, but the first `faulty` requests hit selects get failing's;
// every request hit selects is noted in arrivals.
Handler FaultyAtFirst(Handler healthy, std::function<bool(const Request&)> hit, Handler failing,
                      size_t faulty, std::shared_ptr<Arrivals> arrivals);

}  // namespace korv::test
