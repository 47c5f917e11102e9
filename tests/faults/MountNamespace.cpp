/*
 * Runs a forked child that enters a new mount namespace with private propagation, then makes mount
 * and umount2 calls for the parent. Parent and child take strict turns over a SEQPACKET socket
 * pair. The child first sends one int saying whether the namespace was made, then answers each
 * Command datagram with one int: 0 or an errno. The constructor waits for that first int; on
 * failure it records refusal_ and kills the child. Mount, Unmount and BindReadOnly go through Ask,
 * and the destructor closes the channel, then kills and reaps the child.
 */
#include "tests/faults/MountNamespace.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korv::test {

// One request to the holder; a datagram of its own on a SEQPACKET pair, so
// the holder needs neither parsing nor allocation.
struct MountNamespace::Command {
    // Fixed-size arrays let the whole struct travel as one datagram of constant size; an empty
    // string stands for a null argument to mount.
    bool unmount = false;
    unsigned long flags = 0;
    char source[256] = {};
    char target[2048] = {};
    char type[32] = {};
    char options[256] = {};
};

namespace {

// Needs room for the terminator. With size 32, 31 characters fit and 32 return false. The copy
// includes the NUL, and the rest of the array keeps its zeroes.
bool CopyInto(char* to, size_t size, const std::string& from) {
    if (from.size() >= size) return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

// MSG_NOSIGNAL turns a vanished peer into an EPIPE result instead of a SIGPIPE; the result is
// ignored.
void Reply(int fd, int error) {
    (void)!::send(fd, &error, sizeof error, MSG_NOSIGNAL);
}

}  // namespace

// System calls only: the test process has threads.
void MountNamespace::Hold(int fd, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have exited before the death signal was set, in which case that signal would
    // never come.
    if (::getppid() != parent) ::_exit(1);
    // Moving the channel to 3 keeps it below the close_range cut-off, while 0 to 2 stay as they
    // are.
    if (fd != 3) {
        ::dup2(fd, 3);
        fd = 3;
    }
    // The test's sockets and files stay out of the holder.
    ::close_range(4, ~0U, 0);
    int error = 0;
    // Private propagation: nothing mounted here shows in the test's namespace.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error = errno;
    }
    // Sent even on failure, so the constructor reads an errno instead of meeting a closed socket.
    Reply(fd, error);
    if (error != 0) ::_exit(1);
    for (;;) {
        Command c;
        const ssize_t got = ::recv(fd, &c, sizeof c, 0);
        // 0 means the parent's end is closed, which the destructor does first.
        if (got <= 0) ::_exit(0);
        // Each request gets exactly one reply, so a wrong-sized datagram is answered with EINVAL
        // and Ask stays in step.
        if (static_cast<size_t>(got) != sizeof c) {
            Reply(fd, EINVAL);
            continue;
        }
        // An empty field becomes a null argument, as the remount in BindReadOnly needs for its
        // source and type.
        const int r = c.unmount ? ::umount2(c.target, 0)
                                : ::mount(c.source[0] ? c.source : nullptr, c.target,
                                          c.type[0] ? c.type : nullptr, c.flags,
                                          c.options[0] ? c.options : nullptr);
        Reply(fd, r == 0 ? 0 : errno);
    }
}

MountNamespace::MountNamespace() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        refusal_ = std::string("socketpair: ") + std::strerror(errno);
        return;
    }
    UniqueFd ours(pair[0]), theirs(pair[1]);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) {
        refusal_ = std::string("fork: ") + std::strerror(errno);
        return;
    }
    if (pid_ == 0) Hold(theirs.Get(), parent);
    // Once only the holder has this end, its death ends the recv below with 0 instead of leaving
    // it blocked.
    theirs.Reset();
    channel_ = std::move(ours);
    int error = 0;
    // A short read or end of stream means the holder died before answering.
    if (::recv(channel_.Get(), &error, sizeof error, 0) != sizeof error) error = ECHILD;
    if (error != 0) {
        refusal_ =
            std::string("a private mount namespace is refused here: ") + std::strerror(error);
        channel_.Reset();
        int status = 0;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        // With -1, the destructor does not kill and reap a second time.
        pid_ = -1;
    }
}

MountNamespace::~MountNamespace() {
    // Closing first lets the holder leave its loop; the kill covers a holder that is inside a
    // call.
    channel_.Reset();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// For pid 4321 and "/mnt/x" this gives "/proc/4321/root/mnt/x", so path must start with "/".
std::string MountNamespace::View(const std::string& path) const {
    return "/proc/" + std::to_string(pid_) + "/root" + path;
}

// One send and one recv per request. ECHILD means there is no holder or its reply never came.
int MountNamespace::Ask(const Command& command) {
    if (!channel_) return ECHILD;
    if (::send(channel_.Get(), &command, sizeof command, MSG_NOSIGNAL) != sizeof command) {
        return errno;
    }
    int error = 0;
    if (::recv(channel_.Get(), &error, sizeof error, 0) != sizeof error) return ECHILD;
    return error;
}

int MountNamespace::Mount(const std::string& source, const std::string& target,
                          const std::string& type, unsigned long flags,
                          const std::string& options) {
    Command c;
    c.flags = flags;
    if (!CopyInto(c.source, sizeof c.source, source) ||
        !CopyInto(c.target, sizeof c.target, target) || !CopyInto(c.type, sizeof c.type, type) ||
        !CopyInto(c.options, sizeof c.options, options)) {
        // Nothing is sent when any field would not fit with its terminator.
        return ENAMETOOLONG;
    }
    return Ask(c);
}

int MountNamespace::Unmount(const std::string& target) {
    Command c;
    c.unmount = true;
    if (!CopyInto(c.target, sizeof c.target, target)) return ENAMETOOLONG;
    return Ask(c);
}

int MountNamespace::BindReadOnly(const std::string& folder) {
    // A bind mount takes its flags only from a remount.
    if (const int error = Mount(folder, folder, {}, MS_BIND)) return error;
    // Runs only after the bind succeeded; the empty source and type reach the kernel as null.
    return Mount({}, folder, {}, MS_REMOUNT | MS_BIND | MS_RDONLY);
}

}  // namespace korv::test
