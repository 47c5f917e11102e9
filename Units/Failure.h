#pragma once
// Why a stage of the update job could not go on: what kind of failure, the
// system's or libcurl's code and text, and the file or address it concerns.
// Stages return it; the job shows it once, where it ends.

#include <exception>
#include <optional>
#include <string>

#include "platform/SystemError.h"

namespace korv {

enum class FailureKind {
    NoTransferHandle,  // libcurl could not create a transfer handle
    FolderBusy,        // another job holds the client folder
    Connection,        // the server could not be resolved or reached
    Tls,               // the TLS handshake or the certificate failed
    TimedOut,          // no connection in time, or nothing arrived for the stall limit
    Transfer,          // any other failure libcurl reported
    TooLarge,          // a body past what its reader takes
    Manifest,          // files.xml is no manifest the job can use
    LauncherCopy,      // the launcher's new copy cannot be used
    Stream,            // a body that is no bzip2 stream of the files asked for
    DigestMismatch,    // a file arrived whole but unlike its digest
    DiskSpace,         // the disk has too little free space
    FileSystem,        // a file or folder operation failed
    Stopped,           // the job was asked to stop
    Unexpected,        // an error that only the standard error display can show
};

struct Failure {
    FailureKind kind = FailureKind::Transfer;
    int code = 0;            // the system's code, or libcurl's (CURLcode)
    std::string systemText;  // the system's or libcurl's text for code
    std::string file;        // the file or address it concerns
    // What failed, as the cause line begins; the system's text follows it.
    std::string what;
    // What the cause adds after the system's text (an HTTP status, mismatches).
    std::string more;
    long httpStatus = 0;       // the response's status, when one arrived
    std::exception_ptr error;  // Unexpected only

    // The cause line: what failed, the system's text, then the rest.
    std::string Cause() const;

    static Failure Of(FailureKind kind, std::string what, std::string file = {});
    // A file-system call on file failed with error.
    static Failure System(std::string what, std::string file, const SystemError& error);
    static Failure Stop();
    static Failure FromException(std::exception_ptr error);
};

// A stage's result: nothing when it succeeded.
using StageResult = std::optional<Failure>;

}  // namespace korv
