// The real program's video, read back with Debian's ffprobe and ffmpeg: the
// streams, codecs, rate and length; a decoded picture against the snapshot of
// the same frame; the decoded sound against audio.wav; the larger scales; and
// bad options, unwritable paths, a full disk and signals.
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backend/media/VideoWriter.h"
#include "tests/support/Files.h"
#include "tests/support/Picture.h"
#include "tests/support/Process.h"
#include "tests/support/Sound.h"
#include "tests/support/Video.h"

namespace {

namespace fs = std::filesystem;
using testing_support::capture;
using testing_support::Outcome;
using testing_support::picture;
using testing_support::probe;
using testing_support::slurp;

// The span of a stream's packets in seconds: from the first one's start to
// the last one's end.
double streamSeconds(const fs::path& video, const char* kind) {
    std::istringstream lines(capture("ffprobe -v error -select_streams " + std::string(kind) +
                                     " -show_entries packet=pts_time,duration_time -of csv=p=0 " +
                                     video.string()));
    double first = 1e9, last = -1e9;
    for (std::string line; std::getline(lines, line);) {
        double pts = 0, duration = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &pts, &duration) == 2) {
            first = std::min(first, pts);
            last = std::max(last, pts + duration);
        }
    }
    return last - first;
}

// Left channel of interleaved stereo.
std::vector<float> left(const std::vector<float>& stereo) {
    std::vector<float> l(stereo.size() / 2);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = stereo[2 * i];
    }
    return l;
}

std::size_t onset(const std::vector<float>& s, float threshold) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::fabs(s[i]) > threshold) {
            return i;
        }
    }
    return s.size();
}

double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

class Video : public ::testing::Test {
  protected:
    void SetUp() override { std::ofstream(dir_ / "one.script") << kOneLaunch; }

    // Aim at the middle of the screen, then throw one building straight up
    // from near the bottom edge before frame 10: it flies 7 points a frame.
    static constexpr const char* kOneLaunch =
        "1 down L 100 160\n"
        "3 down R 380 160\n"
        "5 down B 240 300\n"
        "10 up B 240 300\n";

    pid_t start(std::vector<std::string> args) {
        args.insert(args.begin(), CAROMBOX_BINARY);
        return testing_support::start(std::move(args), dir_);
    }
    Outcome wait(pid_t pid) { return testing_support::wait(pid, dir_); }
    Outcome run(std::vector<std::string> args) { return wait(start(std::move(args))); }

    // The one-launch performance with `extra` options, out to dir_/out.
    Outcome play(int frames, const std::string& snapshots, std::vector<std::string> extra) {
        std::vector<std::string> args{"--headless",
                                      "--script",
                                      (dir_ / "one.script").string(),
                                      "--frames",
                                      std::to_string(frames),
                                      "--snapshots",
                                      snapshots,
                                      "--seed",
                                      "3",
                                      "--out",
                                      (dir_ / "out").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args);
    }

    const testing_support::ScratchFolder dir_{"carombox-video"};
};

struct FormatCase {
    const char* name;
    const char* file;
    int scale;
    const char* videoCodec;
    const char* audioCodec;
    int audioRate;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class VideoFormats : public Video, public ::testing::WithParamInterface<FormatCase> {};

// 90 frames of the one-launch performance: the file holds both streams in the
// extension's codecs, one 60 fps picture a display frame, each picture the
// snapshot of its frame, and the sound of audio.wav.
TEST_P(VideoFormats, HoldTheFramesAndTheSoundPlayed) {
    const FormatCase& c = GetParam();
    const fs::path video = dir_ / c.file;
    const Outcome r =
        play(90, "29,30,31", {"--video", video.string(), "--scale", std::to_string(c.scale)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("video written to " + video.string()), std::string::npos) << r.out;

    auto v = probe(video, "v");
    EXPECT_EQ(v["codec_name"], c.videoCodec);
    EXPECT_EQ(v["avg_frame_rate"], "60/1");
    EXPECT_EQ(v["nb_read_frames"], "90");
    EXPECT_EQ(v["width"], std::to_string(480 * c.scale));
    EXPECT_EQ(v["height"], std::to_string(320 * c.scale));
    EXPECT_NEAR(streamSeconds(video, "v"), 1.5, 0.001);
    auto a = probe(video, "a");
    EXPECT_EQ(a["codec_name"], c.audioCodec);
    EXPECT_EQ(a["sample_rate"], std::to_string(c.audioRate));
    EXPECT_EQ(a["channels"], "2");

    // Picture 30 is frame 30's snapshot, clearly closer than to the frames
    // beside it, where the building is 7 points away.
    int w = 0, h = 0, sw = 0, sh = 0;
    const auto decoded = testing_support::decodedPicture(video, 29, dir_, w, h);
    ASSERT_EQ(w, 480 * c.scale);
    ASSERT_EQ(h, 320 * c.scale);
    char name[32];
    std::map<int, double> match;
    for (int frame : {29, 30, 31}) {
        std::snprintf(name, sizeof name, "frame-%06d.png", frame);
        const auto snapshot = picture(dir_ / "out" / name, sw, sh);
        ASSERT_EQ(sw, w);
        match[frame] = testing_support::psnr(decoded, snapshot, w);
    }
    EXPECT_GT(match[30], 32.0);
    EXPECT_GT(match[30], match[29] + 6.0);
    EXPECT_GT(match[30], match[31] + 6.0);

    // The sound: all of audio.wav, the same wave, and the pluck where it is
    // in audio.wav, within a display frame of the launch (frame 10, 4000
    // samples in).
    SF_INFO info;
    const auto original = testing_support::sound(dir_ / "out" / "audio.wav", info);
    const auto sound = testing_support::decodedSound(video, dir_);
    EXPECT_NEAR(double(sound.size()), double(original.size()), 2 * 2048.0);
    EXPECT_GT(correlation(left(original), left(sound)), 0.9);
    const double pluck = double(onset(left(sound), 0.02f));
    EXPECT_NEAR(pluck, double(onset(left(original), 0.02f)), 400.0);
    EXPECT_NEAR(pluck, 4000.0, 400.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoFormats,
                         ::testing::Values(FormatCase{"Mp4", "show.mp4", 1, "h264", "aac", 24000},
                                           FormatCase{"WebM", "show.webm", 1, "vp9", "opus", 48000},
                                           FormatCase{"Mp4AtScaleTwo", "show.MP4", 2, "h264", "aac",
                                                      24000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A span's video starts at its first frame: frames 8 to 40 are 33 pictures,
// picture 22 is frame 30's snapshot, and the sound is the span's audio.wav,
// the pluck where it is there: the launch comes before frame 10, two frames
// (800 samples) into the span, and sounds from the next 512-sample buffer.
TEST_F(Video, SpanStartsAtItsFirstFrame) {
    const fs::path video = dir_ / "span.mp4";
    const Outcome r =
        play(90, "29,30,31", {"--from", "8", "--to", "40", "--video", video.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe(video, "v")["nb_read_frames"], "33");
    EXPECT_NEAR(streamSeconds(video, "v"), 33.0 / 60, 0.001);

    int w = 0, h = 0, sw = 0, sh = 0;
    const auto decoded = testing_support::decodedPicture(video, 30 - 8, dir_, w, h);
    std::map<int, double> match;
    for (int frame : {29, 30, 31}) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", frame);
        match[frame] = testing_support::psnr(decoded, picture(dir_ / "out" / name, sw, sh), w);
    }
    EXPECT_GT(match[30], 32.0);
    EXPECT_GT(match[30], match[29] + 6.0);
    EXPECT_GT(match[30], match[31] + 6.0);

    SF_INFO info;
    const auto original = testing_support::sound(dir_ / "out" / "audio.wav", info);
    EXPECT_EQ(info.frames, 33 * 400);
    const auto sound = testing_support::decodedSound(video, dir_);
    EXPECT_GT(correlation(left(original), left(sound)), 0.9);
    const double pluck = double(onset(left(original), 0.02f));
    EXPECT_GE(pluck, 800.0);
    EXPECT_LE(pluck, 800.0 + 512 + 100);
    EXPECT_NEAR(double(onset(left(sound), 0.02f)), pluck, 400.0);
}

// Writing a video changes nothing else: the pictures and the sound are the
// same bytes as a run without it, and --scale 1 is the run without --scale.
TEST_F(Video, LeavesThePicturesAndTheSoundAsTheyAre) {
    const std::vector<std::vector<std::string>> runs = {
        {}, {"--video", (dir_ / "v.mp4").string(), "--scale", "1"}};
    std::vector<std::string> files;
    for (const auto& extra : runs) {
        const Outcome r = play(40, "1,20,40", extra);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string all;
        for (const char* name :
             {"audio.wav", "frame-000001.png", "frame-000020.png", "frame-000040.png"}) {
            all += slurp(dir_ / "out" / name);
        }
        files.push_back(all);
        fs::remove_all(dir_ / "out");
    }
    ASSERT_GT(files[0].size(), 1000u);
    EXPECT_TRUE(files[0] == files[1]);
}

// At scale 2 the field is drawn at 960 x 640, not a 480 x 320 picture made
// larger: a doubled picture's aligned 2 x 2 blocks are all of one colour.
TEST_F(Video, LargerScaleDrawsTheFieldAtThatSize) {
    const Outcome r = play(14, "14", {"--scale", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    int w = 0, h = 0;
    const auto p = picture(dir_ / "out" / "frame-000014.png", w, h);
    ASSERT_EQ(w, 960);
    ASSERT_EQ(h, 640);
    const auto at = [&](int x, int y) {
        const uint8_t* q = &p[(std::size_t(y) * w + x) * 4];
        return uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
    };
    int mixed = 0;
    for (int y = 0; y < h; y += 2) {
        for (int x = 0; x < w; x += 2) {
            mixed += at(x, y) != at(x + 1, y) || at(x, y) != at(x, y + 1) ||
                     at(x, y) != at(x + 1, y + 1);
        }
    }
    EXPECT_GT(mixed, 100);
    // The building, launched from screen y 300, is 35 points up at frame 14:
    // at twice the pixels.
    bool building = false;
    for (int dy = -6; dy <= 6; ++dy) {
        for (int dx = -6; dx <= 6; ++dx) {
            building = building || at(480 + dx, 530 + dy) != 0;
        }
    }
    EXPECT_TRUE(building);
}

struct BadVideoCase {
    const char* name;
    std::vector<std::string> args;  // {} for the video file in place of "FILE"
    int status;
    const char* says;
};

void PrintTo(const BadVideoCase& c, std::ostream* os) {
    *os << c.name;
}

class BadVideo : public Video, public ::testing::WithParamInterface<BadVideoCase> {};

// A bad option (status 2) or a video that cannot be made (status 1) stops the
// program before anything plays, and an earlier recording stays as it was.
TEST_P(BadVideo, StopsBeforeAnythingPlays) {
    const BadVideoCase& c = GetParam();
    fs::create_directories(dir_ / "out");
    fs::create_directories(dir_ / "folder.mp4");
    std::ofstream(dir_ / "out" / "audio.wav") << "an earlier recording";
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
        args.push_back(a.starts_with("DIR/") ? (dir_ / a.substr(4)).string() : a);
    }
    const Outcome r = play(30, "last", args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("written to"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(dir_ / "out" / "audio.wav"), "an earlier recording");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadVideo,
    ::testing::Values(BadVideoCase{"UnknownExtension", {"--video", "DIR/v.avi"}, 2, "'"},
                      BadVideoCase{"NoExtension", {"--video", "DIR/v"}, 2, ".mp4 or .webm"},
                      BadVideoCase{"EmptyName", {"--video="}, 2, "--video"},
                      BadVideoCase{"ScaleZero", {"--scale", "0"}, 2, "--scale"},
                      BadVideoCase{"ScaleFive", {"--scale", "5"}, 2, "'5'"},
                      BadVideoCase{"ScaleFraction", {"--scale", "1.5"}, 2, "'1.5'"},
                      BadVideoCase{
                          "MissingFolder", {"--video", "DIR/none/v.mp4"}, 1, "No such file"},
                      BadVideoCase{"IsAFolder", {"--video", "DIR/folder.mp4"}, 1, "folder.mp4"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FullDiskCase {
    const char* name;
    const char* file;
    const char* summary;
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
    *os << c.name;
}

class FullDisk : public Video, public ::testing::WithParamInterface<FullDiskCase> {};

// A video that cannot be written (the disk is full) is named with the reason,
// the summary claims no video, and the run fails. Both formats are written
// as they go, so both find the disk full part way.
TEST_P(FullDisk, NamesTheVideoAndFails) {
    const FullDiskCase& c = GetParam();
    fs::create_symlink("/dev/full", dir_ / c.file);
    const Outcome r = play(600, "last", {"--video", (dir_ / c.file).string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("video written"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullDisk,
    ::testing::Values(FullDiskCase{"Mp4", "full.mp4", "full.mp4 left incomplete"},
                      FullDiskCase{"WebM", "full.webm", "full.webm left incomplete"}),
    [](const auto& info) { return std::string(info.param.name); });

class VideoSignal : public Video, public ::testing::WithParamInterface<int> {};

// A long run ended by a signal finishes a playable video of every frame it
// played, then ends by that signal.
TEST_P(VideoSignal, FinishesAPlayableVideo) {
    const int signal = GetParam();
    const fs::path video = dir_ / "long.mp4";
    const pid_t pid = start({"--headless", "--frames", "1000000", "--out", (dir_ / "out").string(),
                             "--video", video.string()});
    // Two seconds of sound written means the run is well under way.
    testing_support::waitForSize(dir_ / "out" / "audio.wav", 2 * 24000 * 8);
    ASSERT_EQ(kill(pid, signal), 0);
    const Outcome r = wait(pid);
    EXPECT_EQ(r.status, 128 + signal) << r.err;
    EXPECT_NE(r.out.find("video written to"), std::string::npos) << r.out;
    const auto of = r.out.find(" of ");
    ASSERT_NE(of, std::string::npos) << r.out;
    const std::string played =
        r.out.substr(r.out.rfind(' ', of - 1) + 1, of - r.out.rfind(' ', of - 1) - 1);
    auto v = probe(video, "v");
    EXPECT_EQ(v["nb_read_frames"], played) << r.out;
    EXPECT_GE(std::stol(played), 100);
    EXPECT_EQ(probe(video, "a")["codec_name"], "aac");
}

INSTANTIATE_TEST_SUITE_P(Signals, VideoSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

struct CutShortCase {
    const char* name;
    int signal;        // sent once the file holds a few pieces; 0 for none
    rlim_t fileLimit;  // bytes any file may grow to, as a full disk; 0 for none
};

void PrintTo(const CutShortCase& c, std::ostream* os) {
    *os << c.name;
}

class CutShort : public Video, public ::testing::WithParamInterface<CutShortCase> {};

// An .mp4 whose run is killed, or whose disk fills, keeps the pieces written
// before: it opens, with pictures and sound, and its sound keeps the
// encoder's priming edit.
TEST_P(CutShort, KeepsThePiecesWritten) {
    const CutShortCase& c = GetParam();
    const fs::path video = dir_ / "cut.mp4";
    const pid_t pid =
        testing_support::start({CAROMBOX_BINARY, "--headless", "--frames", "1000000", "--out",
                                (dir_ / "out").string(), "--video", video.string()},
                               dir_, c.fileLimit);
    if (c.signal) {
        // The demo's pictures need a few seconds to fill a megabyte: pieces
        // of two seconds each.
        ASSERT_TRUE(testing_support::waitForSize(video, 1'000'000));
        ASSERT_EQ(kill(pid, c.signal), 0);
    }
    const Outcome r = wait(pid);
    EXPECT_EQ(r.status, c.signal ? 128 + c.signal : 1) << r.err;
    auto v = probe(video, "v");
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_GE(std::stoi("0" + v["nb_read_frames"]), 120) << r.err;
    EXPECT_EQ(probe(video, "a")["codec_name"], "aac");
    EXPECT_EQ(capture("ffprobe -v error -select_streams a -show_entries stream=start_time -of "
                      "csv=p=0 " +
                      video.string()),
              "-0.042667\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, CutShort,
                         ::testing::Values(CutShortCase{"Killed", SIGKILL, 0},
                                           CutShortCase{"DiskFills", 0, 2'000'000}),
                         [](const auto& info) { return std::string(info.param.name); });

// An encoder this FFmpeg does not have is named before any file is made.
TEST(VideoWriter, MissingEncoderIsNamed) {
    platform::VideoWriter writer;
    auto format = *platform::VideoWriter::formatFor("x.mp4");
    format.videoEncoder = "no-such-encoder";
    EXPECT_FALSE(writer.prepare(format, 480, 320, 60, 24000));
    EXPECT_NE(writer.error().find("no-such-encoder"), std::string::npos) << writer.error();
    format = *platform::VideoWriter::formatFor("x.webm");
    format.audioEncoder = "no-such-sound-encoder";
    EXPECT_FALSE(writer.prepare(format, 480, 320, 60, 24000));
    EXPECT_NE(writer.error().find("no-such-sound-encoder"), std::string::npos) << writer.error();
    EXPECT_FALSE(platform::VideoWriter::formatFor("x.mkv"));
}

}  // namespace
