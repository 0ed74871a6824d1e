// The real program in a window on the test's own virtual X display, driven
// with xdotool, its sound captured by SDL's disk driver: what the two window
// end-to-end test files share.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/UserFolders.h"
#include "tests/support/Xvfb.h"

namespace testing_support {

//! Polls `condition` until it holds or `seconds` pass; its last value.
bool waitFor(const std::function<bool()>& condition, double seconds);

//! The id of the program's visible window, once there is one; empty if
//! xdotool finds none.
std::string findWindow();

class ProgramWindow : public ::testing::Test {
  protected:
    //! Checks the display and sends the sound to dir_/audio.raw, dir_ being
    //! a scratch folder (Files.h) named from `prefix`; the user's folders are
    //! scratch ones in it (UserFolders.h): videos go to dir_/videos and
    //! sessions under dir_/data.
    void prepare(const std::string& prefix);
    //! Starts `args` (the program first) and finds its window's place and
    //! scale; with `errors`, its stderr goes to that file.
    void launch(std::vector<std::string> args, const std::filesystem::path& errors = {});
    //! Reads the window's place and size again, and where the program puts
    //! the field in it: at the largest scale that fits, centred.
    void measure();
    void TearDown() override;

    //! xdotool at a screen point of the toy (480 x 320, origin top left).
    void mouse(double x, double y, const std::string& action);
    //! How much sound the device has taken so far.
    std::uintmax_t soundBytes() const;

    Xvfb xvfb_;
    std::unique_ptr<ScratchFolder> scratch_;
    std::unique_ptr<UserFolders> user_;
    std::filesystem::path dir_, raw_;
    pid_t pid_ = -1;
    std::string id_;
    int x_ = 0, y_ = 0;           // the window on the display
    int left_ = 0, top_ = 0;      // the field in the window, in pixels
    int width_ = 0, height_ = 0;  // the window's size
    double scale_ = 0.0;
};

}  // namespace testing_support
