#pragma once
// Code under test run in a forked child: with a deadline (a call that may
// hang, such as an open of a FIFO), or as another user (file modes bind
// only others than root). The child only runs the body and _exits.

#include <functional>
#include <optional>

#include <csignal>
#include <grp.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace qvn::testing {

// The unprivileged user and group tests switch to as root ("nobody").
constexpr uid_t OtherUid = 65534;
constexpr gid_t OtherGid = 65534;

// Root can act as another user; elsewhere the test runs as that other user
// already only where it set nothing up that needs root.
inline bool canSwitchUser() { return ::geteuid() == 0; }

// The body's exit code, or nothing when it did not end within the time
// (the child is killed then) or died of a signal.
inline std::optional<int> runChildWithin(int ms, const std::function<int()>& body,
                                         bool asOtherUser = false)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        if (asOtherUser && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(OtherGid) != 0 || ::setuid(OtherUid) != 0))
            ::_exit(126);
        ::_exit(body());
    }
    int status = 0;
    for (int waited = 0; waited < ms; waited += 10) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        const timespec tick{0, 10 * 1000 * 1000};
        ::nanosleep(&tick, nullptr);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
}

}  // namespace qvn::testing
