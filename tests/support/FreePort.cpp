/*
 * Finds loopback TCP ports for test servers and waits for a server to accept on one. FindFreePort
 * binds port 0 so that the kernel picks an unused port and reads the port back. WaitForPort tries
 * a connect every 20 ms until a deadline. WaitUntilListening alternates short WaitForPort rounds
 * with a non-blocking waitpid, so a server that dies is noticed instead of being waited on until
 * the timeout.
 */
#include "tests/support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/File.h"

namespace korv::test {
namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

int FindFreePort() {
    // The socket closes when fd leaves scope, so the port is unbound again by the time it is
    // returned.
    const UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error(std::string("no free port: ") + std::strerror(errno));
    }
    return ntohs(address.sin_port);
}

bool WaitForPort(int port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const sockaddr_in address = Loopback(port);
    for (;;) {
        // A new socket for every attempt; each one closes at the end of its loop pass.
        const UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) return false;
        if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ServerStart WaitUntilListening(pid_t& pid, int port, std::chrono::milliseconds timeout,
                               int* exitStatus) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Rounds of 50 ms bound how long an exited server goes unnoticed. The child is checked
        // after every round, even when the port answered, so an exit wins over listening.
        const bool listening = WaitForPort(port, std::chrono::milliseconds(50));
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs. Setting pid to -1 tells the
        // caller there is nothing left to stop or reap.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            if (exitStatus) *exitStatus = status;
            return ServerStart::Exited;
        }
        if (listening) return ServerStart::Listening;
        if (std::chrono::steady_clock::now() >= deadline) return ServerStart::TimedOut;
    }
}

}  // namespace korv::test
