#pragma once
// Ports on 127.0.0.1 for servers the tests start.

#include <sys/types.h>

#include <chrono>

namespace korv::test {

// A port nobody listened on a moment ago; another process may still take it
// before the caller binds it. Throws std::runtime_error when no port is found.
int FindFreePort();

// true once a connection to 127.0.0.1:port succeeds within the timeout.
bool WaitForPort(int port, std::chrono::milliseconds timeout);

// How a server process started: it listens on 127.0.0.1:port; it ended first
// (reaped, pid set to -1, its wait status in *exitStatus when given); or it
// runs but did not listen within the timeout.
enum class ServerStart { Listening, Exited, TimedOut };
ServerStart WaitUntilListening(pid_t& pid, int port, std::chrono::milliseconds timeout,
                               int* exitStatus = nullptr);

}  // namespace korv::test
