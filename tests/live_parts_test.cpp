// The pieces of recording on their own: the composed picture is read back at
// the wanted size with its rows in order; the encoder's thread writes the same
// file as the writer called directly, silence included, drops a picture that
// finds every buffer taken, and its producer side allocates nothing; the
// window's session log is a script the player reads back to the events the
// window took.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <csignal>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backend/common/TouchScript.h"
#include "platform/backend/headless/HeadlessApp.h"
#include "platform/backend/media/EncoderThread.h"
#include "platform/backend/media/Offscreen.h"
#include "platform/backend/media/PictureReader.h"
#include "platform/backend/media/VideoWriter.h"
#include "platform/backend/sdl/SessionLog.h"
#include "platform/gl/Compositor.h"
#include "platform/ui/NSLog.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/Files.h"

namespace {

namespace fs = std::filesystem;
using platform::EncoderThread;
using platform::PictureReader;
using platform::VideoWriter;
using testing_support::slurp;

constexpr int kW = 64, kH = 48, kFrames = 40, kSound = 400;  // sound frames a picture
constexpr int kGap = 3000;  // frames of silence, three times the sound ring below

class LiveParts : public ::testing::Test {
  protected:
    // Picture `n`: a square moving across a gradient; sound `n`: a tone.
    static void paint(std::vector<uint8_t>& rgba, int n) {
        rgba.resize(std::size_t(kW) * kH * 4);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                uint8_t* p = &rgba[(std::size_t(y) * kW + x) * 4];
                const bool square = x >= n && x < n + 8 && y >= 20 && y < 28;
                p[0] = square ? 250 : uint8_t(x * 3);
                p[1] = uint8_t(y * 5);
                p[2] = square ? 10 : 120;
                p[3] = 255;
            }
        }
    }
    static void tone(std::vector<float>& samples, int n) {
        samples.resize(2 * kSound);
        for (int i = 0; i < kSound; ++i) {
            samples[2 * i] = samples[2 * i + 1] =
                0.3f * float(std::sin(0.05 * double(n * kSound + i)));
        }
    }
    bool prepare(VideoWriter& writer, const fs::path& file) {
        return writer.prepare(*VideoWriter::formatFor(file), kW, kH, 60, 24000) &&
               writer.open(file);
    }
    // A performance of kFrames pictures, each after its sound. With `gaps`
    // the pictures are two frames apart and silence follows sounds 5, 15, 25
    // and 35 and the last: written by the writer called directly into
    // dir_/direct.mp4, or handed to `encoder`.
    void writeDirectly(bool gaps) {
        const std::vector<float> zeros(2 * kGap, 0.0f);
        std::vector<uint8_t> rgba;
        std::vector<float> sound;
        VideoWriter direct;
        ASSERT_TRUE(prepare(direct, dir_ / "direct.mp4")) << direct.error();
        for (int n = 0; n < kFrames; ++n) {
            tone(sound, n);
            paint(rgba, n);
            ASSERT_TRUE(direct.writeSound(sound.data(), kSound));
            if (gaps && n % 10 == 5) {
                ASSERT_TRUE(direct.writeSound(zeros.data(), kGap));
            }
            ASSERT_TRUE(direct.writePicture(rgba.data(), gaps ? n * 2 : n));
        }
        if (gaps) {
            ASSERT_TRUE(direct.writeSound(zeros.data(), kGap));
        }
        ASSERT_TRUE(direct.close());
    }
    static void handOver(EncoderThread& encoder, bool gaps) {
        std::vector<float> sound;
        for (int n = 0; n < kFrames; ++n) {
            tone(sound, n);
            encoder.sound(sound.data(), kSound, true);
            if (gaps && n % 10 == 5) {
                encoder.silence(kGap);
            }
            paint(*encoder.picture(true), n);
            encoder.submit(gaps ? n * 2 : n);
        }
        if (gaps) {
            encoder.silence(kGap);
        }
    }

    const testing_support::ScratchFolder dir_{"carombox-live-parts"};
};

// The composed picture read back at the wanted size, bottom row first: the
// field's top left quarter red on blue, read from where it was just composed
// in a larger framebuffer, or composed again when that area is of another
// size (a window resized while recording) or there is none (the player).
struct ReadBackCase {
    const char* name;
    bool composedBefore;
    PictureReader::Area area;  // where it was composed in the larger framebuffer
};

class ReadBack : public ::testing::TestWithParam<ReadBackCase> {
  protected:
    static constexpr int kW = 96, kH = 64;  // a fifth of the field's points

    void SetUp() override { platform::setGraphicsBackend(&graphics_); }
    void TearDown() override { platform::setGraphicsBackend(nullptr); }

    // The colour at (x, y) from the top left of a picture read back.
    static std::array<int, 3> at(const std::vector<uint8_t>& rgba, int x, int y) {
        const uint8_t* p = &rgba[(std::size_t(kH - 1 - y) * kW + std::size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }

    platform::HeadlessGraphics graphics_;
};

TEST_P(ReadBack, IsTheComposedPictureAtTheWantedSize) {
    const ReadBackCase& c = GetParam();
    auto window = make<UIWindow>();
    window->setFrame({{0, 0}, {kScreenWidth, kScreenHeight}});
    window->setBackgroundColor({0, 0, 1, 1});
    auto corner = make<UIView>();
    corner->setFrame({{0, 0}, {kScreenWidth / 2, kScreenHeight / 2}});
    corner->setBackgroundColor({1, 0, 0, 1});
    window->addSubview(corner.get());

    platform::Compositor compositor;
    ASSERT_TRUE(compositor.valid());
    compositor.setMarginColor({0, 1, 0, 1});
    std::vector<uint8_t> rgba;
    {
        PictureReader reader(compositor, kW, kH);
        ASSERT_TRUE(compositor.makeCurrent());
        // A larger framebuffer, as a window is, with green margins around the
        // area the picture is composed in.
        platform::Offscreen shown(200, 150);
        const PictureReader::Area& a = c.area;
        if (c.composedBefore) {
            compositor.compose(*window, 0.0, a.x, a.y, a.width, a.height,
                               float(a.width) / kScreenWidth);
        }
        ASSERT_TRUE(reader.read(*window, 0.0, c.composedBefore ? &a : nullptr, rgba));
        ASSERT_TRUE(compositor.makeCurrent());
    }
    ASSERT_EQ(rgba.size(), std::size_t(kW) * kH * 4);
    using Rgb = std::array<int, 3>;
    const Rgb red{255, 0, 0}, blue{0, 0, 255};
    // Corners, and either side of the quarter's edges.
    EXPECT_EQ(at(rgba, 0, 0), red);
    EXPECT_EQ(at(rgba, kW / 2 - 2, kH / 2 - 2), red);
    EXPECT_EQ(at(rgba, kW / 2 + 1, 1), blue);
    EXPECT_EQ(at(rgba, 1, kH / 2 + 1), blue);
    EXPECT_EQ(at(rgba, kW - 1, kH - 1), blue);
    EXPECT_EQ(at(rgba, 0, kH - 1), blue);
    EXPECT_EQ(at(rgba, kW - 1, 0), blue);
}

INSTANTIATE_TEST_SUITE_P(
    Recording, ReadBack,
    ::testing::Values(ReadBackCase{"ComposedAgainWithNoneBefore", false, {}},
                      ReadBackCase{"FromWhereItWasComposed", true, {30, 40, 96, 64}},
                      ReadBackCase{"FromAnOddAreaRoundedToEven", true, {31, 41, 97, 65}},
                      ReadBackCase{"ComposedAgainForAnotherSize", true, {10, 20, 150, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

// Pictures and sound handed to the thread make the same file, byte for byte,
// as the writer called directly: every picture at its time, all the sound.
TEST_F(LiveParts, TheThreadWritesTheSameFileAsTheWriter) {
    ASSERT_NO_FATAL_FAILURE(writeDirectly(false));
    VideoWriter threaded;
    ASSERT_TRUE(prepare(threaded, dir_ / "threaded.mp4")) << threaded.error();
    EncoderThread encoder(threaded, std::size_t(kW) * kH * 4, 2, 1000, false);
    handOver(encoder, false);
    ASSERT_TRUE(encoder.finish()) << encoder.error();
    EXPECT_EQ(encoder.pictures(), kFrames);
    EXPECT_EQ(encoder.dropped(), 0);
    const std::string a = slurp(dir_ / "direct.mp4"), b = slurp(dir_ / "threaded.mp4");
    ASSERT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b);
}

// Silence handed over as a length lands where it was handed over, however
// much longer than the sound ring it is, and counts in the sound's length:
// the same file as the writer given the zeros themselves.
TEST_F(LiveParts, SilenceLandsWhereItWasHandedOver) {
    ASSERT_NO_FATAL_FAILURE(writeDirectly(true));
    VideoWriter threaded;
    ASSERT_TRUE(prepare(threaded, dir_ / "threaded.mp4")) << threaded.error();
    EncoderThread encoder(threaded, std::size_t(kW) * kH * 4, 2, 1000, true);
    handOver(encoder, true);
    EXPECT_EQ(encoder.soundFrames(), uint64_t(kFrames * kSound + 5 * kGap));
    ASSERT_TRUE(encoder.finish()) << encoder.error();
    EXPECT_EQ(encoder.lostSound(), 0u);
    const std::string a = slurp(dir_ / "direct.mp4"), b = slurp(dir_ / "threaded.mp4");
    ASSERT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b);
}

// Without waiting, a picture that finds every buffer taken is dropped and
// counted at once; one taken but never handed over is not written.
TEST_F(LiveParts, APictureWithNoFreeBufferIsDroppedAndCounted) {
    VideoWriter writer;
    ASSERT_TRUE(prepare(writer, dir_ / "v.mp4")) << writer.error();
    EncoderThread encoder(writer, std::size_t(kW) * kH * 4, 1, 1000, true);
    ASSERT_NE(encoder.picture(false), nullptr);
    EXPECT_EQ(encoder.picture(false), nullptr);
    EXPECT_EQ(encoder.picture(false), nullptr);
    EXPECT_EQ(encoder.dropped(), 2);
    ASSERT_TRUE(encoder.finish()) << encoder.error();
    EXPECT_EQ(encoder.pictures(), 0);
}

// What the frame loop and the audio thread call allocates nothing.
TEST_F(LiveParts, HandingOverAllocatesNothing) {
    VideoWriter writer;
    ASSERT_TRUE(prepare(writer, dir_ / "v.mp4")) << writer.error();
    EncoderThread encoder(writer, std::size_t(kW) * kH * 4, 3, 4000, true);
    std::vector<float> sound(2 * kSound, 0.1f);
    std::size_t allocations = 0;
    {
        testing_support::AllocationCounter counter;
        for (int n = 0; n < kFrames; ++n) {
            encoder.sound(sound.data(), kSound, false);
            encoder.silence(kSound);
            if (std::vector<uint8_t>* picture = encoder.picture(false)) {
                (*picture)[0] = uint8_t(n);
                encoder.submit(n);
            }
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(encoder.finish()) << encoder.error();
}

// The window's events as the player reads them back: each in its frame,
// moves of one frame gathered with each finger where it went last, a key's
// button as a tap at its middle, the activity, and the seed.
TEST_F(LiveParts, TheSessionReadsBackAsTheWindowTookIt) {
    fs::path file;
    {
        platform::SessionLog log;
        ASSERT_TRUE(log.open(dir_ / "sessions" / "deeper", 1234));
        file = log.path();
        EXPECT_EQ(file.parent_path(), dir_ / "sessions" / "deeper");
        using F = UIWindow::Finger;
        const F a{1000, {150.25f, 160}}, b{1001, {330, 160.125f}};
        log.setFrame(3);
        log.touchesTaken(UITouchPhaseBegan, {&a, 1});
        log.setFrame(7);
        log.touchesTaken(UITouchPhaseBegan, {&b, 1});
        const F edge{1, {470, 5}};
        log.touchesTaken(UITouchPhaseBegan, {&edge, 1});
        log.setFrame(9);
        const F a1{1000, {151, 161}}, a2{1000, {152, 162}}, b1{1001, {331, 159}};
        log.touchesTaken(UITouchPhaseMoved, {&a1, 1});
        log.touchesTaken(UITouchPhaseMoved, {&b1, 1});
        log.touchesTaken(UITouchPhaseMoved, {&a2, 1});
        // Off the screen's edge a finger is held at it.
        const F out{1, {500, -3}};
        log.touchesTaken(UITouchPhaseEnded, {&out, 1});
        auto button = make<UIView>(CGRectMake(400, 16, 64, 30));
        log.buttonPressed(*button);
        log.setFrame(12);
        const F both[] = {a2, b1};
        log.touchesTaken(UITouchPhaseCancelled, both);
        log.activity(false);
        log.setFrame(20);
        log.activity(true);
        // Everything but the pending event is in the file already.
        const F c{5, {10, 10}};
        log.touchesTaken(UITouchPhaseBegan, {&c, 1});
        EXPECT_EQ(slurp(file).find(" activate\n") != std::string::npos, true);
    }
    const platform::Script script = platform::loadScript(file);
    EXPECT_EQ(script.seed, 1234u);
    std::vector<std::string> events;
    for (const platform::ScriptEvent& e : script.events) {
        std::ostringstream s;
        s << e.frame << ' ' << int(e.kind) << ' ' << int(e.phase);
        for (const auto& t : e.touches) {
            s << ' ' << t.finger << '(' << t.x << ',' << t.y << ')';
        }
        events.push_back(s.str());
    }
    const std::vector<std::string> expected{
        "3 0 0 f1000(150.25,160)",
        "7 0 0 f1001(330,160.125) f1(470,5)",
        "9 0 1 f1000(152,162) f1001(331,159)",
        "9 0 3 f1(480,0)",
        "9 0 0 key1(432,31)",
        "9 0 3 key1(432,31)",
        "12 0 4 f1000(152,162) f1001(331,159)",
        "12 1 0",
        "20 2 0",
        "20 0 0 f5(10,10)",
    };
    EXPECT_EQ(events, expected);
}

// A session folder that cannot be made: no file, and the log says so.
TEST_F(LiveParts, ASessionFolderThatCannotBeMadeIsNoFile) {
    std::ofstream(dir_ / "file") << "x";
    platform::SessionLog log;
    EXPECT_FALSE(log.open(dir_ / "file" / "sessions", 1));
    EXPECT_FALSE(log.isOpen());
    const UIWindow::Finger a{1, {1, 1}};
    log.touchesTaken(UITouchPhaseBegan, {&a, 1});
    log.setFrame(2);
}

// A finger's point is written in the shortest text that reads back to the
// same float.
TEST_F(LiveParts, SessionPointsAreTheShortestExactText) {
    const float points[][2] = {{168.96f, 0.1f}, {479.99997f, 319.99997f}, {1e-3f, 160}};
    fs::path file;
    {
        platform::SessionLog log;
        ASSERT_TRUE(log.open(dir_, 1));
        file = log.path();
        for (int i = 0; i < 3; ++i) {
            const UIWindow::Finger f{i + 1, {points[i][0], points[i][1]}};
            log.setFrame(uint64_t(i) + 1);
            log.touchesTaken(UITouchPhaseBegan, {&f, 1});
        }
    }
    const std::string text = slurp(file);
    EXPECT_NE(text.find("1 down f1 168.96 0.1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("2 down f2 479.99997 319.99997\n"), std::string::npos) << text;
    EXPECT_NE(text.find("3 down f3 0.001 160\n"), std::string::npos) << text;
    const platform::Script script = platform::loadScript(file);
    ASSERT_EQ(script.events.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(script.events[std::size_t(i)].touches[0].x, points[i][0]);
        EXPECT_EQ(script.events[std::size_t(i)].touches[0].y, points[i][1]);
    }
}

// A disk that fills: at the start (nothing fits) or part way. The file holds
// what fitted, the failure is told once with the file's name, and the window's
// later events go on being taken without a word.
class FullDisk : public LiveParts, public ::testing::WithParamInterface<rlim_t> {
  protected:
    void TearDown() override {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_DFL);
        platform::setLogSink(nullptr);
    }
    rlimit saved_{};
};

TEST_P(FullDisk, IsToldOnceAndTheToyPlaysOn) {
    std::vector<std::string> lines;
    platform::setLogSink(
        [&](std::string_view line) { lines.emplace_back(platform::logMessage(line)); });
    // A file-size limit fails writes past it as a full disk does (EFBIG
    // rather than ENOSPC); its signal would end the process.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_), 0);
    signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = GetParam();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    fs::path file;
    {
        platform::SessionLog log;
        ASSERT_TRUE(log.open(dir_, 77));
        file = log.path();
        for (int i = 1; i <= 50; ++i) {
            const UIWindow::Finger f{1, {100.5f + float(i), 200.25f}};
            log.setFrame(uint64_t(i));
            log.touchesTaken(i == 1 ? UITouchPhaseBegan : UITouchPhaseMoved, {&f, 1});
            log.activity(i % 2 == 0);
        }
    }
    setrlimit(RLIMIT_FSIZE, &saved_);
    EXPECT_LE(fs::file_size(file), GetParam());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "The session record stops: cannot write " + file.string() + ": File too large");
}

INSTANTIATE_TEST_SUITE_P(Limits, FullDisk, ::testing::Values(rlim_t(0), rlim_t(300)),
                         [](const auto& info) {
                             return "After" + std::to_string(info.param) + "Bytes";
                         });

// The sessions folder keeps the newest sessions: at most 200 files, at most
// 200 MB, whichever is fewer, the new one counted. Other files stay.
struct PruneCase {
    const char* name;
    int sessions;              // already in the folder, one a minute
    std::uintmax_t bytesEach;  // each one's size (sparse)
    int kept;                  // the newest of them that stay
};

class Pruning : public LiveParts, public ::testing::WithParamInterface<PruneCase> {};

TEST_P(Pruning, KeepsTheNewestSessions) {
    const PruneCase& c = GetParam();
    const fs::path folder = dir_ / "sessions";
    fs::create_directories(folder);
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < c.sessions; ++i) {
        // Names that sort against their age, so the time decides.
        const fs::path p = folder / ("session-2026" + std::to_string(9000 - i) + ".script");
        std::ofstream(p) << "# seed 1\n";
        fs::resize_file(p, c.bytesEach);
        fs::last_write_time(p, now - std::chrono::minutes(c.sessions - i));
    }
    std::ofstream(folder / "notes.txt") << "mine";
    std::ofstream(folder / "session-old.txt") << "mine";
    fs::create_symlink(dir_ / "elsewhere", folder / "session-link.script");

    platform::SessionLog log;
    ASSERT_TRUE(log.open(folder, 5));
    for (int i = 0; i < c.sessions; ++i) {
        const fs::path p = folder / ("session-2026" + std::to_string(9000 - i) + ".script");
        EXPECT_EQ(fs::exists(p), i >= c.sessions - c.kept) << p;
    }
    EXPECT_TRUE(fs::exists(log.path()));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "session-old.txt"));
    EXPECT_TRUE(fs::is_symlink(folder / "session-link.script"));
}

INSTANTIATE_TEST_SUITE_P(Folders, Pruning,
                         ::testing::Values(PruneCase{"Few", 3, 100, 3},
                                           PruneCase{"JustFits", 199, 100, 199},
                                           PruneCase{"TooMany", 205, 100, 199},
                                           PruneCase{"TooBig", 5, 60'000'000, 3},
                                           PruneCase{"OneTooBigAlone", 2, 250'000'000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
