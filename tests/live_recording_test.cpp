// Live play recorded in the window and written down as a session, with the
// real program on a virtual X display: R, a launch, R again gives a video a
// player opens, whose picture shows the building and whose sound holds the
// pluck; a session of pins, launches and a settings change, played again by
// the headless player, ends on the picture the window ended on; a videos
// folder that cannot be made leaves the toy playing. Every wait is on a
// condition, with a deadline.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Picture.h"
#include "tests/support/Process.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/Video.h"
#include "tests/support/WindowShot.h"

namespace {

namespace fs = std::filesystem;
using testing_support::capture;
using testing_support::probe;
using testing_support::psnr;
using testing_support::Shot;
using testing_support::slurp;

bool waitFor(const std::function<bool()>& condition, double seconds = 30.0) {
    return testing_support::waitFor(condition, seconds);
}

class LiveRecording : public testing_support::ProgramWindow {
  protected:
    void SetUp() override { prepare("carombox-live"); }
    void start(std::vector<std::string> args) {
        args.insert(args.begin(), CAROMBOX_BINARY);
        ASSERT_NO_FATAL_FAILURE(launch(std::move(args), dir_ / "stderr"));
    }
    std::string log() const { return slurp(dir_ / "stderr"); }
    void key(const std::string& name) { capture("xdotool key --window " + id_ + " " + name); }
    // R, until the log says the recording began.
    void startRecording() {
        key("r");
        ASSERT_TRUE(waitFor([&] { return log().find("Recording to ") != std::string::npos; }))
            << log();
    }
    // R again, until the log says the file is finished.
    void stopRecording() {
        key("r");
        ASSERT_TRUE(waitFor([&] { return log().find("Recorded ") != std::string::npos; })) << log();
    }
    // The file the log says the recording goes to; empty, failing the test,
    // when it names none.
    fs::path recordingTo() const {
        std::smatch m;
        const std::string text = log();
        EXPECT_TRUE(std::regex_search(text, m, std::regex("Recording to (\\S+) "))) << text;
        return m.size() > 1 ? fs::path(m[1].str()) : fs::path();
    }
    int white(double x0, double y0, double x1, double y1) const {
        return Shot(id_).whiteIn(int(x0 * scale_), int(y0 * scale_), int(x1 * scale_),
                                 int(y1 * scale_));
    }
    // The window's session file, once there is one.
    fs::path session() const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_ / "data/carombox/sessions", ec)) {
            return e.path();
        }
        return {};
    }
    int count(const std::string& text, const std::string& what) const {
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    }
    // Waits for the program to end by itself; its exit status.
    int ended() {
        int status = -1;
        if (!waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) {
            return -1;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

TEST_F(LiveRecording, RAndRAgainMakeAVideoOfThePlay) {
    start({"--seed", "4"});
    mouse(150, 160, "click 3");
    mouse(330, 160, "click 3");
    ASSERT_NO_FATAL_FAILURE(startRecording());
    // The mark shows in the window.
    EXPECT_TRUE(waitFor([&] { return white(26, 8, 66, 30) > 0; }));
    const std::uintmax_t before = soundBytes();
    mouse(240, 290, "click 1");
    // A second and a half of sound after the launch.
    ASSERT_TRUE(waitFor([&] { return soundBytes() > before + 36000 * 8; }));
    ASSERT_NO_FATAL_FAILURE(stopRecording());
    EXPECT_TRUE(waitFor([&] { return white(26, 8, 66, 30) == 0; }));

    // The log names the file, its frames and the dropped ones.
    std::smatch m;
    const std::string text = log();
    ASSERT_TRUE(std::regex_search(
        text, m,
        std::regex("Recorded (\\S+/carombox-\\d{8}-\\d{6}\\.mp4): (\\d+) frames, (\\d+) "
                   "dropped")))
        << text;
    const fs::path video = m[1].str();
    EXPECT_EQ(video.parent_path(), dir_ / "videos");
    const int frames = std::stoi(m[2].str());
    EXPECT_GT(frames, 10);

    auto v = probe(video, "v");
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["r_frame_rate"], "60/1");
    EXPECT_EQ(v["width"], std::to_string(int(480 * scale_) & ~1));
    EXPECT_EQ(v["nb_read_frames"], std::to_string(frames));
    auto a = probe(video, "a");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["sample_rate"], "24000");
    EXPECT_EQ(a["channels"], "2");

    // The first picture is the aim alone, the last holds the building in
    // flight: a patch of changed pixels, a building's size, not the screen.
    int w = 0, h = 0, w2 = 0, h2 = 0;
    const auto first = testing_support::decodedPicture(video, 0, dir_, w, h);
    const auto last = testing_support::decodedPicture(video, frames - 1, dir_, w2, h2);
    ASSERT_EQ(first.size(), std::size_t(w) * h * 4);
    ASSERT_EQ(last.size(), first.size());
    int changed = 0;
    for (std::size_t i = 0; i < first.size(); i += 4) {
        int most = 0;
        for (int c = 0; c < 3; ++c) {
            most = std::max(most, std::abs(int(first[i + c]) - int(last[i + c])));
        }
        changed += most > 60;
    }
    EXPECT_GT(changed, int(200 * scale_ * scale_));
    EXPECT_LT(changed, w * h / 8);
    // The mark was never recorded: nothing bright where it was shown.
    int bright = 0;
    for (int y = int(8 * scale_); y < int(30 * scale_); ++y) {
        for (int x = int(8 * scale_); x < int(66 * scale_); ++x) {
            const uint8_t* p = &first[(std::size_t(y) * w + x) * 4];
            bright += p[0] > 150 || p[1] > 150;
        }
    }
    EXPECT_EQ(bright, 0);

    // The sound holds the pluck, after a stretch of silence before the launch.
    const std::vector<float> sound = testing_support::decodedSound(video, dir_);
    float peak = 0.0f;
    for (float s : sound) {
        peak = std::max(peak, std::fabs(s));
    }
    EXPECT_GT(peak, 0.05f);
    EXPECT_GT(sound.size(), 2u * 24000);
    EXPECT_LT(std::fabs(sound.front()), 0.01f);
}

class RecordingSignal : public LiveRecording, public ::testing::WithParamInterface<int> {};

// SIGINT, SIGTERM or SIGHUP while recording ends the program cleanly with a
// finished file of every picture the log counts.
TEST_P(RecordingSignal, FinishesTheVideo) {
    start({"--seed", "4"});
    ASSERT_NO_FATAL_FAILURE(startRecording());
    const std::uintmax_t before = soundBytes();
    ASSERT_TRUE(waitFor([&] { return soundBytes() > before + 24000 * 8; }));
    kill(pid_, GetParam());
    EXPECT_EQ(ended(), 0);
    std::smatch m;
    const std::string text = log();
    ASSERT_TRUE(std::regex_search(text, m, std::regex("Recorded (\\S+): (\\d+) frames"))) << text;
    EXPECT_EQ(probe(m[1].str(), "v")["nb_read_frames"], m[2].str());
    EXPECT_EQ(probe(m[1].str(), "a")["codec_name"], "aac");
}

INSTANTIATE_TEST_SUITE_P(Signals, RecordingSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A process killed while recording leaves a file that plays up to its last
// finished two-second piece.
TEST_F(LiveRecording, AKilledRecordingStillPlays) {
    start({"--seed", "4"});
    ASSERT_NO_FATAL_FAILURE(startRecording());
    const fs::path video = recordingTo();
    ASSERT_FALSE(video.empty());
    // Pieces are written as they are finished: wait for the file to grow
    // past its header, then kill.
    ASSERT_TRUE(waitFor([&] {
        std::error_code ec;
        return fs::file_size(video, ec) > 4096 && !ec;
    }));
    kill(pid_, SIGKILL);
    EXPECT_EQ(ended(), 128 + SIGKILL);
    EXPECT_EQ(probe(video, "v")["codec_name"], "h264");
    EXPECT_GT(std::stoi("0" + probe(video, "v")["nb_read_frames"]), 0);
    EXPECT_EQ(probe(video, "a")["codec_name"], "aac");
}

// Pins, two launches, the building size changed on the settings page, then
// pause: the player, given the session, ends on the picture the window
// ended on (the pause's box aside), and not on one a few frames away.
TEST_F(LiveRecording, TheSessionPlaysAgainInThePlayer) {
    start({"--seed", "7"});
    ASSERT_EQ(scale_, 2.0);
    ASSERT_TRUE(waitFor([&] { return !session().empty(); }));
    const auto written = [&] { return slurp(session()); };
    EXPECT_NE(written().find("# seed 7\n"), std::string::npos) << written();

    mouse(150, 160, "click 3");
    mouse(330, 160, "click 3");
    mouse(240, 290, "click 1");
    ASSERT_TRUE(waitFor([&] { return count(written(), " up f1 ") == 1; })) << written();
    mouse(60, 200, "click 1");
    ASSERT_TRUE(waitFor([&] { return count(written(), " up f1 ") == 2; })) << written();

    // The settings: shown once their background fills the corner and the
    // picture holds still (the flip is over).
    key("s");
    const auto settingsShown = [&] {
        const Shot a(id_);
        return a.rgb(int(20 * scale_), int(300 * scale_)) == 0x21242b &&
               a.pixels() == Shot(id_).pixels();
    };
    ASSERT_TRUE(waitFor(settingsShown)) << written();
    mouse(120, 191, "mousedown 1");
    mouse(330, 191, "");
    mouse(330, 191, "mouseup 1");
    ASSERT_TRUE(waitFor([&] { return count(written(), " up f1 330 191") == 1; })) << written();
    key("s");
    ASSERT_TRUE(waitFor([&] { return count(written(), " up key") == 2; })) << written();
    ASSERT_TRUE(waitFor([&] { return Shot(id_).rgb(int(20 * scale_), int(300 * scale_)) == 0; }));
    key("p");
    ASSERT_TRUE(waitFor([&] { return written().find(" resign\n") != std::string::npos; }));
    // Paused, and the flip (if it was still turning) over: the picture holds.
    ASSERT_TRUE(waitFor([&] { return Shot(id_).pixels() == Shot(id_).pixels(); }));
    const Shot window(id_);
    key("Escape");
    EXPECT_EQ(ended(), 0);

    const std::string script = written();
    const auto at = script.find(" resign\n");
    const int resign = std::stoi(script.substr(script.rfind('\n', at) + 1));
    const fs::path out = dir_ / "replay";
    const auto r = testing_support::run(
        {CAROMBOX_BINARY, "--headless", "--script", session().string(), "--scale", "2", "--frames",
         std::to_string(resign + 120), "--snapshots",
         std::to_string(resign - 4) + "," + std::to_string(resign + 120), "--out", out.string()},
        dir_);
    ASSERT_EQ(r.status, 0) << r.err;

    // The window's picture as RGBA, top row first, as the PNG holds it.
    std::vector<uint8_t> shown(std::size_t(window.width) * window.height * 4);
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            const uint32_t c = window.rgb(x, y);
            uint8_t* p = &shown[(std::size_t(y) * window.width + x) * 4];
            p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = 255;
        }
    }
    char name[32];
    std::map<int, double> match;
    const int pauseBox[4] = {130 * 2, 136 * 2, 350 * 2, 184 * 2};
    for (int frame : {resign - 4, resign + 120}) {
        std::snprintf(name, sizeof name, "frame-%06d.png", frame);
        int w = 0, h = 0;
        const auto replayed = testing_support::picture(out / name, w, h);
        ASSERT_EQ(w, window.width);
        ASSERT_EQ(h, window.height);
        match[frame] = psnr(shown, replayed, w, pauseBox);
    }
    EXPECT_GT(match[resign + 120], 40.0) << script;
    EXPECT_GT(match[resign + 120], match[resign - 4] + 6.0) << script;
}

// Launches from one spot (the screen's 60, 290) toward the middle of two pins
// at (150, 160) and (330, 160): a building flies 9 points right and 6.5 up a
// frame. In a recording of the window at twice the field's size, each launch's
// picture time (of the picture showing the building its first step out, or
// where that picture would be, from the pace of the next ones) and its
// pluck's time in the sound, as a player shows them.
struct Launch {
    double picture = 0.0;  // seconds
    double offset = 0.0;   // pluck minus picture, seconds
};

constexpr double kLaunchX = 60, kLaunchY = 290, kStepX = 9, kStepY = -6.5;

std::vector<Launch> launchesIn(const fs::path& video, const fs::path& scratch) {
    // The patch around the launch spot, a pixel for three points.
    constexpr int kX = 20, kY = 200, kW = 40, kH = 40, kPoints = 3;
    const std::vector<double> times = testing_support::pictureTimes(video);
    const std::vector<uint8_t> patch = testing_support::decodedPatch(
        video, {2 * kX, 2 * kY, 2 * kPoints * kW, 2 * kPoints * kH}, kW, kH, scratch);
    const std::vector<float> sound = testing_support::decodedSound(video, scratch);
    // The centre of the bright pixels of each picture, and how many.
    const std::size_t frames = std::min(times.size(), patch.size() / (kW * kH));
    std::vector<double> cx(frames), cy(frames);
    std::vector<int> bright(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        double sx = 0, sy = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                if (patch[f * kW * kH + std::size_t(y) * kW + std::size_t(x)] > 60) {
                    sx += kX + kPoints * (x + 0.5), sy += kY + kPoints * (y + 0.5), ++bright[f];
                }
            }
        }
        cx[f] = bright[f] ? sx / bright[f] : 0, cy[f] = bright[f] ? sy / bright[f] : 0;
    }
    // How many steps of the flight a point is from the spot, and how far
    // off the flight's line.
    const double step = std::hypot(kStepX, kStepY);
    const auto along = [&](double x, double y) {
        return ((x - kLaunchX) * kStepX + (y - kLaunchY) * kStepY) / (step * step);
    };
    const auto aside = [&](double x, double y) {
        return std::fabs((x - kLaunchX) * kStepY - (y - kLaunchY) * kStepX) / step;
    };
    // Each pluck: a sample past a level no rattle reaches, well above all of
    // the 10 ms before it (a pluck starts the string at full strength, over
    // whatever still rings).
    std::vector<Launch> launches;
    std::size_t last = 0;
    for (std::size_t i = 240; i < sound.size() / 2; ++i) {
        const float level = std::fabs(sound[2 * i]);
        if (level < 0.25f || (last > 0 && i - last < 4800)) {
            continue;
        }
        float before = 0.0f;
        for (std::size_t j = i - 240; j < i; ++j) {
            before = std::max(before, std::fabs(sound[2 * j]));
        }
        if (before * 1.5f > level) {
            continue;
        }
        last = i;
        // Its building's flight in the pictures around it: where it was one
        // step out, from the times of the pictures that show it on its way
        // (a line through them, so pictures a busy machine dropped do not
        // matter).
        const double at = double(i) / 24000;
        double n = 0, sk = 0, st = 0, skk = 0, skt = 0;
        for (std::size_t f = 0; f < frames; ++f) {
            const double k = along(cx[f], cy[f]);
            if (std::fabs(times[f] - at) > 0.5 || bright[f] < 20 || k < 0.5 || k > 6.5 ||
                aside(cx[f], cy[f]) > 0.4 * step) {
                continue;
            }
            n += 1, sk += k, st += times[f], skk += k * k, skt += k * times[f];
        }
        if (n < 2) {
            continue;  // a rattle over a ringing string, no launch
        }
        const double slope = (n * skt - sk * st) / (n * skk - sk * sk);
        const double picture = (st - slope * sk) / n + slope;
        launches.push_back({picture, at - picture});
    }
    return launches;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 1e9 : v[v.size() / 2];
}

struct SyncCase {
    const char* name;
    std::vector<std::string> args;
    int buffer;    // frames of sound the card takes at a time
    int launches;  // one every three seconds
};

void PrintTo(const SyncCase& c, std::ostream* os) {
    *os << c.name;
}

class LiveLaunches : public LiveRecording {
  protected:
    // The budget down to two bounces, so that a building is gone long before
    // the next launch, then the two pins. The page and the field are told
    // apart above the corner where the muted mark shows.
    void prepareField() {
        ASSERT_TRUE(waitFor([&] { return !session().empty(); }));
        key("s");
        ASSERT_TRUE(waitFor([&] {
            const Shot a(id_);
            return a.rgb(int(20 * scale_), int(230 * scale_)) == 0x21242b &&
                   a.pixels() == Shot(id_).pixels();
        }));
        mouse(233, 111, "mousedown 1");
        mouse(20, 111, "");
        mouse(20, 111, "mouseup 1");
        ASSERT_TRUE(
            waitFor([&] { return slurp(session()).find(" up f1 20 111") != std::string::npos; }));
        key("s");
        // The field back, and the flip over: the picture holds still.
        ASSERT_TRUE(waitFor([&] {
            const Shot a(id_);
            return a.rgb(int(20 * scale_), int(230 * scale_)) == 0 &&
                   a.pixels() == Shot(id_).pixels();
        }));
        ASSERT_NO_FATAL_FAILURE(pin());
    }
    // The two pins, unless they are down already.
    void pin() {
        if (!aimShown()) {
            mouse(150, 160, "click 3");
            mouse(330, 160, "click 3");
        }
        ASSERT_TRUE(waitFor([&] { return aimShown(); }));
    }
    // The green aim line between the pins.
    bool aimShown() const {
        const Shot a(id_);
        for (int y = int(155 * scale_); y < int(165 * scale_); ++y) {
            if ((a.rgb(int(240 * scale_), y) >> 8 & 0xff) > 100) {
                return true;
            }
        }
        return false;
    }
    // Launches `n` buildings, one every `seconds` of sound the card took.
    void launch(int n, double seconds) {
        for (int i = 0; i < n; ++i) {
            const std::uintmax_t before = soundBytes();
            ASSERT_TRUE(waitFor(
                [&] { return soundBytes() > before + std::uintmax_t(seconds * 24000 * 8); }));
            mouse(kLaunchX, kLaunchY, "click 1");
        }
    }
    // The recording grows a piece at a time: waits for `n` more.
    void waitForPieces(const fs::path& file, int n) {
        for (int piece = 0; piece < n; ++piece) {
            std::error_code ec;
            const auto size = fs::file_size(file, ec);
            ASSERT_TRUE(waitFor([&] { return fs::file_size(file, ec) > size; }));
        }
    }
    fs::path recorded() {
        std::smatch m;
        const std::string text = log();
        EXPECT_TRUE(std::regex_search(text, m, std::regex("Recorded (\\S+): "))) << text;
        return m.size() > 1 ? fs::path(m[1].str()) : fs::path();
    }
};

class SoundInSync : public LiveLaunches, public ::testing::WithParamInterface<SyncCase> {};

// A minute of launches recorded with SDL's disk driver, whose clock runs
// about 2% slow: every pluck lands on its launch's picture, at the start as
// at the end. What is played sounds from the card's next buffer, so a pluck
// lands within half a buffer and half a frame of its picture (a buffer more
// should the card take one while the input is handled).
TEST_P(SoundInSync, ThePluckLandsOnItsLaunchPicture) {
    const SyncCase& c = GetParam();
    std::vector<std::string> args{"--seed", "4"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    start(args);
    ASSERT_NO_FATAL_FAILURE(prepareField());
    ASSERT_NO_FATAL_FAILURE(startRecording());
    EXPECT_NE(log().find("timed by the sound card's clock"), std::string::npos) << log();
    ASSERT_NO_FATAL_FAILURE(launch(c.launches, 3.0));
    const std::uintmax_t before = soundBytes();
    ASSERT_TRUE(waitFor([&] { return soundBytes() > before + 24000 * 8; }));
    ASSERT_NO_FATAL_FAILURE(stopRecording());

    const std::vector<Launch> launches = launchesIn(recorded(), dir_);
    // A busy machine drops pictures: a launch with too few of its flight is
    // left out, most are measured.
    ASSERT_GE(launches.size(), std::size_t(c.launches / 2));
    const double usual = c.buffer / 2.0 / 24000 + 1 / 120.0 + 0.002;
    const double most = usual + c.buffer / 24000.0;
    // A machine busy enough to stall the program between a launch's input
    // and its picture can put a launch out by a frame more; a few may, none
    // by anything near the drift of a wall clock (tenths of a second).
    std::vector<double> first, last;
    std::size_t beyond = 0;
    for (std::size_t i = 0; i < launches.size(); ++i) {
        EXPECT_LE(std::fabs(launches[i].offset), 0.1)
            << "launch " << i << " at " << launches[i].picture;
        beyond += std::fabs(launches[i].offset) > most;
        if (i < 5) {
            first.push_back(launches[i].offset);
        }
        if (i + 5 >= launches.size()) {
            last.push_back(launches[i].offset);
        }
    }
    EXPECT_LE(beyond, launches.size() / 5);
    EXPECT_LE(std::fabs(median(first)), usual);
    EXPECT_LE(std::fabs(median(last)), usual);
    std::printf("launch-to-pluck offsets (ms), %s:", c.name);
    for (const Launch& l : launches) {
        std::printf(" %.1f@%.0fs", l.offset * 1000, l.picture);
    }
    std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(Buffers, SoundInSync,
                         ::testing::Values(SyncCase{"DiskDriver", {}, 512, 20},
                                           SyncCase{"Buffer128", {"--buffer", "128"}, 128, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ten minutes of it, run by hand (--gtest_also_run_disabled_tests): the
// offsets it prints are the long measurement.
INSTANTIATE_TEST_SUITE_P(DISABLED_TenMinutes, SoundInSync,
                         ::testing::Values(SyncCase{"DiskDriver", {}, 512, 200},
                                           SyncCase{"Buffer128", {"--buffer", "128"}, 128, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

struct GapCase {
    const char* name;
    std::vector<std::string> args;
    const char* clock;  // as the log names it
    bool pause;         // P for the gap; else the process is stopped
    int buffer;
};

void PrintTo(const GapCase& c, std::ostream* os) {
    *os << c.name;
}

class SoundThroughGaps : public LiveLaunches, public ::testing::WithParamInterface<GapCase> {};

// A stopped process, or a pause while muted: the sound track keeps the
// picture track's length, silent where nothing sounded, and a launch after
// the gap still lands on its picture. The gap's length is the test's input;
// nothing waits on it.
TEST_P(SoundThroughGaps, TheTracksKeepTogether) {
    const GapCase& c = GetParam();
    std::vector<std::string> args{"--seed", "4"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    start(args);
    ASSERT_NO_FATAL_FAILURE(prepareField());
    ASSERT_NO_FATAL_FAILURE(startRecording());
    EXPECT_NE(log().find(c.clock), std::string::npos) << log();
    const fs::path file = recordingTo();
    ASSERT_FALSE(file.empty());
    mouse(kLaunchX, kLaunchY, "click 1");
    ASSERT_TRUE(waitFor([&] { return count(slurp(this->session()), " up f1 60 290") == 1; }));
    // The building gone and its pluck rung out before the gap: two more
    // pieces of the file, each of two seconds.
    ASSERT_NO_FATAL_FAILURE(waitForPieces(file, 2));
    if (c.pause) {
        key("p");
        ASSERT_TRUE(
            waitFor([&] { return slurp(this->session()).find(" resign\n") != std::string::npos; }));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        key("p");
        ASSERT_TRUE(waitFor(
            [&] { return slurp(this->session()).find(" activate\n") != std::string::npos; }));
        // A pause may have lifted the pins.
        ASSERT_TRUE(waitFor([&] { return Shot(id_).pixels() == Shot(id_).pixels(); }));
        ASSERT_NO_FATAL_FAILURE(pin());
    } else {
        kill(pid_, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        kill(pid_, SIGCONT);
    }
    mouse(kLaunchX, kLaunchY, "click 1");
    ASSERT_TRUE(waitFor([&] { return count(slurp(this->session()), " up f1 60 290") == 2; }));
    // Two more pieces hold the flight and the pluck.
    ASSERT_NO_FATAL_FAILURE(waitForPieces(file, 2));
    ASSERT_NO_FATAL_FAILURE(stopRecording());

    const fs::path video = recorded();
    const std::vector<double> times = testing_support::pictureTimes(video);
    const std::vector<float> sound = testing_support::decodedSound(video, dir_);
    ASSERT_FALSE(times.empty());
    // The sound ends with the pictures: within a buffer, an encoder's block
    // and the pictures a busy machine drops at the end, far less than the gap.
    EXPECT_NEAR(double(sound.size()) / 2 / 24000, times.back() + 1 / 60.0, 0.5);
    const std::vector<Launch> launches = launchesIn(video, dir_);
    std::string found;
    for (const Launch& l : launches) {
        found += " " + std::to_string(l.picture) + " s (" + std::to_string(l.offset) + ")";
    }
    ASSERT_EQ(launches.size(), 2u) << found;
    const double most = 1.5 * c.buffer / 24000 + 1 / 120.0 + 0.002;
    for (const Launch& l : launches) {
        EXPECT_LE(std::fabs(l.offset), most) << "launch at " << l.picture;
    }
    std::printf("%s: picture %.3f s, sound %.3f s, launch-to-pluck %.1f and %.1f ms\n", c.name,
                times.back() + 1 / 60.0, double(sound.size()) / 2 / 24000,
                launches[0].offset * 1000, launches[1].offset * 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundThroughGaps,
    ::testing::Values(
        GapCase{"StoppedWithSound", {}, "timed by the sound card's clock", false, 512},
        GapCase{"StoppedWhileMuted", {"--mute"}, "timed by the display's clock", false, 512},
        GapCase{"PausedWhileMuted", {"--mute"}, "timed by the display's clock", true, 512}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadFolderCase {
    const char* name;
    const char* videos;  // under the test's folder, where "file" is a file
};

void PrintTo(const BadFolderCase& c, std::ostream* os) {
    *os << c.name;
}

class BadVideosFolder : public LiveRecording,
                        public ::testing::WithParamInterface<BadFolderCase> {};

// A videos folder that cannot be made is named in the log, nothing is
// recorded, and the toy plays on to a clean end.
TEST_P(BadVideosFolder, LeavesTheToyPlaying) {
    std::ofstream(dir_ / "file") << "not a folder";
    setenv("XDG_VIDEOS_DIR", (dir_ / GetParam().videos).c_str(), 1);
    start({"--seed", "4"});
    key("r");
    ASSERT_TRUE(waitFor([&] { return log().find("Cannot record") != std::string::npos; })) << log();
    EXPECT_NE(log().find((dir_ / GetParam().videos).string()), std::string::npos) << log();
    EXPECT_EQ(white(26, 8, 66, 30), 0);
    mouse(150, 160, "click 3");
    mouse(330, 160, "click 3");
    mouse(240, 290, "click 1");
    ASSERT_TRUE(waitFor([&] { return log().find("touch number 2") != std::string::npos; }));
    key("Escape");
    EXPECT_EQ(ended(), 0) << log();
    EXPECT_EQ(log().find("Recorded"), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Cases, BadVideosFolder,
                         ::testing::Values(BadFolderCase{"IsAFile", "file"},
                                           BadFolderCase{"UnderAFile", "file/videos"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sessions folder under the test's own XDG_DATA_HOME, holding 201 older
// sessions: a run writes its own and leaves the newest 200 (two removed, the
// oldest); with --no-session it writes none and removes none.
struct SessionRunCase {
    const char* name;
    bool noSession;
    int oldKept;  // of the 201
    int written;  // new sessions
};

void PrintTo(const SessionRunCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionFolder : public LiveRecording, public ::testing::WithParamInterface<SessionRunCase> {};

TEST_P(SessionFolder, KeepsTheNewestSessions) {
    const fs::path folder = dir_ / "data/carombox/sessions";
    fs::create_directories(folder);
    const auto now = fs::file_time_type::clock::now();
    const auto old = [&](int i) {
        return folder / ("session-old-" + std::to_string(i) + ".script");
    };
    for (int i = 0; i < 201; ++i) {
        std::ofstream(old(i)) << "# seed 1\n";
        fs::last_write_time(old(i), now - std::chrono::hours(300 - i));
    }
    std::vector<std::string> args{"--seed", "3"};
    if (GetParam().noSession) {
        args.emplace_back("--no-session");
    }
    start(args);
    mouse(150, 160, "click 3");
    key("Escape");
    EXPECT_EQ(ended(), 0) << log();
    int kept = 0, written = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        (name.rfind("session-old-", 0) == 0 ? kept : written) += 1;
    }
    EXPECT_EQ(kept, GetParam().oldKept);
    EXPECT_EQ(written, GetParam().written);
    // The oldest go first.
    EXPECT_EQ(fs::exists(old(0)), GetParam().oldKept == 201);
    EXPECT_TRUE(fs::exists(old(2)));
}

INSTANTIATE_TEST_SUITE_P(Runs, SessionFolder,
                         ::testing::Values(SessionRunCase{"Written", false, 199, 1},
                                           SessionRunCase{"NoSession", true, 201, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
