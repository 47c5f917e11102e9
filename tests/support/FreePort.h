#pragma once
// Ports on 127.0.0.1 for servers the tests start.

#include <chrono>

namespace korv::test {

// A port nobody listened on a moment ago; another process may still take it
// before the caller binds it. Throws std::runtime_error when no port is found.
int FindFreePort();

// true once a connection to 127.0.0.1:port succeeds within the timeout.
bool WaitForPort(int port, std::chrono::milliseconds timeout);

}  // namespace korv::test
