// The real program, run headless on small scripts: what its pictures show,
// what its sound holds, that a seed repeats a run byte for byte, how it
// refuses bad input, and that signals, crashes and failing writes never lose
// a recording nor pass for success.
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Picture.h"
#include "tests/support/Process.h"
#include "tests/support/Sound.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Outcome;
using testing_support::picture;
using testing_support::slurp;
using testing_support::sound;
using testing_support::waitForSize;

class Player : public ::testing::Test {
  protected:
    fs::path script(const std::string& name, const std::string& text) {
        fs::path p = dir_ / name;
        std::ofstream(p) << text;
        return p;
    }

    // Starts the program with stdout and stderr to files; `limitFileSize`
    // (bytes, 0 for none) caps every file it writes, as a full disk would.
    pid_t start(std::vector<std::string> args, rlim_t limitFileSize = 0) {
        args.insert(args.begin(), CAROMBOX_BINARY);
        return testing_support::start(std::move(args), dir_, limitFileSize);
    }
    // The outcome of a started program; a signal's status is 128 + its number.
    Outcome wait(pid_t pid) { return testing_support::wait(pid, dir_); }
    Outcome run(std::vector<std::string> args, rlim_t limitFileSize = 0) {
        return wait(start(std::move(args), limitFileSize));
    }

    const testing_support::ScratchFolder dir_{"carombox-e2e"};
};

// Aim at the middle of the screen, then throw one building straight up from
// near the bottom edge: it flies 7 points a frame.
const char* const kOneLaunch =
    "1 down L 100 160\n"
    "3 down R 380 160\n"
    "5 down B 240 300\n"
    "10 up B 240 300\n";

bool drawnNear(const std::vector<uint8_t>& rgba, int w, int x, int y) {
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            const uint8_t* p = &rgba[(std::size_t(y + dy) * w + (x + dx)) * 4];
            if (p[0] + p[1] + p[2] > 60) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(Player, PictureShowsTheBuildingWhereItFlies) {
    const Outcome r =
        run({"--headless", "--script", script("one.script", kOneLaunch).string(), "--frames", "14",
             "--snapshots", "9,14", "--out", (dir_ / "out").string(), "--seed", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find((dir_ / "out").string()), std::string::npos) << r.out;

    int w = 0, h = 0;
    const auto before = picture(dir_ / "out" / "frame-000009.png", w, h);
    ASSERT_EQ(w, 480);
    ASSERT_EQ(h, 320);
    const auto after = picture(dir_ / "out" / "frame-000014.png", w, h);
    // Launched from screen y 300 before frame 10; five frames of 7 points.
    EXPECT_FALSE(drawnNear(before, w, 240, 265));
    EXPECT_TRUE(drawnNear(after, w, 240, 265));
    // The aiming fingers' markers, and the info button in its corner.
    EXPECT_TRUE(drawnNear(after, w, 100, 160));
    EXPECT_TRUE(drawnNear(after, w, 380, 160));
    EXPECT_TRUE(drawnNear(after, w, 458, 298));
    EXPECT_FALSE(fs::exists(dir_ / "out" / "frame-000010.png"));
}

TEST_F(Player, SoundIsSilentUntilTheFirstLaunchThenRings) {
    const Outcome r = run({"--headless", "--script", script("one.script", kOneLaunch).string(),
                           "--frames", "60", "--out", (dir_ / "out").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    SF_INFO info;
    const std::vector<float> s = sound(dir_ / "out" / "audio.wav", info);
    ASSERT_EQ(info.channels, 2);
    ASSERT_EQ(info.samplerate, 24000);
    EXPECT_GE(info.frames, 60 * 400);

    // The launch comes before frame 10, 9 display frames of 400 audio frames
    // in; the pluck sounds from the next 512-frame buffer on.
    const std::size_t launch = 9 * 400;
    for (std::size_t i = 0; i < 2 * launch; ++i) {
        ASSERT_EQ(s[i], 0.0f) << "sample " << i;
    }
    float peak = 0;
    for (std::size_t i = 2 * launch; i < 2 * (launch + 4800); ++i) {
        peak = std::max(peak, std::fabs(s[i]));
    }
    EXPECT_GT(peak, 0.05f);
}

TEST_F(Player, SameSeedWritesTheSameFiles) {
    const std::string demo = script("one.script", kOneLaunch).string();
    for (const char* out : {"a", "b"}) {
        const Outcome r = run({"--headless", "--script", demo, "--frames", "40", "--snapshots",
                               "all", "--out", (dir_ / out).string(), "--seed", "11"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    for (const std::string name :
         {"audio.wav", "frame-000001.png", "frame-000020.png", "frame-000040.png"}) {
        EXPECT_EQ(slurp(dir_ / "a" / name), slurp(dir_ / "b" / name)) << name;
    }
}

TEST_F(Player, ResignStopsTheLoopWhileTheDisplayCountsOn) {
    const std::string text = std::string(kOneLaunch) + "12 resign\n30 activate\n";
    const Outcome r =
        run({"--headless", "--script", script("pause.script", text).string(), "--frames", "32",
             "--snapshots", "15,28", "--out", (dir_ / "out").string(), "--seed", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir_ / "out" / "frame-000015.png"), slurp(dir_ / "out" / "frame-000028.png"));
}

struct BadCase {
    const char* name;
    const char* script;  // nullptr: no script file
    std::vector<std::string> args;
    const char* says;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadInput : public Player, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInput, StopsBeforeAnythingRunsWithStatusTwo) {
    const BadCase& c = GetParam();
    std::vector<std::string> args{"--headless", "--out", (dir_ / "out").string()};
    if (c.script) {
        args.push_back("--script");
        args.push_back(script("bad.script", c.script).string());
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "audio.wav"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadCase{"UnknownWord", "1 down a 1 1\n2 wiggle a 1 1\n", {}, "bad.script:2:"},
        BadCase{"BadNumber", "1 down a 1x 1\n", {}, "bad.script:1:"},
        BadCase{"FramesBackwards", "5 down a 1 1\n4 up a 1 1\n", {}, "bad.script:2:"},
        BadCase{"DownTwice", "1 down a 1 1\n2 down a 2 2\n", {}, "bad.script:2:"},
        BadCase{"MoveNotDown", "1 move a 1 1\n", {}, "bad.script:1:"},
        BadCase{"Unreadable", nullptr, {"--script", "/nonexistent/x.script"}, "x.script"},
        BadCase{"UnknownOption", nullptr, {"--fast"}, "--help"},
        BadCase{"ZeroFrames", nullptr, {"--frames", "0"}, "--frames"},
        BadCase{"FromBeyondTheEnd",
                nullptr,
                {"--frames", "100", "--from", "101"},
                "--from: frame 101 is beyond the last frame, 100"},
        BadCase{"FromBeyondTheDefaultEnd",
                "1 down a 1 1\n",
                {"--from", "242"},
                "beyond the last frame, 241"},
        BadCase{"FromAfterTo", nullptr, {"--from", "2.0", "--to", "0:01"}, "after --to"},
        BadCase{"ToPastFrames", nullptr, {"--frames", "50", "--to", "51"}, "--to"},
        BadCase{"MalformedFrom", nullptr, {"--from", "1:2"}, "'1:2'"},
        BadCase{"MalformedTo", nullptr, {"--to", "ten"}, "'ten'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Player, BrokenInterfaceFileStopsTheProgramBeforeAnythingIsShown) {
    // A copy of the resources whose settings file names an action that the
    // settings controller does not have.
    const fs::path resources = dir_ / "Resources";
    fs::copy(CAROMBOX_RESOURCES, resources);
    std::string flip = slurp(resources / "FlipViewController.json");
    flip.replace(flip.find("returnToMain:"), 13, "returnToMian:");
    std::ofstream(resources / "FlipViewController.json") << flip;
    setenv("CAROMBOX_RESOURCES", resources.c_str(), 1);
    const Outcome r = run({"--headless", "--frames", "5", "--out", (dir_ / "out").string()});
    unsetenv("CAROMBOX_RESOURCES");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("FlipViewController.json"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("returnToMian:"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "frame-000005.png"));
}

TEST_F(Player, KioskWithoutADrmDeviceStopsNamingIt) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().rfind("card", 0) == 0) {
            GTEST_SKIP() << entry.path() << " is there: --kiosk would take the screen";
        }
    }
    const Outcome r = run({"--kiosk", "--mute"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--kiosk: no DRM display device (/dev/dri/card*)"), std::string::npos)
        << r.err;
}

TEST_F(Player, HelpExplainsTheOptionsAndTheScript) {
    const Outcome r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"--headless", "--script", "--frames", "--out", "--snapshots", "--seed",
                             "down", "resign"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

}  // namespace

namespace {

// Sound: 24000 frames a second, two float samples a frame, pulled in buffers
// of 512 frames, 400 frames a display frame.
constexpr std::uintmax_t kFrameBytes = 8;
constexpr std::uintmax_t kSecond = 24000;

// Audio frames written for `played` display frames.
std::uintmax_t audioFramesFor(long played) {
    return (std::uintmax_t(played) * 400 + 511) / 512 * 512;
}

// The first number before " of " in a summary such as "17 of 100000 frames".
long playedIn(const std::string& out) {
    const auto of = out.find(" of ");
    const auto start = out.rfind(' ', of - 1);
    return of == std::string::npos ? -1 : std::stol(out.substr(start + 1, of - start - 1));
}

class StopSignal : public Player, public ::testing::WithParamInterface<int> {};

// A long run ended by a signal: the recording holds everything played up to
// it, the summary says how much that was, and the program ends as that signal
// ends it.
TEST_P(StopSignal, FinishesTheRecordingThenEndsByTheSignal) {
    const int signal = GetParam();
    const fs::path wav = dir_ / "out" / "audio.wav";
    const pid_t pid =
        start({"--headless", "--frames", "1000000", "--out", (dir_ / "out").string()});
    if (!waitForSize(wav, 2 * kSecond * kFrameBytes)) {
        kill(pid, SIGKILL);
        FAIL() << "no sound written: " << wait(pid).err;
    }
    const std::uintmax_t before = fs::file_size(wav);
    ASSERT_EQ(kill(pid, signal), 0);
    const Outcome r = wait(pid);
    EXPECT_EQ(r.status, 128 + signal) << r.err;

    SF_INFO info;
    sound(wav, info);
    EXPECT_GE(std::uintmax_t(info.frames) * kFrameBytes, before - 100);
    // Every byte in the file but the header's is counted in the header.
    EXPECT_LT(fs::file_size(wav) - std::uintmax_t(info.frames) * kFrameBytes, 4096u);
    EXPECT_NE(r.out.find("frames played (stopped by SIG"), std::string::npos) << r.out;
    const long played = playedIn(r.out);
    EXPECT_EQ(audioFramesFor(played), std::uintmax_t(info.frames)) << r.out;
    EXPECT_NE(r.out.find("of 1000000 frames played"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A run killed outright (a crash does the same) keeps all of its sound but
// the last second or so: the header is brought up to date as the file grows.
TEST_F(Player, KilledRunKeepsAllButAboutTheLastSecond) {
    const fs::path wav = dir_ / "out" / "audio.wav";
    const pid_t pid =
        start({"--headless", "--frames", "1000000", "--out", (dir_ / "out").string()});
    if (!waitForSize(wav, 3 * kSecond * kFrameBytes)) {
        kill(pid, SIGKILL);
        FAIL() << "no sound written: " << wait(pid).err;
    }
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    wait(pid);

    SF_INFO info;
    sound(wav, info);
    const std::uintmax_t inFile = fs::file_size(wav) / kFrameBytes;
    EXPECT_GE(std::uintmax_t(info.frames), 2 * kSecond);
    EXPECT_LE(inFile - std::uintmax_t(info.frames), kSecond + 512 + 100);
}

struct StartFailure {
    const char* name;
    bool brokenInterface;  // else a script with a bad line
    int status;
};

void PrintTo(const StartFailure& c, std::ostream* os) {
    *os << c.name;
}

class FailedStart : public Player, public ::testing::WithParamInterface<StartFailure> {};

// A run that fails before it plays anything leaves the recording and the
// pictures of an earlier run in the same folder as they were.
TEST_P(FailedStart, LeavesTheEarlierRecordingAlone) {
    const StartFailure& c = GetParam();
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    std::ofstream(out / "audio.wav") << "an earlier recording";
    std::ofstream(out / "frame-000005.png") << "an earlier picture";

    std::vector<std::string> args{"--headless", "--frames", "5", "--out", out.string()};
    if (c.brokenInterface) {
        const fs::path resources = dir_ / "Resources";
        fs::copy(CAROMBOX_RESOURCES, resources);
        std::ofstream(resources / "FlipViewController.json") << "{";
        setenv("CAROMBOX_RESOURCES", resources.c_str(), 1);
    } else {
        args.push_back("--script");
        args.push_back(script("bad.script", "1 wiggle a 1 1\n").string());
    }
    const Outcome r = run(args);
    unsetenv("CAROMBOX_RESOURCES");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(slurp(out / "audio.wav"), "an earlier recording");
    EXPECT_EQ(slurp(out / "frame-000005.png"), "an earlier picture");
    EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedStart,
                         ::testing::Values(StartFailure{"BrokenInterfaceFile", true, 1},
                                           StartFailure{"BadScript", false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WriteFailure {
    const char* name;
    const char* fullFile;  // made a link to /dev/full, or nullptr
    const char* outUnder;  // --out is made under this regular file, or nullptr
    rlim_t fileSizeLimit;  // 0 for none
    const char* names;     // the file the error names
    const char* reason;
    const char* summary;     // what the summary says
    const char* notClaimed;  // what the summary must not claim
};

void PrintTo(const WriteFailure& c, std::ostream* os) {
    *os << c.name;
}

class FailedWrite : public Player, public ::testing::WithParamInterface<WriteFailure> {};

// Output that cannot be written: the error names the file and the system's
// reason, the summary claims only what was written, and the status is 1.
TEST_P(FailedWrite, NamesTheFileAndTheReasonAndFails) {
    const WriteFailure& c = GetParam();
    fs::path out = dir_ / "out";
    fs::create_directories(out);
    if (c.fullFile) {
        fs::create_symlink("/dev/full", out / c.fullFile);
    }
    if (c.outUnder) {
        std::ofstream(dir_ / c.outUnder) << "a file";
        out = dir_ / c.outUnder / "out";
    }
    const Outcome r = run({"--headless", "--script", script("one.script", kOneLaunch).string(),
                           "--frames", "200", "--snapshots", "3,200", "--out", out.string()},
                          c.fileSizeLimit);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(c.notClaimed), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedWrite,
    ::testing::Values(WriteFailure{"SoundOnFullDisk", "audio.wav", nullptr, 0, "audio.wav",
                                   "No space left on device",
                                   "0 of 200 frames played; nothing written", "audio.wav written"},
                      WriteFailure{"PictureOnFullDisk", "frame-000003.png", nullptr, 0,
                                   "frame-000003.png", "No space left on device",
                                   "3 of 200 frames played; 0 pictures and audio.wav", "1 picture"},
                      WriteFailure{"SoundPastFileSizeLimit", nullptr, nullptr, 64 * 1024,
                                   "audio.wav", "File too large",
                                   "1 picture written and audio.wav left incomplete",
                                   "audio.wav written"},
                      WriteFailure{"OutUnderARegularFile", nullptr, "file", 0, "file/out",
                                   "Not a directory", "0 of 200 frames played; nothing written",
                                   "written to"}),
    [](const auto& info) { return std::string(info.param.name); });

// What survives a write that fails mid-run: the sound up to it, finished.
TEST_F(Player, SoundWrittenBeforeAFailureIsKept) {
    const Outcome r =
        run({"--headless", "--frames", "200", "--out", (dir_ / "out").string()}, 64 * 1024);
    ASSERT_EQ(r.status, 1);
    SF_INFO info;
    const auto samples = sound(dir_ / "out" / "audio.wav", info);
    EXPECT_GE(info.frames, 7 * 512);
    EXPECT_EQ(info.channels, 2);
    EXPECT_NE(r.out.find("audio.wav left incomplete"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// A script's "# seed N" line seeds the run as --seed N does, and --seed wins
// over it: the launched building's picture tells the seeds apart.
TEST_F(Player, SeedLineSeedsTheRunUnlessSeedIsGiven) {
    const std::string plain = script("plain.script", kOneLaunch).string();
    const std::string seeded =
        script("seeded.script", std::string("# seed 11\n") + kOneLaunch).string();
    const std::vector<std::vector<std::string>> runs{
        {"--script", plain, "--seed", "11"},
        {"--script", seeded},
        {"--script", seeded, "--seed", "12"},
        {"--script", plain, "--seed", "12"},
    };
    std::vector<std::string> pictures;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::vector<std::string> args{"--headless", "--frames", "20", "--out",
                                      (dir_ / std::to_string(i)).string()};
        args.insert(args.end(), runs[i].begin(), runs[i].end());
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        pictures.push_back(slurp(dir_ / std::to_string(i) / "frame-000020.png"));
    }
    ASSERT_FALSE(pictures[0].empty());
    EXPECT_TRUE(pictures[1] == pictures[0]);
    EXPECT_TRUE(pictures[2] == pictures[3]);
    EXPECT_FALSE(pictures[2] == pictures[0]);
}

}  // namespace

namespace {

// A span of the run: --from and --to as given (nullptr: not given), and the
// frames they mean.
struct Span {
    const char* name;
    const char* from;
    const char* to;
    int first, last;
};

void PrintTo(const Span& c, std::ostream* os) {
    *os << c.name;
}

// The samples of a sound file as its bytes, past its header.
std::string soundBytes(const fs::path& wav) {
    SF_INFO info;
    const std::vector<float> s = sound(wav, info);
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(float));
}

class Spans : public Player, public ::testing::WithParamInterface<Span> {};

// A span is the very frames of the whole run: the toy plays from frame 1 and
// only the writing is limited, so each picture is the whole run's byte for
// byte, no other picture is written, and the sound holds exactly the samples
// of those frames (400 a frame, from (first - 1) x 400), or on to the end of
// the sound without --to.
TEST_P(Spans, WriteTheSameFramesAsTheWholeRun) {
    const Span& c = GetParam();
    const std::string launch = script("one.script", kOneLaunch).string();
    const std::vector<std::string> common{"--headless", "--script",    launch, "--seed",
                                          "3",          "--snapshots", "all"};
    std::vector<std::string> whole = common;
    whole.insert(whole.end(), {"--frames", "60", "--out", (dir_ / "whole").string()});
    ASSERT_EQ(run(whole).status, 0);

    std::vector<std::string> part = common;
    part.insert(part.end(), {"--out", (dir_ / "part").string()});
    if (c.from) {
        part.insert(part.end(), {"--from", c.from});
    }
    part.insert(part.end(), {"--frames", "60"});
    if (c.to) {
        part.insert(part.end(), {"--to", c.to});
    }
    const Outcome r = run(part);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("frames " + std::to_string(c.first) + " to " + std::to_string(c.last) +
                         " recorded; " + std::to_string(c.last - c.first + 1) +
                         (c.last == c.first ? " picture" : " pictures") + " and audio.wav"),
              std::string::npos)
        << r.out;

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "part")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"audio.wav"};
    for (int frame = c.first; frame <= c.last; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", frame);
        expected.push_back(name);
        EXPECT_TRUE(slurp(dir_ / "part" / name) == slurp(dir_ / "whole" / name)) << name;
    }
    EXPECT_EQ(names, expected);

    const std::string all = soundBytes(dir_ / "whole" / "audio.wav");
    const std::size_t begin = std::size_t(c.first - 1) * 400 * 8;
    const std::size_t end = c.to ? std::size_t(c.last) * 400 * 8 : all.size();
    ASSERT_LE(end, all.size());
    EXPECT_TRUE(soundBytes(dir_ / "part" / "audio.wav") == all.substr(begin, end - begin));
}

INSTANTIATE_TEST_SUITE_P(Cases, Spans,
                         ::testing::Values(Span{"FramesAroundTheLaunch", "8", "30", 8, 30},
                                           // 0.15 s is frame 10's start; frame 30 ends at 0.5 s.
                                           Span{"Times", "0.15", "0:00.5", 10, 30},
                                           Span{"TimesInsideFrames", "0.16", "0:00.49", 10, 30},
                                           Span{"OneFrame", "10", "10", 10, 10},
                                           Span{"FromToTheEnd", "50", nullptr, 50, 60},
                                           Span{"FromTheStart", nullptr, "12", 1, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a run leaves at its output paths, attacked: each row once lost an
// earlier recording or let a run pass that could not be repeated. A run that
// is refused (status 2) or cannot open one of its outputs (status 1) changes
// no earlier file, leaves no file of its own, claims nothing and says what is
// wrong.
struct Attack {
    const char* name;
    enum { Plain, AudioWavIsAFolder, ReadOnlyOut } setup;
    std::string script;             // prepended to the one launch
    std::vector<std::string> args;  // DIR/ is the scratch folder; --video DIR/v.mp4 unless given
    int status;
    const char* says;
};

void PrintTo(const Attack& c, std::ostream* os) {
    *os << c.name;
}

class Attacks : public Player, public ::testing::WithParamInterface<Attack> {};

// The files in `folder` and those under it, with their contents.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        files[entry.path().lexically_relative(folder).string()] =
            entry.is_regular_file() ? slurp(entry.path()) : "(folder)";
    }
    return files;
}

TEST_P(Attacks, LeaveEveryEarlierFileAlone) {
    const Attack& c = GetParam();
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    std::ofstream(dir_ / "v.mp4") << "an earlier video";
    std::ofstream(out / "frame-000030.png") << "an earlier picture";
    if (c.setup == Attack::AudioWavIsAFolder) {
        fs::create_directories(out / "audio.wav");
    } else {
        std::ofstream(out / "audio.wav") << "an earlier recording";
    }
    const fs::path bad = script("bad.script", c.script + kOneLaunch);
    std::vector<std::string> args{"--headless", "--script", bad.string(), "--frames",
                                  "30",         "--out",    out.string()};
    bool video = false;
    for (const std::string& a : c.args) {
        args.push_back(a.starts_with("DIR/") ? (dir_ / a.substr(4)).string() : a);
        video = video || a == "--video";
    }
    if (!video) {
        args.insert(args.end(), {"--video", (dir_ / "v.mp4").string()});
    }
    if (c.setup == Attack::ReadOnlyOut) {
#ifdef CAROMBOX_PROGRAM_EMULATOR
        GTEST_SKIP() << "the read-only mount runs the machine's own programs only";
#endif
        // The folder is mounted read-only in a mount namespace of the run's
        // own, which root cannot write either.
        if (std::system("/usr/bin/unshare -rm true 2>/dev/null") != 0) {
            GTEST_SKIP() << "no user and mount namespaces (unshare -rm) for a read-only folder";
        }
        const std::string readOnly =
            "mount --bind \"$0\" \"$0\" && "
            "mount -o remount,bind,ro \"$0\" \"$0\" && exec \"$@\"";
        args.insert(args.begin(), {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", readOnly,
                                   out.string(), CAROMBOX_BINARY});
    } else {
        args.insert(args.begin(), CAROMBOX_BINARY);
    }
    const auto before = filesIn(dir_);
    const Outcome r = wait(testing_support::start(args, dir_));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("written to"), std::string::npos) << r.out;
    auto after = filesIn(dir_);
    after.erase("stdout");
    after.erase("stderr");
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Attacks,
    ::testing::Values(
        Attack{"AudioWavIsAFolder",
               Attack::AudioWavIsAFolder,
               "",
               {},
               1,
               "out/audio.wav: Is a directory"},
        Attack{
            "ReadOnlyOut", Attack::ReadOnlyOut, "", {}, 1, "out/audio.wav: Read-only file system"},
        Attack{"SeedTooLarge",
               Attack::Plain,
               "# seed 4294967296\n",
               {},
               2,
               "bad.script:1: bad seed line '# seed 4294967296'"},
        Attack{"SeedNegative", Attack::Plain, "# seed -1\n", {}, 2, "bad.script:1: bad seed line"},
        Attack{"SeedWord", Attack::Plain, "# seed abc\n", {}, 2, "bad.script:1: bad seed line"},
        Attack{"SeedWithANote",
               Attack::Plain,
               "# seed 7 # note\n",
               {},
               2,
               "bad.script:1: bad seed line"},
        Attack{"VideoWithNoName",
               Attack::Plain,
               "",
               {"--video", "DIR/.mp4"},
               2,
               "/.mp4' has no file name before .mp4"}),
    [](const auto& info) { return std::string(info.param.name); });

// A run that starts replaces the earlier files at its output paths, leaves no
// temporary file behind, and writes through a link to a file as it always
// did: the link stays and the file it names holds the new recording.
TEST_F(Player, ReplacesEarlierFilesWholeAndLeavesNoTemporaries) {
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    std::ofstream(dir_ / "v.mp4") << "an earlier video";
    std::ofstream(dir_ / "kept.wav") << "an earlier recording";
    fs::create_symlink(dir_ / "kept.wav", out / "audio.wav");
    const Outcome r =
        run({"--headless", "--script", script("one.script", kOneLaunch).string(), "--frames", "30",
             "--out", out.string(), "--video", (dir_ / "v.mp4").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(out / "audio.wav"));
    SF_INFO info;
    sound(dir_ / "kept.wav", info);
    EXPECT_EQ(info.frames, 24 * 512);
    EXPECT_GT(fs::file_size(dir_ / "v.mp4"), 1000u);
    for (const fs::path& folder : {dir_.path(), out}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos)
                << entry.path();
        }
    }
}

}  // namespace
