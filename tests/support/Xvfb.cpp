#include "tests/support/Xvfb.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "tests/support/Reap.h"

extern char** environ;

namespace testing_support {

Xvfb::Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    // Xvfb picks a free display itself and writes its number once it is
    // ready to take clients: a condition to wait on, not a time.
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args{"Xvfb", "-displayfd",  fd,          "-screen",
                                  "0",    "1280x800x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        close(fds[0]);
        close(fds[1]);
        return;
    }
    close(fds[1]);
    // A server that never gets ready leaves display() empty after half a
    // minute rather than holding the test up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string number;
    char c = 0;
    for (pollfd ready{fds[0], POLLIN, 0}; c != '\n';) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&ready, 1, int(left.count())) <= 0 ||
            read(fds[0], &c, 1) != 1) {
            number.clear();
            break;
        }
        if (c != '\n') {
            number += c;
        }
    }
    close(fds[0]);
    if (!number.empty()) {
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
    }
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        reapWithin(pid_, status, 10);
    }
}

}  // namespace testing_support
