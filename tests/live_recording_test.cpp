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

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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
    key("r");
    ASSERT_TRUE(waitFor([&] { return log().find("Recording to ") != std::string::npos; })) << log();
    // The mark shows in the window.
    EXPECT_TRUE(waitFor([&] { return white(26, 8, 66, 30) > 0; }));
    const std::uintmax_t before = soundBytes();
    mouse(240, 290, "click 1");
    // A second and a half of sound after the launch.
    ASSERT_TRUE(waitFor([&] { return soundBytes() > before + 36000 * 8; }));
    key("r");
    ASSERT_TRUE(waitFor([&] { return log().find("Recorded ") != std::string::npos; })) << log();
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
    key("r");
    ASSERT_TRUE(waitFor([&] { return log().find("Recording to ") != std::string::npos; }));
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
    key("r");
    ASSERT_TRUE(waitFor([&] { return log().find("Recording to ") != std::string::npos; }));
    const std::string started = log();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(started, m, std::regex("Recording to (\\S+) "))) << started;
    const fs::path video = m[1].str();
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

}  // namespace
