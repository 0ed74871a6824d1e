// Waiting for a child process with a deadline, so that a program that hangs
// fails its test instead of holding up the whole suite.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace testing_support {

enum class Reaped {
    Ended,    //!< the child ended by itself; `status` says how
    Killed,   //!< it was still running at the deadline and was killed
    NoChild,  //!< there was no such child to wait for
};

//! Waits up to `seconds` for the child `pid` to end and puts its wait status
//! in `status`. Past the deadline the child is killed (SIGKILL) and reaped.
inline Reaped reapWithin(pid_t pid, int& status, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return Reaped::Ended;
        }
        if (r < 0 && errno != EINTR) {
            return Reaped::NoChild;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return Reaped::Killed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace testing_support
