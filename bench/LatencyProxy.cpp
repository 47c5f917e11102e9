// latency-proxy: a TCP relay on 127.0.0.1 that holds every byte for a fixed
// time in each direction, so that a server on this machine answers as one
// across the internet would: the round trip grows by twice the delay, while
// the bandwidth stays the loopback's. Each direction is a queue of chunks
// stamped when they were read; a chunk goes out once its time has come.
//
//   latency-proxy --target PORT [--delay MS]
//
// Prints the port it listens on (one line), then relays until it is ended.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Reading pauses while this much waits in one direction: the delay must not
// turn into unbounded memory when a side stops reading.
constexpr size_t kQueueCap = 16u << 20;
constexpr size_t kReadSize = 64u << 10;

struct Chunk {
    Clock::time_point due;
    std::string bytes;
    size_t sent = 0;
};

// One direction of a connection.
struct Pipe {
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    size_t queued = 0;
    bool ended = false;  // the sender closed its side
    bool shut = false;   // and the receiver was told, after the queue drained
};

struct Connection {
    int client = -1;
    int server = -1;
    Pipe up;    // client to server
    Pipe down;  // server to client
    bool broken = false;
};

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "latency-proxy: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

void Tune(int fd) {
    // Small writes (TLS handshakes, HTTP/2 frames) must not wait for Nagle on
    // top of the delay.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int ConnectTarget(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    Tune(fd);
    return fd;
}

// Reads what the sender has, stamped with the time it is to leave.
void Receive(Pipe& p, Clock::duration delay, bool& broken) {
    std::string buffer(kReadSize, '\0');
    const ssize_t n = read(p.from, buffer.data(), buffer.size());
    if (n > 0) {
        buffer.resize(static_cast<size_t>(n));
        p.queued += buffer.size();
        p.queue.push_back({Clock::now() + delay, std::move(buffer)});
    } else if (n == 0) {
        p.ended = true;
    } else if (errno != EAGAIN && errno != EINTR) {
        broken = true;
    }
}

// Writes every chunk whose time has come, as far as the receiver takes them.
void Send(Pipe& p, Clock::time_point now, bool& broken) {
    while (!p.queue.empty() && p.queue.front().due <= now) {
        Chunk& c = p.queue.front();
        const ssize_t n = write(p.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent);
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR) broken = true;
            return;
        }
        c.sent += static_cast<size_t>(n);
        if (c.sent < c.bytes.size()) return;
        p.queued -= c.bytes.size();
        p.queue.pop_front();
    }
    if (p.ended && p.queue.empty() && !p.shut) {
        shutdown(p.to, SHUT_WR);
        p.shut = true;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int target = 0;
    long delayMs = 25;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--target")
            target = std::atoi(argv[i + 1]);
        else if (opt == "--delay")
            delayMs = std::atol(argv[i + 1]);
        else
            target = 0;
    }
    if (target <= 0 || target > 65535 || delayMs < 0 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: latency-proxy --target PORT [--delay MS]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const auto delay = std::chrono::milliseconds(delayMs);

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) Die("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Die("bind");
    if (listen(listener, 128) != 0) Die("listen");
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) Die("getsockname");
    std::printf("%d\n", ntohs(a.sin_port));
    std::fflush(stdout);

    std::list<Connection> connections;
    std::vector<pollfd> fds;
    std::vector<Pipe*> owners;  // the pipe each polled fd reads or writes for
    for (;;) {
        const Clock::time_point now = Clock::now();
        fds.assign(1, {listener, POLLIN, 0});
        owners.assign(1, nullptr);
        int timeout = -1;
        for (Connection& c : connections) {
            for (Pipe* p : {&c.up, &c.down}) {
                if (!p->ended && p->queued < kQueueCap) {
                    fds.push_back({p->from, POLLIN, 0});
                    owners.push_back(p);
                }
                if (p->queue.empty()) continue;
                if (p->queue.front().due <= now) {
                    fds.push_back({p->to, POLLOUT, 0});
                    owners.push_back(p);
                } else {
                    const auto wait =
                        std::chrono::ceil<std::chrono::milliseconds>(p->queue.front().due - now);
                    const int ms = static_cast<int>(wait.count());
                    if (timeout < 0 || ms < timeout) timeout = ms;
                }
            }
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            Die("poll");
        }
        if (fds[0].revents & POLLIN) {
            const int client = accept(listener, nullptr, nullptr);
            if (client >= 0) {
                const int server = ConnectTarget(target);
                if (server < 0) {
                    close(client);
                } else {
                    Tune(client);
                    Connection& c = connections.emplace_back();
                    c.client = client;
                    c.server = server;
                    c.up.from = c.down.to = client;
                    c.up.to = c.down.from = server;
                }
            }
        }
        // Read what came on every pipe that polled readable (the fds follow the
        // connections' order), then send what is due everywhere.
        size_t at = 1;
        for (Connection& c : connections) {
            for (Pipe* p : {&c.up, &c.down}) {
                for (; at < fds.size() && owners[at] == p; ++at) {
                    if (fds[at].revents && (fds[at].events & POLLIN)) Receive(*p, delay, c.broken);
                }
            }
        }
        const Clock::time_point after = Clock::now();
        for (Connection& c : connections) {
            for (Pipe* p : {&c.up, &c.down}) Send(*p, after, c.broken);
        }
        for (auto it = connections.begin(); it != connections.end();) {
            const bool done = it->up.shut && it->down.shut;
            if (it->broken || done) {
                close(it->client);
                close(it->server);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }
}
