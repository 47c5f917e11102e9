// The local servers other integration tests rely on, checked through libcurl
// directly: the engine's wrapper exposes neither CURLOPT_CAINFO nor the CURLcode.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FaultServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

// Outcome of one transfer: the libcurl result code and every body byte the write callback
// received. The body is kept even when the code reports a failure, so tests can compare partial
// bodies.
struct Fetched {
    CURLcode code = CURLE_OK;
    std::string body;
};

// Write and header callback for libcurl. It appends size*count bytes to the std::string passed as
// user data and returns that same count, because any other return value makes libcurl abort the
// transfer with a write error.
size_t Collect(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// Owns one libcurl easy handle for its lifetime, and copying is deleted so the handle is cleaned
// up exactly once. Reusing one object for several Fetch calls keeps the handle's connection cache,
// which the keep-alive test relies on.
class Easy {
  public:
    Easy() : handle_(curl_easy_init()) {}
    ~Easy() { curl_easy_cleanup(handle_); }
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;
    CURL* get() const { return handle_; }

    // Only the URL and the write options are overwritten here. Options set earlier on the handle,
    // such as timeouts, headers or POST fields, stay in effect for this transfer. The body is
    // collected into a fresh Fetched each call.
    Fetched Fetch(const std::string& url) {
        Fetched result;
        curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &result.body);
        result.code = curl_easy_perform(handle_);
        return result;
    }

  private:
    CURL* handle_;
};

// The 10 s timeout is set before configure runs, so a case may replace it. Configure runs before
// Fetch, so its options apply to this one transfer on a brand-new handle.
Fetched Get(const std::string& url, const std::function<void(CURL*)>& configure = {}) {
    Easy easy;
    // A hung server must fail the test, not block it.
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 10000L);
    if (configure) configure(easy.get());
    return easy.Fetch(url);
}

// Setting CURLOPT_POSTFIELDS turns the request into a form POST. The server must record the
// percent-encoded target exactly as sent, not decoded, and the body byte for byte.
TEST(FaultServerTest, RecordsPostBodyAndRawTarget) {
    FaultServer server(Routes({{"/a%20b.bz2", Reply::Ok("stored")}}));
    const std::string fields = "list=a%2Fb&n=2";
    const Fetched fetched = Get(server.BaseUrl() + "a%20b.bz2", [&](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, fields.c_str());
    });

    EXPECT_EQ(fetched.code, CURLE_OK);
    EXPECT_EQ(fetched.body, "stored");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/a%20b.bz2");
    EXPECT_EQ(requests[0].body, fields);
    EXPECT_EQ(requests[0].Header("content-type"), "application/x-www-form-urlencoded");
}

struct ScriptCase {
    const char* name;
    Reply reply;
    CURLcode expected;
    std::string body;
    long timeoutMs;
};

// Each case gets its own server. CURLOPT_FAILONERROR makes a 404 end as CURLE_HTTP_RETURNED_ERROR
// with an empty body. The cut case expects the first 100 of 1000 bytes to have been delivered
// before the failure.
TEST(FaultServerTest, ScriptedRepliesReachTheClientAsWritten) {
    const std::string full(1000, 'x');
    const ScriptCase cases[] = {
        {"ok", Reply::Ok("hello"), CURLE_OK, "hello", 10000},
        {"chunked", Reply::Chunked({"ab", "", "cd"}), CURLE_OK, "abcd", 10000},
        {"status", Reply::Status(404, "gone"), CURLE_HTTP_RETURNED_ERROR, "", 10000},
        {"cut", Reply::CutAfter(full, 100), CURLE_PARTIAL_FILE, full.substr(0, 100), 10000},
        // No status line reads as HTTP/0.9, which libcurl refuses.
        {"garbage", Reply::Raw("\x01\x02garbage\r\n\r\n"), CURLE_UNSUPPORTED_PROTOCOL, "", 10000},
        {"stall", Reply::Stall(Reply::Head(200, {{"Content-Length", "10"}}) + "abc"),
         CURLE_OPERATION_TIMEDOUT, "abc", 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server([&](const Request&) { return c.reply; });
        const Fetched fetched = Get(server.BaseUrl() + "f", [&](CURL* curl) {
            // The stall case lowers this to 300 ms. The server sends 3 of the 10 announced bytes
            // and then waits, so libcurl gives up with CURLE_OPERATION_TIMEDOUT while already
            // holding abc.
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, c.timeoutMs);
            curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        });
        EXPECT_EQ(fetched.code, c.expected) << curl_easy_strerror(fetched.code);
        EXPECT_EQ(fetched.body, c.body);
    }
}

// Reply::Ranged gets the whole ten-byte body, the validator "v1" and a cut position, where npos
// means no cut. cutAt is an offset into the full body, not into the slice. With Range bytes=4- and
// cutAt 8, the reply announces bytes 4-9 but only 4567 arrives, so libcurl reports a partial file.
TEST(FaultServerTest, RangedRepliesAnswerRangeAndIfRangeAsAServerWould) {
    const std::string body = "0123456789";
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        size_t cutAt;
        long status;
        CURLcode code;
        std::string body;
        std::string contentRange;
    };
    const Case cases[] = {
        {"whole", {}, std::string::npos, 200, CURLE_OK, body, ""},
        {"rest", {"Range: bytes=4-"}, std::string::npos, 206, CURLE_OK, "456789", "bytes 4-9/10"},
        {"span", {"Range: bytes=2-4"}, std::string::npos, 206, CURLE_OK, "234", "bytes 2-4/10"},
        {"same validator",
         {"Range: bytes=7-", "If-Range: \"v1\""},
         std::string::npos,
         206,
         CURLE_OK,
         "789",
         "bytes 7-9/10"},
        {"other validator",
         {"Range: bytes=7-", "If-Range: \"v0\""},
         std::string::npos,
         200,
         CURLE_OK,
         body,
         ""},
        {"past the end", {"Range: bytes=10-"}, std::string::npos, 416, CURLE_OK, "", "bytes */10"},
        {"not bytes", {"Range: lines=1-"}, std::string::npos, 200, CURLE_OK, body, ""},
        {"cut whole", {}, 6, 200, CURLE_PARTIAL_FILE, "012345", ""},
        {"cut rest", {"Range: bytes=4-"}, 8, 206, CURLE_PARTIAL_FILE, "4567", "bytes 4-9/10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server([&](const Request& request) {
            return Reply::Ranged(request, body, "\"v1\"", c.cutAt);
        });
        // libcurl reads this list during perform, so it must outlive the transfer. It is freed
        // only after Get returns.
        curl_slist* headers = nullptr;
        for (const std::string& h : c.headers) headers = curl_slist_append(headers, h.c_str());
        std::string head;
        const Fetched fetched = Get(server.BaseUrl() + "f", [&](CURL* curl) {
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            // Response headers go through the same appender into head, so the status line and each
            // header can be searched as raw text.
            curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Collect);
            curl_easy_setopt(curl, CURLOPT_HEADERDATA, &head);
        });
        curl_slist_free_all(headers);
        EXPECT_EQ(fetched.code, c.code) << curl_easy_strerror(fetched.code);
        EXPECT_EQ(fetched.body, c.body);
        // The status line starts with "HTTP/1.x ", which is nine characters, so characters 9 to 11
        // are the three-digit status.
        EXPECT_EQ(head.substr(9, 3), std::to_string(c.status)) << head;
        // Every reply, whether whole, partial or 416, must carry the ETag so that a client can
        // send it back in If-Range.
        EXPECT_NE(head.find("ETag: \"v1\"\r\n"), std::string::npos) << head;
        if (c.contentRange.empty()) {
            EXPECT_EQ(head.find("Content-Range"), std::string::npos) << head;
        } else {
            EXPECT_NE(head.find("Content-Range: " + c.contentRange + "\r\n"), std::string::npos)
                << head;
        }
    }
}

// Two fetches on one Easy reuse the cached connection. The per-request connection id and the
// server's connection count of 1 show that no second connect happened.
TEST(FaultServerTest, KeepAliveRequestsShareOneConnection) {
    FaultServer server(Routes({{"/one", Reply::Ok("1")}, {"/two", Reply::Ok("22")}}));
    Easy easy;
    const Fetched first = easy.Fetch(server.BaseUrl() + "one");
    const Fetched second = easy.Fetch(server.BaseUrl() + "two");

    EXPECT_EQ(first.body, "1");
    EXPECT_EQ(second.body, "22");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/one");
    EXPECT_EQ(requests[1].target, "/two");
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    EXPECT_EQ(server.ConnectionCount(), 1);
}

// The server only ever sends the head and abc out of ten announced bytes. Destroying it at the end
// of the inner block must close the connection, so the client returns CURLE_PARTIAL_FILE long
// before its 60 s timeout.
TEST(FaultServerTest, StoppingReleasesAClientOfAStalledReply) {
    struct Received {
        std::string body;
        // Written on the client thread and polled on the test thread, hence atomic. body itself is
        // read only after join.
        std::atomic<bool> any{false};
    } received;
    const auto collect = [](char* data, size_t size, size_t count, void* sink) {
        auto* into = static_cast<Received*>(sink);
        into->body.append(data, size * count);
        into->any = true;
        return size * count;
    };
    CURLcode code = CURLE_OK;
    std::thread client;
    {
        FaultServer server([](const Request&) {
            return Reply::Stall(Reply::Head(200, {{"Content-Length", "10"}}) + "abc");
        });
        // The URL is copied into the thread because the server object is destroyed before the
        // thread ends. The wait loop below keeps the server alive until the first body bytes
        // arrive, so stopping it hits a transfer in progress rather than one still connecting.
        client = std::thread([&, url = server.BaseUrl()] {
            Easy easy;
            // Only reached when the server keeps the connection after it stopped.
            curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 60000L);
            curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
            // The lambda captures nothing, so unary plus turns it into a plain function pointer
            // before it passes through curl_easy_setopt's variadic arguments.
            curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, +collect);
            curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &received);
            code = curl_easy_perform(easy.get());
        });
        while (!received.any) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    client.join();
    EXPECT_EQ(code, CURLE_PARTIAL_FILE) << curl_easy_strerror(code);
    EXPECT_EQ(received.body, "abc");
}

// The file holds a NUL byte, so the expected body is built with an explicit length of 8. The
// default trust store lacks nginx's certificate. Only turning off the peer check, or naming that
// certificate through CURLOPT_CAINFO, gets the body.
TEST(NginxServerTest, TlsVerificationFollowsTheCertificate) {
    TempDir docroot;
    docroot.WriteFile("sub/file.bin", std::string("tls\0body", 8));
    NginxServer nginx({docroot.Path(), std::nullopt, false});
    const std::string cert = nginx.CertPath();

    const struct {
        const char* name;
        std::function<void(CURL*)> configure;
        CURLcode expected;
    } cases[] = {
        {"default trust", {}, CURLE_PEER_FAILED_VERIFICATION},
        {"no peer check", [](CURL* curl) { curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L); },
         CURLE_OK},
        {"own certificate",
         [&](CURL* curl) { curl_easy_setopt(curl, CURLOPT_CAINFO, cert.c_str()); }, CURLE_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Fetched fetched = Get(nginx.BaseUrl() + "sub/file.bin", c.configure);
        EXPECT_EQ(fetched.code, c.expected) << curl_easy_strerror(fetched.code);
        // A failed handshake delivers no body at all.
        EXPECT_EQ(fetched.body, c.expected == CURLE_OK ? std::string("tls\0body", 8) : "");
    }
}

TEST(NginxServerTest, ProxiesToUpstreamWithTargetUnchanged) {
    TempDir docroot;
    docroot.WriteFile("static.txt", "from disk");
    FaultServer upstream(
        [](const Request& request) { return Reply::Ok("upstream " + request.target); });

    const struct {
        bool phpOnly;
        const char* path;
        bool viaUpstream;
    } cases[] = {
        {false, "static.txt", true},
        {false, "s.php?x=%41", true},
        {true, "static.txt", false},
        {true, "s.php?x=%41", true},
    };
    for (const bool phpOnly : {false, true}) {
        NginxServer nginx({docroot.Path(), upstream.Port(), phpOnly});
        for (const auto& c : cases) {
            if (c.phpOnly != phpOnly) continue;
            SCOPED_TRACE(std::string(c.path) + (phpOnly ? " php only" : " everything"));
            // Cleared before each case so the request count below belongs to this case alone.
            upstream.ClearRequests();
            const Fetched fetched = Get(nginx.BaseUrl() + c.path, [&](CURL* curl) {
                curl_easy_setopt(curl, CURLOPT_CAINFO, nginx.CertPath().c_str());
            });
            // The upstream must see the target exactly as the client sent it, including the query
            // and its percent escape.
            const std::string target = std::string("/") + c.path;
            EXPECT_EQ(fetched.code, CURLE_OK) << curl_easy_strerror(fetched.code);
            EXPECT_EQ(fetched.body, c.viaUpstream ? "upstream " + target : "from disk");
            const auto requests = upstream.Requests();
            ASSERT_EQ(requests.size(), c.viaUpstream ? 1u : 0u);
            if (c.viaUpstream) {
                EXPECT_EQ(requests[0].target, target);
            }
        }
    }
}

}  // namespace
}  // namespace korv::test
