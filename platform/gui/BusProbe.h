#pragma once
// Whether a D-Bus address has a bus behind it that answers. libdbus waits
// forever for a bus that accepts a connection and then never answers, inside
// QtDBus's one shared thread, and the process cannot exit after that; a probe
// with a deadline first keeps such a bus away from QtDBus.

#include <QString>
#include <functional>

namespace korv::gui {

enum class BusProbeResult { Answers, Silent, Unknown };

// Tries the unix socket addresses of a D-Bus address list in order and says
// whether the first one that accepts answers the start of a handshake within
// timeoutMs. Unknown for a kind of address it cannot try (tcp, launchd, ...).
// Silent also when nothing accepts, or once cancelled() holds (polled often).
BusProbeResult ProbeBus(const QString& address, int timeoutMs,
                        const std::function<bool()>& cancelled);

}  // namespace korv::gui
