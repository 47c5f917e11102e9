/*
 * Serves scripted HTTP/1.1 replies from inside the test process on a loopback port the kernel
 * picks. An accept thread gives each connection its own worker, which parses request heads and
 * bodies, records each Request under mutex_, and plays the steps of the Reply returned by a copy
 * of the current handler. A Reply is a list of steps built by chaining Send, Sleep, HoldUntil,
 * StallUntilStop, Close and Reset; the factories, Routes and Throttled build common scripts from
 * them. Shutdown rests on one byte written to a pipe nobody reads: every poll in every thread also
 * watches its read end, so all wake and unwind.
 */
#include "tests/support/FaultServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace korv::test {
namespace {

// Bigger heads are treated as a broken client rather than buffered forever.
constexpr size_t kMaxHead = 1 << 20;

// Compares byte by byte after tolower; the casts to unsigned char keep bytes above 0x7F valid
// input for tolower. Strings of different lengths never match.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A plain substring scan, not a token match: a Connection value of "keep-alive, close" contains
// close. An empty needle matches at position 0.
bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
    for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        if (EqualNoCase(haystack.substr(i, needle.size()), needle)) return true;
    }
    return false;
}

// Strips only spaces and tabs from both ends, the padding allowed around header values; other
// whitespace stays.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Codes without an entry get the word Status, so the status line stays well formed for any code a
// test picks.
const char* Reason(int code) {
    switch (code) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// HTTP/1.1 keeps the connection unless Connection mentions close; HTTP/1.0 closes unless
// Connection mentions keep-alive. Any other version string is treated like 1.1.
bool WantsClose(const Request& request) {
    const auto connection = request.Header("Connection");
    if (connection && ContainsNoCase(*connection, "close")) return true;
    return request.version == "HTTP/1.0" &&
           !(connection && ContainsNoCase(*connection, "keep-alive"));
}

// Unread input would turn the close into a reset, which clients report differently.
void DrainAndClose(int fd) {
    char scratch[4096];
    // MSG_DONTWAIT reads only what is already queued; the loop ends at the first would-block, end
    // of stream or error, so the worker never blocks here.
    while (recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
    close(fd);
}

}  // namespace

// Returns a copy of the first match in send order; later duplicates stay in headers but are never
// returned here.
std::optional<std::string> Request::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualNoCase(key, name)) return value;
    }
    return std::nullopt;
}

std::string Request::Path() const {
    // With no '?' find returns npos and the whole target comes back; "/a?b=1" gives "/a".
    return target.substr(0, target.find('?'));
}

Reply& Reply::Send(std::string bytes) {
    // Fields fill in declaration order: kind, bytes, delay, released. Every builder returns *this
    // so steps chain.
    steps_.push_back({Step::Kind::Send, std::move(bytes), {}, {}});
    return *this;
}

Reply& Reply::Sleep(std::chrono::milliseconds delay) {
    steps_.push_back({Step::Kind::Sleep, {}, delay, {}});
    return *this;
}

Reply& Reply::StallUntilStop() {
    steps_.push_back({Step::Kind::Stall, {}, {}, {}});
    return *this;
}

Reply& Reply::HoldUntil(std::function<bool()> released, std::chrono::milliseconds limit) {
    // The limit is kept in the delay field; Play reads it as a deadline counted from the moment
    // the step starts.
    steps_.push_back({Step::Kind::Hold, {}, limit, std::move(released)});
    return *this;
}

Reply& Reply::Close() {
    steps_.push_back({Step::Kind::Close, {}, {}, {}});
    return *this;
}

Reply& Reply::Reset() {
    steps_.push_back({Step::Kind::Reset, {}, {}, {}});
    return *this;
}

std::string Reply::Head(int code, const std::vector<std::pair<std::string, std::string>>& headers) {
    // Always writes HTTP/1.1, whatever version the request used.
    std::string head = "HTTP/1.1 " + std::to_string(code) + " " + Reason(code) + "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    return head + "\r\n";
}

Reply Reply::Ok(std::string body, std::string contentType) {
    return Status(200, std::move(body), std::move(contentType));
}

Reply Reply::Status(int code, std::string body, std::string contentType) {
    // Content-Length is taken from the body before it is appended. No Close is added, so the
    // connection stays open for the next request unless the request asks to close.
    Reply reply;
    reply.Send(Head(code, {{"Content-Type", std::move(contentType)},
                           {"Content-Length", std::to_string(body.size())}}) +
               body);
    return reply;
}

Reply Reply::Chunked(const std::vector<std::string>& chunks, std::string contentType) {
    std::string bytes =
        Head(200, {{"Content-Type", std::move(contentType)}, {"Transfer-Encoding", "chunked"}});
    char size[32];
    for (const auto& chunk : chunks) {
        // A zero-size chunk would end the body early.
        if (chunk.empty()) continue;
        // Sizes are hex without leading zeros: a 300-byte chunk gets "12c\r\n".
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        bytes += size + chunk + "\r\n";
    }
    // The zero-size last chunk and the empty trailer end the body.
    bytes += "0\r\n\r\n";
    Reply reply;
    reply.Send(std::move(bytes));
    return reply;
}

Reply Reply::CutAfter(std::string_view fullBody, size_t n, std::string contentType) {
    Reply reply;
    // Content-Length announces the full body while only the first n bytes follow, then Close, so
    // the client sees the stream end short. An n past the end sends the whole body, since substr
    // clamps, and still closes.
    reply
        .Send(Head(200, {{"Content-Type", std::move(contentType)},
                         {"Content-Length", std::to_string(fullBody.size())}}) +
              std::string(fullBody.substr(0, n)))
        .Close();
    return reply;
}

Reply Reply::Ranged(const Request& request, std::string_view body, std::string_view etag,
                    size_t cutAt) {
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "application/octet-stream"}, {"Accept-Ranges", "bytes"}};
    if (!etag.empty()) headers.emplace_back("ETag", std::string(etag));
    // Inclusive byte positions, as written in a Range header.
    std::optional<std::pair<size_t, size_t>> range;  // first, last
    const auto asked = request.Header("Range");
    const auto ifRange = request.Header("If-Range");
    // The Range is honoured only with no If-Range, or when the trimmed If-Range equals a non-empty
    // etag; otherwise the code falls through to a 200 with the whole body.
    if (asked && (!ifRange || (!etag.empty() && Trim(*ifRange) == etag))) {
        std::string_view asking = Trim(*asked);
        if (asking.substr(0, 6) == "bytes=") {
            asking.remove_prefix(6);
            const size_t dash = asking.find('-');
            const std::string first(asking.substr(0, dash));
            const std::string last(dash == std::string_view::npos ? "" : asking.substr(dash + 1));
            // Needs a non-empty start, a dash and digits only: "bytes=-5" and "bytes=0-1,4-5" both
            // fail here and get the whole body with 200.
            const bool digits = !first.empty() && dash != std::string_view::npos &&
                                first.find_first_not_of("0123456789") == std::string::npos &&
                                last.find_first_not_of("0123456789") == std::string::npos;
            if (digits) {
                const size_t from = std::stoull(first);
                if (from >= body.size()) {
                    headers.emplace_back("Content-Range", "bytes */" + std::to_string(body.size()));
                    headers.emplace_back("Content-Length", "0");
                    Reply reply;
                    reply.Send(Head(416, headers));
                    return reply;
                }
                // An open end, or one past the body, stops at the last byte: body 10 and
                // "bytes=4-99" give 4..9. An end before the start, as in "bytes=5-3", leaves range
                // empty and the whole body goes out with 200.
                size_t to = last.empty() ? body.size() - 1 : std::stoull(last);
                to = std::min(to, body.size() - 1);
                if (to >= from) range.emplace(from, to);
            }
        }
    }
    const size_t from = range ? range->first : 0;
    // to is one past the last byte sent, so to - from is the Content-Length.
    const size_t to = range ? range->second + 1 : body.size();
    if (range) {
        headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                  std::to_string(to - 1) + "/" +
                                                  std::to_string(body.size()));
    }
    headers.emplace_back("Content-Length", std::to_string(to - from));
    Reply reply;
    // cutAt is clamped into the sent span: body 100, "bytes=40-" and cutAt 60 announce 60 bytes,
    // send 40..59 and close. The npos default clamps to to, so nothing is cut and no Close is
    // added.
    const size_t end = std::clamp(cutAt, from, to);
    reply.Send(Head(range ? 206 : 200, headers) + std::string(body.substr(from, end - from)));
    if (end < to) reply.Close();
    return reply;
}

Reply Reply::Stall(std::string headersAndSomeBody) {
    Reply reply;
    // No Close follows: the stall ends only when the server stops, and Play then ends the
    // connection.
    reply.Send(std::move(headersAndSomeBody)).StallUntilStop();
    return reply;
}

Reply Reply::Raw(std::string bytes) {
    Reply reply;
    reply.Send(std::move(bytes)).Close();
    return reply;
}

Handler Routes(std::map<std::string, Reply> routes, Reply fallback) {
    // Captures the map by value; each request gets a copy of the matching Reply, so a stored
    // script plays the same way every time.
    return [routes = std::move(routes), fallback = std::move(fallback)](const Request& request) {
        const auto found = routes.find(request.Path());
        return found == routes.end() ? fallback : found->second;
    };
}

Handler Throttled(Handler inner, size_t bytesPerStep, std::chrono::milliseconds pause) {
    return [inner = std::move(inner), bytesPerStep, pause](const Request& request) {
        // Sends are cut into pieces of bytesPerStep with a Sleep after each; 10 bytes at 4 per
        // step become 4, 4 and 2, each followed by the pause. All other steps are copied unchanged
        // and in order.
        const Reply fast = inner(request);
        Reply slow;
        for (const auto& step : fast.Steps()) {
            switch (step.kind) {
                case Reply::Step::Kind::Send:
                    for (size_t at = 0; at < step.bytes.size(); at += bytesPerStep) {
                        slow.Send(step.bytes.substr(at, bytesPerStep)).Sleep(pause);
                    }
                    break;
                case Reply::Step::Kind::Sleep:
                    slow.Sleep(step.delay);
                    break;
                case Reply::Step::Kind::Stall:
                    slow.StallUntilStop();
                    break;
                case Reply::Step::Kind::Close:
                    slow.Close();
                    break;
                case Reply::Step::Kind::Reset:
                    slow.Reset();
                    break;
                case Reply::Step::Kind::Hold:
                    slow.HoldUntil(step.released, step.delay);
                    break;
            }
        }
        return slow;
    };
}

// An empty route map, so every path gets the default 404 fallback.
FaultServer::FaultServer() : FaultServer(Routes({})) {}

FaultServer::FaultServer(Handler handler) : handler_(std::move(handler)) {
    // The stop pipe is made first so WaitFor can watch it before the accept thread exists.
    int stopPipe[2];
    if (pipe2(stopPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    stopRead_.Reset(stopPipe[0]);
    stopWrite_.Reset(stopPipe[1]);
    listenFd_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Port 0 in the zeroed address lets the kernel pick a free loopback port; getsockname then
    // reads the chosen one back into the same struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!listenFd_ || bind(listenFd_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listenFd_.Get(), 64) != 0 ||
        getsockname(listenFd_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error(std::string("fault server cannot listen: ") +
                                 std::strerror(errno));
    }
    port_ = ntohs(address.sin_port);
    // Started last, after port_ and every descriptor are set, because the thread uses them at
    // once.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

FaultServer::~FaultServer() {
    // The pipe stays readable, so every poll in every thread wakes up.
    [[maybe_unused]] const auto written = write(stopWrite_.Get(), "x", 1);
    // The accept thread is joined first so no worker can be added to workers_ after the swap
    // below.
    acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    // Workers are joined outside the lock: Serve takes mutex_ for each request, so joining while
    // holding it could deadlock.
    for (auto& worker : workers) worker.join();
}

void FaultServer::SetHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    // Serve copies handler_ once per request, so the new handler answers the next request parsed
    // on any connection, including ones already open.
    handler_ = std::move(handler);
}

std::string FaultServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::vector<Request> FaultServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int FaultServer::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void FaultServer::ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

bool FaultServer::WaitFor(int fd, short events, int timeoutMs) {
    // Watches the target descriptor and the stop pipe together.
    pollfd fds[2] = {{fd, events, 0}, {stopRead_.Get(), POLLIN, 0}};
    for (;;) {
        // An EINTR restarts the wait with the full timeout.
        const int ready = poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        // Timeout, poll failure or a readable stop pipe all give false, and stop wins even when fd
        // is also ready. Otherwise true means fd reported an event, which includes errors and
        // hangups.
        if (ready <= 0 || fds[1].revents != 0) return false;
        return fds[0].revents != 0;
    }
}

// True when the stop pipe becomes readable within timeoutMs or poll fails; a plain timeout gives
// false, and -1 waits until stop.
bool FaultServer::Stopped(int timeoutMs) {
    pollfd stop{stopRead_.Get(), POLLIN, 0};
    int ready;
    while ((ready = poll(&stop, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return ready != 0;
}

void FaultServer::AcceptLoop() {
    while (WaitFor(listenFd_.Get(), POLLIN, -1)) {
        // A failed accept is skipped and the loop waits again.
        const int fd = accept4(listenFd_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        // Numbers are handed out under the lock in accept order, starting at 0.
        const int connection = connections_++;
        // Finished threads stay in workers_ until the destructor joins them all.
        workers_.emplace_back([this, fd, connection] { Serve(fd, connection); });
    }
}

bool FaultServer::SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Waits for room, then sends without blocking; a partial send leaves the rest for the next
        // pass. MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE.
        if (!WaitFor(fd, POLLOUT, -1)) return false;
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Returns true only when every step ran and the connection may take another request; any false
// makes Serve drain and close it.
bool FaultServer::Play(int fd, const Reply& reply) {
    for (const auto& step : reply.Steps()) {
        switch (step.kind) {
            case Reply::Step::Kind::Send:
                if (!SendAll(fd, step.bytes)) return false;
                break;
            case Reply::Step::Kind::Sleep:
                if (Stopped(static_cast<int>(step.delay.count()))) return false;
                break;
            case Reply::Step::Kind::Stall:
                // Waits for the server to stop, then ends the connection.
                Stopped(-1);
                return false;
            case Reply::Step::Kind::Close:
                // Nothing to do here; the false return makes Serve drain and close the socket.
                return false;
            case Reply::Step::Kind::Hold: {
                const auto until = std::chrono::steady_clock::now() + step.delay;
                // released is asked about every 10 ms; when the limit passes without release the
                // script simply goes on with its next step.
                while (!step.released() && std::chrono::steady_clock::now() < until) {
                    if (Stopped(10)) return false;
                }
                break;
            }
            case Reply::Step::Kind::Reset: {
                // A zero linger time turns the close into a reset.
                const linger abort{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                // The socket is not closed here; Serve's DrainAndClose closes it with the linger
                // already set.
                return false;
            }
        }
    }
    return true;
}

void FaultServer::Serve(int fd, int connection) {
    std::string buffer;
    // Blocks until data or stop; end of stream, a recv error or stop all give false.
    const auto readMore = [&] {
        char chunk[16384];
        if (!WaitFor(fd, POLLIN, -1)) return false;
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(got));
        return true;
    };
    const auto readLine = [&](std::string& line) {
        size_t end;
        while ((end = buffer.find("\r\n")) == std::string::npos) {
            // A line growing past kMaxHead, end of stream or stop fails the read. readBytes has no
            // such cap; its size comes from the request's own headers.
            if (buffer.size() > kMaxHead || !readMore()) return false;
        }
        line = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        return true;
    };
    const auto readBytes = [&](size_t n, std::string& out) {
        while (buffer.size() < n) {
            if (!readMore()) return false;
        }
        // Bytes past n stay in buffer for the next read or the next request.
        out.append(buffer, 0, n);
        buffer.erase(0, n);
        return true;
    };

    // One pass per request; bytes already read past the end of this request stay in buffer, so
    // pipelined requests are served in order.
    for (;;) {
        size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            // A head over kMaxHead without its blank line, or a peer that goes away, ends the
            // connection without a reply.
            if (buffer.size() > kMaxHead || !readMore()) return DrainAndClose(fd);
        }
        const std::string head = buffer.substr(0, headEnd);
        buffer.erase(0, headEnd + 4);

        Request request;
        request.connection = connection;
        size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const size_t firstSpace = requestLine.find(' ');
        const size_t lastSpace = requestLine.rfind(' ');
        // The request line needs two distinct spaces: "GET /" has one and gets 400, then the
        // connection closes.
        if (firstSpace == std::string::npos || lastSpace == firstSpace) {
            SendAll(fd, Reply::Head(400, {{"Content-Length", "0"}}));
            return DrainAndClose(fd);
        }
        request.method = requestLine.substr(0, firstSpace);
        // Splitting at the first and last space keeps inner spaces in the target: "GET /a b
        // HTTP/1.1" gives "/a b".
        request.target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
        request.version = requestLine.substr(lastSpace + 1);
        while (lineEnd != std::string::npos) {
            const size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string_view line = std::string_view(head).substr(
                start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const size_t colon = line.find(':');
            // Lines without a colon are skipped; lineEnd has already moved on, so the loop still
            // advances. Duplicate headers are kept in order.
            if (colon == std::string_view::npos) continue;
            request.headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                         std::string(Trim(line.substr(colon + 1))));
        }

        // libcurl otherwise waits a second before sending a large body.
        const auto expect = request.Header("Expect");
        if (expect && ContainsNoCase(*expect, "100-continue") &&
            !SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) {
            return DrainAndClose(fd);
        }

        const auto encoding = request.Header("Transfer-Encoding");
        // Chunked wins over Content-Length when both are sent.
        if (encoding && ContainsNoCase(*encoding, "chunked")) {
            for (;;) {
                std::string sizeLine;
                if (!readLine(sizeLine)) return DrainAndClose(fd);
                // strtoull stops at the first non-hex character, so an extension after ';' is
                // ignored and an unreadable size line reads as 0, ending the body.
                const size_t size = std::strtoull(sizeLine.c_str(), nullptr, 16);
                if (size == 0) {
                    std::string trailer;
                    do {
                        if (!readLine(trailer)) return DrainAndClose(fd);
                    } while (!trailer.empty());
                    break;
                }
                std::string crlf;
                // The two bytes after each chunk's data are consumed unchecked.
                if (!readBytes(size, request.body) || !readBytes(2, crlf)) {
                    return DrainAndClose(fd);
                }
            }
        } else if (const auto length = request.Header("Content-Length")) {
            // A Content-Length that does not parse reads as 0, so no body is read.
            if (!readBytes(std::strtoull(length->c_str(), nullptr, 10), request.body)) {
                return DrainAndClose(fd);
            }
        }

        Handler handler;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the handler runs, so a request whose handler throws still appears in
            // Requests().
            requests_.push_back(request);
            // The handler is copied and called outside the lock, so it may call Requests(),
            // ClearRequests() or SetHandler() without deadlocking on mutex_.
            handler = handler_;
        }
        Reply reply;
        try {
            reply = handler(request);
        } catch (const std::exception& error) {
            // Status builds a reply without Close, so one is added: the connection ends after the
            // 500.
            reply = Reply::Status(500, error.what()).Close();
        } catch (...) {
            reply = Reply::Status(500, "handler failed").Close();
        }
        // The connection stays for another request only when the whole script ran and the client
        // did not ask to close.
        if (!Play(fd, reply) || WantsClose(request)) return DrainAndClose(fd);
    }
}

}  // namespace korv::test
