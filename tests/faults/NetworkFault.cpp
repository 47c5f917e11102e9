/*
 * Builds the HTTP handlers the fault suite puts on its test server. Faulty turns a request's right
 * streams into a broken reply. FaultyAnswer works out which streams a request is for and hands
 * them to Faulty. FaultyTree and FaultyAtFirst choose, request by request, between that and the
 * healthy tree handler; Hits selects the leg's requests by path. Arrivals is shared by the
 * server's threads under a mutex so FaultyAtFirst can count hit requests, and the file lists and
 * name helpers supply the suite's data and test names.
 */
#include "tests/faults/NetworkFault.h"

#include <algorithm>
#include <cstdio>

#include "Units/Bzip.h"
#include "tests/integration/ClientJobFixture.h"

namespace korv::test {

namespace {

std::string FirstHalf(const std::string& body) {
    return body.substr(0, body.size() / 2);
}

// A fixed pattern computed from each index, so every call gives the same 300000 bytes.
std::string Big() {
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 9);
    return big;
}

}  // namespace

// These strings become parts of the suite's test names, so each holds only letters; "?" comes back
// only for a value outside the enum.
const char* FaultName(Fault f) {
    switch (f) {
        case Fault::CutWithLength:
            return "CutWithLength";
        case Fault::CutChunked:
            return "CutChunked";
        case Fault::CutAtClose:
            return "CutAtClose";
        case Fault::ResetMidBody:
            return "ResetMidBody";
        case Fault::StallAfterHeaders:
            return "StallAfterHeaders";
        case Fault::Trickle:
            return "Trickle";
        case Fault::Garbage:
            return "Garbage";
        case Fault::NotFoundPage:
            return "NotFoundPage";
        case Fault::ServerErrorPage:
            return "ServerErrorPage";
        case Fault::Busy:
            return "Busy";
        case Fault::BatchLeavesOutAFile:
            return "LeavesOutAFile";
        case Fault::BatchWithExtraBytes:
            return "ExtraBytesAfterTheLastStream";
        case Fault::WrongContent:
            return "WrongContent";
        case Fault::UnreachablePort:
            return "UnreachablePort";
        case Fault::UnresolvableName:
            return "UnresolvableName";
    }
    return "?";
}

const char* LegName(Leg leg) {
    switch (leg) {
        case Leg::Manifest:
            return "Manifest";
        case Leg::Single:
            return "SingleGet";
        case Leg::Batch:
            return "Batch";
    }
    return "?";
}

// Searches for each piece after the end of the previous match. For text "abc-xyz" and pattern
// "a*x", "a" is found at 0 and at moves to 1. Then "x" is found at 4, so the result is true. An
// empty pattern matches any text, because "" is found at 0.
bool Says(const std::string& text, std::string_view pattern) {
    size_t at = 0;
    for (;;) {
        const size_t star = pattern.find('*');
        at = text.find(pattern.substr(0, star), at);
        if (at == std::string::npos) return false;
        if (star == std::string_view::npos) return true;
        // star is the length of the piece just matched, so the next search starts right after it.
        at += star;
        pattern.remove_prefix(star + 1);
    }
}

Reply Faulty(Fault fault, const std::vector<std::string>& streams) {
    // body is the right reply: the streams joined in request order.
    std::string body;
    for (const auto& s : streams) body += s;
    const std::string length = std::to_string(body.size());
    Reply reply;
    switch (fault) {
        case Fault::CutWithLength:
            // The cut falls at half the body, for example after 150 of 300 bytes.
            return Reply::CutAfter(body, body.size() / 2);
        case Fault::CutChunked: {
            // One chunk announced whole, half of it sent.
            char size[32];
            // The chunk size is written in hex: a 300-byte body announces "12c", then only 150
            // bytes follow before the close.
            std::snprintf(size, sizeof size, "%zx\r\n", body.size());
            return reply
                .Send(Reply::Head(200, {{"Transfer-Encoding", "chunked"}}) + size + FirstHalf(body))
                .Close();
        }
        case Fault::CutAtClose:
            return Reply::Raw(Reply::Head(200, {{"Connection", "close"}}) + FirstHalf(body));
        case Fault::ResetMidBody:
            return reply.Send(Reply::Head(200, {{"Content-Length", length}}) + FirstHalf(body))
                .Reset();
        case Fault::StallAfterHeaders:
            return Reply::Stall(Reply::Head(200, {{"Content-Length", length}}));
        case Fault::Trickle:
            // Slower than a byte a second, then a cut that would show if the
            // stall limit let the trickle run to its end.
            reply.Send(Reply::Head(200, {{"Content-Length", length}}));
            // At most 40 bytes, one every 1.5 s, would take up to 60 s to finish; the stall limit
            // of kStallSeconds is meant to end it long before.
            for (size_t i = 0; i < 40 && i < body.size(); ++i) {
                reply.Sleep(std::chrono::milliseconds(1500)).Send(body.substr(i, 1));
            }
            return reply.Close();
        case Fault::Garbage:
            return Reply::Raw(
                "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 not HTTP at all\r\n\r\n" +
                FirstHalf(body));
        case Fault::NotFoundPage:
            return Reply::Status(404, kHtml, "text/html");
        case Fault::ServerErrorPage:
            return Reply::Status(500, kHtml, "text/html");
        case Fault::Busy:
            return reply.Send(Reply::Head(503, {{"Retry-After", "1"},
                                                {"Content-Type", "text/html"},
                                                {"Content-Length", std::to_string(kHtml.size())}}) +
                              kHtml);
        case Fault::BatchLeavesOutAFile: {
            std::string shorter;
            // Leaves out the stream at index 1; with fewer than two streams nothing is left out.
            for (size_t i = 0; i < streams.size(); ++i) {
                if (i != 1) shorter += streams[i];
            }
            return Reply::Ok(shorter);
        }
        case Fault::BatchWithExtraBytes:
            return Reply::Ok(body + "<br>Notice: undefined index in download.php");
        case Fault::WrongContent: {
            std::string other;
            BzCompress("a valid stream of other bytes", other);
            // Replaces the first stream with a valid bzip2 stream of other bytes and keeps the
            // rest; streams must not be empty.
            return Reply::Ok(other + body.substr(streams.front().size()));
        }
        case Fault::UnreachablePort:
        case Fault::UnresolvableName:
            // These two faults come from the address the client is given, not from a reply, so
            // they fall through to the 500.
            break;
    }
    return Reply::Status(500, "no reply for this fault");
}

std::vector<ClientFile> Offered() {
    return {{"big.bin", Big(), false, false, 11 * MiB},
            {"readme.txt", "Welcome to Korvessa, season two\n"},
            {"bin\\game.exe", "ELF pretend, rebuilt", true},
            {"data\\ui\\skin.pak", "skin bytes"},
            {"config.ini", "volume=5\n", false, true},
            {"docs\\same.txt", "unchanged"}};
}

std::vector<ClientFile> OnDisk() {
    return {{"big.bin", "the player's older copy of big.bin"},
            {"readme.txt", "Welcome to Korvessa\n"},
            {"bin\\game.exe", "ELF pretend"},
            {"docs\\same.txt", "unchanged"}};
}

Handler FaultyAnswer(const ServerTree& tree, Fault fault) {
    // tree is captured by value, so the handler keeps its own copy after the caller's tree is
    // gone.
    return [tree, fault](const Request& r) {
        if (r.Path() == "/files.xml") return Faulty(fault, {tree.manifest});
        std::vector<std::string> streams;
        if (r.Path() == "/download.php") {
            // Each name the batch asks for must be a key of tree.streams; at throws otherwise.
            for (const auto& name : BatchNames(r.body)) streams.push_back(tree.streams.at(name));
        } else {
            std::string name = PercentDecode(r.Path().substr(1));
            std::replace(name.begin(), name.end(), '/', '\\');
            streams.push_back(tree.streams.at(name));
        }
        return Faulty(fault, streams);
    };
}

Handler FaultyTree(const ServerTree& tree, Fault fault, Leg leg) {
    // The healthy handler is built once and answers every request the leg does not hit.
    return [leg, healthy = TreeHandler(tree), failing = FaultyAnswer(tree, fault)](
               const Request& r) { return Hits(leg, r) ? failing(r) : healthy(r); };
}

void Arrivals::Add() {
    // Server threads call Add concurrently, so every access holds the mutex.
    std::lock_guard lock(mutex_);
    times_.push_back(std::chrono::steady_clock::now());
}

std::vector<std::chrono::steady_clock::time_point> Arrivals::Times() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can read it without the lock.
    return times_;
}

size_t Arrivals::Count() const {
    std::lock_guard lock(mutex_);
    return times_.size();
}

Handler FaultyAtFirst(Handler healthy, std::function<bool(const Request&)> hit, Handler failing,
                      size_t faulty, std::shared_ptr<Arrivals> arrivals) {
    return [=](const Request& r) {
        if (!hit(r)) return healthy(r);
        // The count includes this request: with faulty 2, the first two hit requests get failing
        // and the third gets healthy.
        arrivals->Add();
        return arrivals->Count() <= faulty ? failing(r) : healthy(r);
    };
}

bool Hits(Leg leg, const Request& r) {
    switch (leg) {
        case Leg::Manifest:
            return r.Path() == "/files.xml";
        case Leg::Single:
            return r.Path() == "/big.bin.bz2";
        case Leg::Batch:
            return r.Path() == "/download.php";
    }
    return false;
}

}  // namespace korv::test
