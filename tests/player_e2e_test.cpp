// The real program, run headless on small scripts: what its pictures show,
// what its sound holds, that a seed repeats a run byte for byte, and how it
// refuses bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Player : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("carombox-e2e-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path script(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        std::ofstream(p) << text;
        return p;
    }

    Outcome run(std::vector<std::string> args) {
        args.insert(args.begin(), CAROMBOX_BINARY);
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = 0;
        Outcome r;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    // RGBA pixels of a picture, top row first.
    std::vector<uint8_t> picture(const fs::path& p, int& w, int& h) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        std::vector<uint8_t> pixels;
        if (png_image_begin_read_from_file(&image, p.c_str())) {
            image.format = PNG_FORMAT_RGBA;
            pixels.resize(PNG_IMAGE_SIZE(image));
            png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        }
        w = int(image.width);
        h = int(image.height);
        return pixels;
    }

    std::vector<float> sound(const fs::path& p, SF_INFO& info) {
        info = {};
        SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
        std::vector<float> samples;
        if (f) {
            samples.resize(std::size_t(info.frames) * info.channels);
            sf_readf_float(f, samples.data(), info.frames);
            sf_close(f);
        }
        return samples;
    }

    fs::path dir_;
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
    ::testing::Values(BadCase{"UnknownWord", "1 down a 1 1\n2 wiggle a 1 1\n", {}, "bad.script:2:"},
                      BadCase{"BadNumber", "1 down a 1x 1\n", {}, "bad.script:1:"},
                      BadCase{"FramesBackwards", "5 down a 1 1\n4 up a 1 1\n", {}, "bad.script:2:"},
                      BadCase{"DownTwice", "1 down a 1 1\n2 down a 2 2\n", {}, "bad.script:2:"},
                      BadCase{"MoveNotDown", "1 move a 1 1\n", {}, "bad.script:1:"},
                      BadCase{
                          "Unreadable", nullptr, {"--script", "/nonexistent/x.script"}, "x.script"},
                      BadCase{"UnknownOption", nullptr, {"--fast"}, "--help"},
                      BadCase{"ZeroFrames", nullptr, {"--frames", "0"}, "--frames"}),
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

TEST_F(Player, HelpExplainsTheOptionsAndTheScript) {
    const Outcome r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"--headless", "--script", "--frames", "--out", "--snapshots", "--seed",
                             "down", "resign"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

}  // namespace
