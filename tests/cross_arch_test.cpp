// The same performance on both machines: the headless player of this (aarch64)
// build, run under emulation, and the x86-64 build's player, run natively,
// play one script with one seed; their pictures and their sound must agree
// within the stated bounds.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Picture.h"
#include "tests/support/Process.h"
#include "tests/support/Sound.h"

namespace {

namespace fs = std::filesystem;

// Mesa's llvmpipe compiles its texture sampling and blending for each machine
// (SSE/AVX2 on x86-64, NEON on aarch64), and the two round a sprite's
// filtered and blended texels differently in a few pixels of some frames: by
// at most 3 of 255 on this script.
constexpr int kMaxPixelDifference = 3;
// The playfield's own arithmetic is IEEE single precision without fused
// multiply-adds (every target is built with -ffp-contract=off), and Debian's
// two builds of STK give the same samples here, though its arm64 library
// fuses some of its own: the sound is the same bit for bit.
constexpr double kMaxSampleDifference = 0;

// Aims, then launches buildings from the four sides so that they meet, burn
// and bounce off every edge, and moves an aiming finger to bend the pitch.
const char* const kScript =
    "1 down L 140 170\n"
    "3 down R 340 150\n"
    "5 down B 30 40\n"
    "8 up B 30 40\n"
    "12 down B 450 280\n"
    "15 up B 450 280\n"
    "20 down B 240 300\n"
    "23 up B 240 300\n"
    "30 down B 20 300\n"
    "33 up B 20 300\n"
    "40 move R 400 100\n"
    "45 down B 460 30\n"
    "48 up B 460 30\n"
    "60 down B 100 160\n"
    "63 up B 100 160\n";
const std::vector<std::string> kFrames = {"30", "90", "180", "300"};

class BothMachines : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(CAROMBOX_NATIVE_BINARY)) {
            GTEST_SKIP() << "no x86-64 player at " << CAROMBOX_NATIVE_BINARY
                         << " to compare with: build the release preset first";
        }
        std::ofstream(dir_ / "show.script") << kScript;
    }

    // Plays the script with `program`; its files go to dir_/name.
    void play(const std::string& program, const std::string& name) {
        std::string snapshots;
        for (const std::string& f : kFrames) {
            snapshots += (snapshots.empty() ? "" : ",") + f;
        }
        fs::create_directories(dir_ / name);
        const auto r = testing_support::run(
            {program, "--headless", "--script", (dir_ / "show.script").string(), "--frames",
             kFrames.back(), "--snapshots", snapshots, "--seed", "7", "--out",
             (dir_ / name).string()},
            dir_ / name);
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    }

    const testing_support::ScratchFolder dir_{"carombox-cross"};
};

TEST_F(BothMachines, PlayTheSamePicturesAndSound) {
    ASSERT_NO_FATAL_FAILURE(play(CAROMBOX_NATIVE_BINARY, "x86-64"));
    ASSERT_NO_FATAL_FAILURE(play(CAROMBOX_BINARY, "aarch64"));

    for (const std::string& frame : kFrames) {
        const std::string file = "frame-" + std::string(6 - frame.size(), '0') + frame + ".png";
        int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        const auto a = testing_support::picture(dir_ / "x86-64" / file, w1, h1);
        const auto b = testing_support::picture(dir_ / "aarch64" / file, w2, h2);
        ASSERT_FALSE(a.empty()) << file;
        ASSERT_EQ(w1, w2) << file;
        ASSERT_EQ(h1, h2) << file;
        ASSERT_EQ(a.size(), b.size()) << file;
        int largest = 0;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const int d = std::abs(int(a[i]) - int(b[i]));
            largest = std::max(largest, d);
            differing += d != 0;
        }
        std::printf("%s: %zu of %zu channel values differ, by at most %d\n", file.c_str(),
                    differing, a.size(), largest);
        EXPECT_LE(largest, kMaxPixelDifference) << file << ": " << differing << " values differ";
    }

    SF_INFO i1, i2;
    const auto a = testing_support::sound(dir_ / "x86-64" / "audio.wav", i1);
    const auto b = testing_support::sound(dir_ / "aarch64" / "audio.wav", i2);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(i1.channels, i2.channels);
    ASSERT_EQ(i1.samplerate, i2.samplerate);
    ASSERT_EQ(a.size(), b.size());
    double largest = 0, loudest = 0;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = std::fabs(double(a[i]) - double(b[i]));
        largest = std::max(largest, d);
        loudest = std::max(loudest, std::fabs(double(a[i])));
        differing += d != 0;
    }
    std::printf("audio.wav: %zu of %zu samples differ, by at most %g (loudest %g)\n", differing,
                a.size(), largest, loudest);
    // A run where the sound never started would agree trivially.
    EXPECT_GT(loudest, 0.05);
    EXPECT_LE(largest, kMaxSampleDifference) << differing << " samples differ";
}

}  // namespace
