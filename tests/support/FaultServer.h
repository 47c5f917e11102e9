#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 inside the test process, for answers a
// real server never gives: cut, stalled or garbled. Every request is recorded as
// it arrived.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/File.h"

namespace korv::test {

struct Request {
    std::string method;
    std::string target;  // as sent, percent escapes and query kept
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
    std::string body;                                          // chunked bodies joined
    int connection = 0;  // 0 for the first accepted connection, then 1, 2, ...

    // The first header of that name, compared without case.
    std::optional<std::string> Header(std::string_view name) const;
    // target without the query.
    std::string Path() const;
};

// The script the server plays for one request. When it ends without Close or
// StallUntilStop, the connection waits for the next request.
class Reply {
  public:
    struct Step {
        enum class Kind { Send, Sleep, Stall, Close, Reset, Hold };
        Kind kind;
        std::string bytes;
        std::chrono::milliseconds delay{0};
        std::function<bool()> released;  // Hold
    };

    Reply& Send(std::string bytes);
    Reply& Sleep(std::chrono::milliseconds delay);
    Reply& StallUntilStop();
    // Sends nothing until released() holds (asked every 10 ms) or at most limit:
    // a test holds a client mid-transfer for as long as it needs.
    Reply& HoldUntil(std::function<bool()> released, std::chrono::milliseconds limit);
    Reply& Close();
    // Closes with a TCP reset (SO_LINGER 0) instead of an orderly end.
    Reply& Reset();
    const std::vector<Step>& Steps() const { return steps_; }

    // 200 with Content-Length.
    static Reply Ok(std::string body, std::string contentType = "application/octet-stream");
    static Reply Status(int code, std::string body = {}, std::string contentType = "text/plain");
    // 200 with Transfer-Encoding: chunked, one chunk per element.
    static Reply Chunked(const std::vector<std::string>& chunks,
                         std::string contentType = "application/octet-stream");
    // 200 announcing fullBody's length, then the first n body bytes, then close.
    static Reply CutAfter(std::string_view fullBody, size_t n,
                          std::string contentType = "application/octet-stream");
    // A static file as a server with range support sends it, with a stable ETag
    // (none when etag is empty): "Range: bytes=K-" or "bytes=K-L" gets 206 with
    // Content-Range, unless an If-Range names another validator (then 200 with
    // the whole body); K past the end gets 416. The connection closes once the
    // body's bytes before cutAt are sent (npos: it never does).
    static Reply Ranged(const Request& request, std::string_view body, std::string_view etag,
                        size_t cutAt = std::string_view::npos);
    // The bytes, then nothing more until the server stops.
    static Reply Stall(std::string headersAndSomeBody);
    // The bytes, then close.
    static Reply Raw(std::string bytes);

    // "HTTP/1.1 <code> <reason>\r\n" + headers + "\r\n" (no body).
    static std::string Head(int code,
                            const std::vector<std::pair<std::string, std::string>>& headers);

  private:
    std::vector<Step> steps_;
};

using Handler = std::function<Reply(const Request&)>;

// Answers by Request::Path(), compared exactly (percent escapes as sent).
Handler Routes(std::map<std::string, Reply> routes, Reply fallback = Reply::Status(404));

// inner's replies, their bytes sent bytesPerStep at a time with a pause after
// each piece: a slow line, so a client's progress can be watched.
Handler Throttled(Handler inner, size_t bytesPerStep, std::chrono::milliseconds pause);

class FaultServer {
  public:
    // Listens at once; answers 404 until a handler is set. Throws
    // std::runtime_error when it cannot listen.
    FaultServer();
    explicit FaultServer(Handler handler);
    // Stops promptly, even with stalled replies or idle clients.
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    // A handler that throws makes the server answer 500 and close.
    void SetHandler(Handler handler);

    int Port() const { return port_; }
    std::string BaseUrl() const;  // http://127.0.0.1:PORT/

    std::vector<Request> Requests() const;
    int ConnectionCount() const;
    void ClearRequests();

  private:
    void AcceptLoop();
    void Serve(int fd, int connection);
    bool Play(int fd, const Reply& reply);
    bool SendAll(int fd, std::string_view bytes);
    // false when the server stops first.
    bool WaitFor(int fd, short events, int timeoutMs);
    bool Stopped(int timeoutMs);

    UniqueFd listenFd_;
    UniqueFd stopRead_, stopWrite_;
    int port_ = 0;
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<Request> requests_;
    int connections_ = 0;
    std::vector<std::thread> workers_;
    std::thread acceptThread_;
};

}  // namespace korv::test
