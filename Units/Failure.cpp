/*
 * Builds Failure values and the cause line; System, Stop and FromException start from Of, adding a
 * system error, a fixed what or a caught exception.
 */
#include "Failure.h"

#include <utility>

namespace korv {

std::string Failure::Cause() const {
    std::string cause = what;
    // The separator goes only between parts: what "open" and text "denied" give "open: denied",
    // while an empty what gives just "denied".
    if (!systemText.empty()) cause += (cause.empty() ? "" : ": ") + systemText;
    return cause + more;
}

Failure Failure::Of(FailureKind kind, std::string what, std::string file) {
    Failure f;
    f.kind = kind;
    f.what = std::move(what);
    f.file = std::move(file);
    return f;
}

Failure Failure::System(std::string what, std::string file, const SystemError& error) {
    Failure f = Of(FailureKind::FileSystem, std::move(what), std::move(file));
    f.code = error.code;
    f.systemText = error.text;
    return f;
}

Failure Failure::Stop() {
    return Of(FailureKind::Stopped, "stopped");
}

Failure Failure::FromException(std::exception_ptr error) {
    Failure f = Of(FailureKind::Unexpected, {});
    f.error = std::move(error);
    return f;
}

}  // namespace korv
