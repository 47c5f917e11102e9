#pragma once
// A private mount namespace for one test, held by a child process: what is
// mounted there is invisible to the rest of the machine and goes away with the
// holder, which the kernel kills when the test process dies. The namespace's
// files are reached from outside through /proc/PID/root.

#include <sys/types.h>

#include <string>

#include "platform/File.h"

namespace korv::test {

class MountNamespace {
  public:
    // Never throws for a refusal: Refusal() says why the namespace is missing.
    MountNamespace();
    // Kills and reaps the holder, so its mounts are gone.
    ~MountNamespace();
    MountNamespace(const MountNamespace&) = delete;
    MountNamespace& operator=(const MountNamespace&) = delete;

    // Empty when the namespace exists.
    const std::string& Refusal() const { return refusal_; }
    // An absolute path as the namespace sees it, for use from outside.
    std::string View(const std::string& path) const;

    // mount(2) inside the namespace (paths as it sees them); 0 or the errno.
    int Mount(const std::string& source, const std::string& target, const std::string& type,
              unsigned long flags, const std::string& options = {});
    int Unmount(const std::string& target);
    // A folder made read-only in place (a read-only bind mount of itself).
    int BindReadOnly(const std::string& folder);

  private:
    struct Command;
    int Ask(const Command& command);
    // The holder's life, between fork and _exit.
    [[noreturn]] static void Hold(int fd, pid_t parent);

    pid_t pid_ = -1;
    UniqueFd channel_;
    std::string refusal_;
};

}  // namespace korv::test
