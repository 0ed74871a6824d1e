/*
 * Drives the real program in a window on a virtual display by running xdotool commands. prepare()
 * has to come first, because it sets the folders and sound variables in this process's
 * environment, which launch() hands on to the program. launch() then finds the window and has
 * measure() store its place and scale; mouse() works from those stored numbers, so a test must
 * measure again once the window has moved or changed size. TearDown() ends the program before it
 * reads the session files or removes the folders.
 */
#include "tests/support/ProgramWindow.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/support/Reap.h"

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look after the deadline, so the condition is tested at least once even with zero
    // seconds.
    return condition();
}

std::string findWindow() {
    // --sync waits until a window appears, so `timeout` bounds it for a program that never opens
    // one.
    std::string id =
        capture("timeout 60 xdotool search --sync --onlyvisible --name '^Carombox$' | head -n 1");
    // With no output, find_last_not_of() gives npos, which plus one is 0, and the string stays
    // empty.
    id.erase(id.find_last_not_of('\n') + 1);
    return id;
}

void ProgramWindow::prepare(const std::string& prefix) {
    ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
    scratch_ = std::make_unique<ScratchFolder>(prefix);
    dir_ = scratch_->path();
    user_ = std::make_unique<UserFolders>(dir_);
    raw_ = dir_ / "audio.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw_.c_str(), 1);
}

void ProgramWindow::launch(std::vector<std::string> args, const fs::path& errors) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without a file the program shares the test's own stderr.
    if (!errors.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn() returns its error number instead of setting errno. The file actions are
    // released above, before this check can leave the function.
    ASSERT_EQ(spawned, 0);
    id_ = findWindow();
    ASSERT_FALSE(id_.empty());
    measure();
    // The scale is still 0 here if xdotool reported no size.
    ASSERT_GT(scale_, 0.0);
}

void ProgramWindow::measure() {
    std::istringstream geometry(capture("xdotool getwindowgeometry --shell " + id_));
    for (std::string line; std::getline(geometry, line);) {
        if (line.rfind("X=", 0) == 0)
            x_ = std::stoi(line.substr(2));
        if (line.rfind("Y=", 0) == 0)
            y_ = std::stoi(line.substr(2));
        if (line.rfind("WIDTH=", 0) == 0)
            width_ = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0)
            height_ = std::stoi(line.substr(7));
    }
    // A 1000 x 640 window allows 2.08 across and 2 down, so the scale is 2, the field 960 x 640,
    // left_ 20 and top_ 0.
    scale_ = std::min(width_ / 480.0, height_ / 320.0);
    left_ = (width_ - int(std::lround(480 * scale_))) / 2;
    top_ = (height_ - int(std::lround(320 * scale_))) / 2;
}

void ProgramWindow::TearDown() {
    // pid_ is -1 until a launch, and kill() with -1 would signal every process it may.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        if (reapWithin(pid_, status, 30) == Reaped::Killed) {
            ADD_FAILURE() << "the program did not end within 30 s of SIGTERM; killed";
        }
    }
    if (HasFailure()) {
        // What the program took from the test, as its session log wrote it (complete once it
        // ended), and where the test last saw the window: enough to tell a missed click from a
        // wrong picture.
        std::fprintf(stderr, "window at %d,%d %dx%d\n", x_, y_, width_, height_);
        std::error_code ec;
        // With `ec`, a data folder that was never made gives an empty loop instead of an
        // exception.
        for (const auto& entry : fs::recursive_directory_iterator(dir_ / "data", ec)) {
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path());
                std::fprintf(stderr, "%s:\n%s", entry.path().c_str(),
                             std::string(std::istreambuf_iterator<char>(in), {}).c_str());
            }
        }
    }
    // The earlier environment comes back before the folders it was pointed at are deleted.
    user_.reset();
    scratch_.reset();
}

void ProgramWindow::mouse(double x, double y, const std::string& action) {
    // With the window at 100,50, left_ 20, top_ 0 and scale 2, toy point (240, 160) becomes
    // display point 600,370.
    capture("xdotool mousemove " + std::to_string(int(x_ + left_ + x * scale_)) + " " +
            std::to_string(int(y_ + top_ + y * scale_)) + " " + action);
}

std::uintmax_t ProgramWindow::soundBytes() const {
    std::error_code ec;
    const auto n = fs::file_size(raw_, ec);
    // Until the sound file exists its size cannot be read, which counts as no sound yet.
    return ec ? 0 : n;
}

}  // namespace testing_support
