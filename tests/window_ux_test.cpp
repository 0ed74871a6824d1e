// What a player meets at the window, with the real program on a virtual X
// display: the first screen's hint, pause, mute and volume as heard in the
// sound SDL's disk driver captures, a display that cannot be had, and no
// display at all. Every wait is on a condition, with a deadline.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/Sound.h"
#include "tests/support/UserFolders.h"
#include "tests/support/WindowShot.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::capture;
using testing_support::Shot;

bool waitFor(const std::function<bool()>& condition, double seconds = 20.0) {
    return testing_support::waitFor(condition, seconds);
}

struct Outcome {
    int status = -1;
    std::string err;
};

// Runs the program to its end with `env` added, stderr kept.
Outcome runProgram(const std::string& env, const std::string& args, double seconds = 60.0) {
    Outcome r;
    const testing_support::ScratchFolder scratch("carombox-ux-run");
    const fs::path err = scratch / "stderr";
    std::vector<std::string> argv{
        "/bin/sh", "-c", "exec env " + env + " " CAROMBOX_BINARY " " + args + " 2>" + err.string()};
    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    for (std::string& a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, cargv.data(), environ) != 0) {
        return r;
    }
    int status = 0;
    if (!waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        r.err = "still running after the deadline";
        return r;
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = testing_support::slurp(err);
    return r;
}

class WindowUx : public testing_support::ProgramWindow {
  protected:
    void SetUp() override { prepare("carombox-ux"); }
    void start(std::vector<std::string> args) {
        args.insert(args.begin(), CAROMBOX_BINARY);
        ASSERT_NO_FATAL_FAILURE(launch(std::move(args)));
        // The info button in the corner is the first picture's sign.
        ASSERT_TRUE(waitFor([&] { return white(446, 290, 470, 306) > 0; }));
    }

    void key(const std::string& name) { capture("xdotool key --window " + id_ + " " + name); }
    // Near-white pixels in a rectangle of screen points.
    int white(double x0, double y0, double x1, double y1) const {
        return Shot(id_).whiteIn(px(x0), py(y0), px(x1), py(y1));
    }
    // A screen point's pixel in the window.
    int px(double x) const { return left_ + int(x * scale_); }
    int py(double y) const { return top_ + int(y * scale_); }
    // The settings page's background in the screen's first and last columns,
    // where the field is black: while the page turns it is narrower than the
    // screen, so this holds only once the flip is over.
    bool settingsShown() const {
        const Shot shot(id_);
        const int last = left_ + int(std::lround(480 * scale_)) - 1;
        return shot.rgb(left_, py(300)) == 0x21242b && shot.rgb(last, py(300)) == 0x21242b;
    }
    // A ring of near-white around (x, y) at `radius` points: white pixels
    // near each of sixteen points on it.
    bool ringAround(double x, double y, double radius) const {
        const Shot shot(id_);
        for (int i = 0; i < 16; ++i) {
            const double a = i * M_PI / 8;
            const int cx = px(x + radius * std::cos(a)), cy = py(y + radius * std::sin(a));
            if (shot.whiteIn(cx - 2, cy - 2, cx + 3, cy + 3) == 0) {
                return false;
            }
        }
        return true;
    }
    // A sprite's colour (not black, not grey, not the green aim line) at (x, y).
    bool spriteAt(double x, double y) const {
        const uint32_t c = Shot(id_).rgb(px(x), py(y));
        return int(c >> 16) + int(c & 0xff) > 80;
    }
    // The hint's lines, the pause's box and the notice's box.
    int hint() const { return white(80, 22, 400, 90); }
    // The hint itself, told by its box's colour beside the lines: drawn only
    // over the field at rest, never over the settings page or during a flip,
    // whose white text lies in the same place.
    bool hintShown() const {
        const uint32_t c = Shot(id_).rgb(px(74), py(56));
        const auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
        return near(int(c >> 16), 0x12) && near(int(c >> 8 & 0xff), 0x12) &&
               near(int(c & 0xff), 0x1a) && hint() > 0;
    }
    // (inside, clear of the rings of pins at its sides).
    int pausedBox() const { return white(180, 138, 300, 182); }
    int noticeBox() const { return white(175, 264, 305, 294); }

    void aimAndLaunch() {
        mouse(150, 160, "click 3");
        mouse(330, 160, "click 3");
        mouse(240, 290, "click 1");
    }
    // The largest sample's size from byte `from` on.
    float peakAfter(std::uintmax_t from) const {
        float peak = 0.0f;
        for (float s : testing_support::rawSound(raw_, from)) {
            peak = std::max(peak, std::fabs(s));
        }
        return peak;
    }
    // A buffer of 512 stereo float frames, what the device may have taken
    // before a key changes the gain.
    static constexpr std::uintmax_t kBuffer = 512 * 2 * sizeof(float);
};

TEST_F(WindowUx, TheHintShowsUntilTheFirstLaunch) {
    start({"--seed", "4"});
    EXPECT_GT(hint(), 50);
    // Aiming alone leaves it; the launch takes it away for good.
    mouse(150, 160, "click 3");
    mouse(330, 160, "click 3");
    ASSERT_TRUE(waitFor([&] { return soundBytes() > 0; }));
    EXPECT_GT(hint(), 50);
    mouse(240, 290, "click 1");
    EXPECT_TRUE(waitFor([&] { return peakAfter(0) > 0.01f; }));
    EXPECT_TRUE(waitFor([&] { return hint() == 0; }));
}

TEST_F(WindowUx, TheWindowCarriesTheSpriteIcon) {
    start({"--seed", "4"});
    // The property starts with the icon's width and height.
    const std::string icon =
        capture("xprop -id " + id_ + " -len 16 -f _NET_WM_ICON 32c _NET_WM_ICON");
    EXPECT_NE(icon.find("= 256, 256"), std::string::npos) << icon;
}

TEST_F(WindowUx, PauseFreezesThePictureWhileTheSoundGoesOn) {
    start({"--seed", "4"});
    aimAndLaunch();
    ASSERT_TRUE(waitFor([&] { return hint() == 0; }));
    // The spinning building changes the picture every frame.
    ASSERT_TRUE(waitFor([&] { return Shot(id_).pixels() != Shot(id_).pixels(); }));

    key("p");
    ASSERT_TRUE(waitFor([&] { return pausedBox() > 20; }));
    const std::string frozen = Shot(id_).pixels();
    const std::uintmax_t at = soundBytes();
    ASSERT_TRUE(waitFor([&] { return soundBytes() > at + 8 * kBuffer; }));
    EXPECT_EQ(Shot(id_).pixels(), frozen);

    key("space");
    ASSERT_TRUE(waitFor([&] { return pausedBox() == 0; }));
    EXPECT_TRUE(waitFor([&] { return Shot(id_).pixels() != frozen; }));
}

TEST_F(WindowUx, MuteAndVolumeAreHeardInTheSound) {
    start({"--seed", "4"});
    // Nine steps down before any sound: the first launch is heard at 10%
    // (a pluck alone peaks well above 0.2 at full volume).
    key("Down Down Down Down Down Down Down Down Down");
    ASSERT_TRUE(waitFor([&] { return noticeBox() > 0; }));
    aimAndLaunch();
    ASSERT_TRUE(waitFor([&] { return peakAfter(0) > 0.0f; }));
    EXPECT_LT(peakAfter(0), 0.12f);
    // The notice goes by itself.
    ASSERT_TRUE(waitFor([&] { return noticeBox() == 0; }));

    // Muted, nothing but silence reaches the device, even from a launch.
    key("m");
    ASSERT_TRUE(waitFor([&] { return noticeBox() > 0; }));
    std::uintmax_t from = soundBytes() + 2 * kBuffer;
    mouse(240, 290, "click 1");
    ASSERT_TRUE(waitFor([&] { return soundBytes() > from + 16 * kBuffer; }));
    EXPECT_EQ(peakAfter(from), 0.0f);

    // Unmuted, a launch is heard again.
    key("m");
    from = soundBytes();
    mouse(240, 290, "click 1");
    EXPECT_TRUE(waitFor([&] { return peakAfter(from) > 0.0f; }));
}

TEST_F(WindowUx, StartedMutedOpensNoDeviceUntilUnmuted) {
    start({"--seed", "4", "--mute"});
    aimAndLaunch();
    ASSERT_TRUE(waitFor([&] { return hint() == 0; }));
    EXPECT_FALSE(fs::exists(raw_));
    key("m");
    ASSERT_TRUE(waitFor([&] { return soundBytes() > 0; }));
    mouse(240, 290, "click 1");
    EXPECT_TRUE(waitFor([&] { return peakAfter(0) > 0.01f; }));
}

TEST(WindowWithoutSoundDevice, NamesMuteWhichThenRunsWithoutOne) {
    testing_support::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    // The session goes to a folder of the test's own.
    const testing_support::ScratchFolder scratch("carombox-nodevice");
    const testing_support::UserFolders user(scratch);
    const Outcome failed = runProgram("SDL_AUDIODRIVER=nosuchdriver", "");
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_NE(failed.err.find("--mute"), std::string::npos) << failed.err;

    // With --mute it opens the window and plays on until Escape.
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    pid_t pid = -1;
    std::vector<std::string> args{CAROMBOX_BINARY, "--mute"};
    std::vector<char*> argv{args[0].data(), args[1].data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    const std::string id = testing_support::findWindow();
    EXPECT_FALSE(id.empty());
    capture("xdotool key --window " + id + " m Escape");
    int status = 0;
    EXPECT_TRUE(waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    unsetenv("SDL_AUDIODRIVER");
}

TEST(WindowDisplay, UnreachableDisplayFailsNamingIt) {
    const Outcome r = runProgram("DISPLAY=:4093 WAYLAND_DISPLAY= SDL_AUDIODRIVER=dummy", "", 10.0);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(":4093"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
}

// Pinned fingers are ringed over the picture; a pause keeps the rings, and
// once resumed the pins are down again: a left click launches toward them.
TEST_F(WindowUx, PinsAreRingedAndKeptThroughAPause) {
    start({"--seed", "4"});
    mouse(100, 230, "click 3");
    mouse(380, 230, "click 3");
    EXPECT_TRUE(waitFor([&] { return ringAround(100, 230, 20) && ringAround(380, 230, 20); }));
    EXPECT_TRUE(spriteAt(100, 230));
    EXPECT_FALSE(ringAround(240, 230, 20));

    key("p");
    ASSERT_TRUE(waitFor([&] { return pausedBox() > 0; }));
    EXPECT_TRUE(ringAround(100, 230, 20));
    EXPECT_TRUE(ringAround(380, 230, 20));
    key("p");
    ASSERT_TRUE(waitFor([&] { return pausedBox() == 0; }));

    mouse(240, 290, "click 1");
    ASSERT_TRUE(waitFor([&] { return hint() == 0; })) << "no launch after the pause";
    // The flying building changes the picture; the pins' markers stay.
    ASSERT_TRUE(waitFor([&] { return Shot(id_).pixels() != Shot(id_).pixels(); }));
    EXPECT_TRUE(spriteAt(100, 230));
    EXPECT_TRUE(spriteAt(380, 230));
    EXPECT_TRUE(ringAround(100, 230, 20));
}

// Muted, a mark stays in the corner; in a window that is not 3:2 the
// margins are grey, not the field's black.
TEST_F(WindowUx, MutedShowsAMarkAndTheMarginsShowTheFieldsEdge) {
    start({"--seed", "4", "--mute"});
    EXPECT_TRUE(waitFor([&] { return white(14, 294, 70, 308) > 0; }));
    key("m");
    EXPECT_TRUE(waitFor([&] { return white(14, 294, 70, 308) == 0; }));

    capture("xdotool windowsize " + id_ + " 1000 500");
    ASSERT_TRUE(waitFor([&] {
        measure();
        return width_ == 1000 && height_ == 500;
    }));
    EXPECT_GT(left_, 100);
    EXPECT_TRUE(waitFor([&] {
        const Shot shot(id_);
        return shot.rgb(20, 250) == 0x29292e && shot.rgb(left_ + 10, 250) == 0;
    }));
}

// Full screen on and off twice, on a display with no window manager: each
// time the picture fills the window and a click lands where it shows.
TEST_F(WindowUx, FullScreenOnAndOffKeepsThePictureAndTheClicksTogether) {
    start({"--seed", "4"});
    const int x = x_, y = y_, width = width_, height = height_;
    for (int round = 0; round < 2; ++round) {
        for (const bool full : {true, false}) {
            key("F11");
            // The window is resized and moved in two steps: clicks are aimed
            // only once both are done.
            ASSERT_TRUE(waitFor([&] {
                measure();
                return full ? x_ == 0 && y_ == 0 && width_ == 1280 && height_ == 800
                            : x_ == x && y_ == y && width_ == width && height_ == height;
            })) << "round "
                << round << (full ? ", full" : ", windowed");
            // The info button where the field's corner is, and a click on it
            // opens the settings.
            EXPECT_TRUE(waitFor([&] { return white(446, 290, 470, 306) > 0; }));
            mouse(458, 298, "click 1");
            EXPECT_TRUE(waitFor([&] { return settingsShown(); }));
            // The hint shows once the field is back and the flip over; keys
            // and clicks sent before that would be dropped.
            key("s");
            EXPECT_TRUE(waitFor([&] { return hintShown(); }));
        }
    }
}

// Without a display the program plays headless and its first line says so,
// with the player's options too; asked for --headless, it says nothing.
struct NoDisplayCase {
    const char* name;
    const char* args;
    const char* says;  // in the first line; nullptr: no line about the display
    friend void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.name; }
};

class WithoutADisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(WithoutADisplay, SaysItPlaysHeadlessAndWhereItsFilesGo) {
    const testing_support::ScratchFolder dir("carombox-nodisplay");
    std::ofstream(dir / "tap.script") << "10 down B 100 100\n12 up B 100 100\n";
    const Outcome r =
        runProgram("-u DISPLAY -u WAYLAND_DISPLAY -C " + dir.string(), GetParam().args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string first = r.err.substr(0, r.err.find('\n'));
    if (GetParam().says) {
        EXPECT_NE(first.find("no display"), std::string::npos) << r.err;
        EXPECT_NE(first.find(GetParam().says), std::string::npos) << r.err;
        EXPECT_NE(first.find("carombox-out"), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err.find("no display"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::exists(dir / "carombox-out" / "audio.wav"));
}

INSTANTIATE_TEST_SUITE_P(
    Options, WithoutADisplay,
    ::testing::Values(NoDisplayCase{"None", "", "the demo headless"},
                      NoDisplayCase{"Frames", "--frames 30", "the demo headless"},
                      NoDisplayCase{"Script", "--script tap.script --frames 30",
                                    "the script 'tap.script' headless"},
                      NoDisplayCase{"AskedHeadless", "--headless --frames 30", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
