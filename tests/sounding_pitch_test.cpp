// The pitch the string really sounds: measured in what audio_callback
// writes (a spectral peak of its left channel at 24000 Hz) and compared with
// the model that the instrument outputs send and the scales snap with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/backend/headless/MidiFileRecorder.h"
#include "platform/kit/MpeEncoder.h"
#include "platform/kit/PitchSnap.h"
#include "platform/kit/StringPitch.h"
#include "platform/kit/Tuning.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/Pitch.h"
#include "tests/support/PlayfieldHarness.h"

namespace {

using namespace testing_support;
namespace sp = platform::stringPitch;

constexpr double kRate = 24000.0;

// Half a second of the string's left channel, after a tenth of a second in
// which it settles on its pitch.
std::vector<float> ringing() {
    std::vector<float> buffer(2 * 512);
    std::vector<float> left;
    for (int done = 0; done < 15360; done += 512) {
        EXPECT_TRUE(audio().pull(buffer.data(), 512));
        if (done >= 2560) {
            for (int i = 0; i < 512; ++i) {
                left.push_back(buffer[2 * std::size_t(i)]);
            }
        }
    }
    left.resize(12000);
    return left;
}

class SetPitch : public PlayfieldTest, public ::testing::WithParamInterface<float> {};

// Up to 3000 Hz, beyond the aim's reach (1731 Hz, three times the field's
// diagonal); the measured figures are printed for the record.
TEST_P(SetPitch, SoundsWhereTheModelSays) {
    threeFingers(true);
    g_fc = GetParam();
    const double predicted = sp::soundingPitch(GetParam());
    const double measured = spectralPeak(ringing(), kRate, predicted);
    std::printf(
        "g_fc %7.1f Hz: nominal x48000/44100 %8.2f Hz, model %8.2f Hz, measured %8.2f Hz "
        "(%+.3f cents)\n",
        double(GetParam()), GetParam() * 48000.0 / 44100.0, predicted, measured,
        centsBetween(measured, predicted));
    EXPECT_NEAR(centsBetween(measured, predicted), 0.0, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Table, SetPitch,
                         ::testing::Values(200.0f, 262.0f, 440.0f, 600.0f, 880.0f, 1000.0f, 1298.0f,
                                           1731.0f, 2500.0f, 3000.0f));

TEST(StringPitch, SetPitchForInvertsSoundingPitch) {
    for (double set = sp::kLowestSet; set <= 3000.0; set *= 1.01) {
        EXPECT_NEAR(centsBetween(sp::setPitchFor(sp::soundingPitch(set)), set), 0.0, 1e-6) << set;
    }
    // Outside what the string can sound, the nearest end.
    EXPECT_EQ(sp::setPitchFor(1.0), sp::kLowestSet);
    EXPECT_EQ(sp::soundingPitch(0.0), sp::soundingPitch(sp::kLowestSet));
}

struct SnapCase {
    const char* scale;
    platform::Snap mode;
    float aimDistance;  // field points between the two aiming fingers
};

class Snapped : public PlayfieldTest, public ::testing::WithParamInterface<SnapCase> {
  protected:
    void TearDown() override {
        platform::pitchSnap::install(nullptr, platform::Snap::Nearest);
        PlayfieldTest::TearDown();
    }
};

// The aim through the toy's own path: two fingers set the pitch, a third
// launches; what sounds is the scale's note.
TEST_P(Snapped, TheStringSoundsTheScaleNote) {
    const SnapCase& c = GetParam();
    const double lo = sp::soundingPitch(sp::kLowestSet);
    const double hi = sp::soundingPitch(sp::kHighestSet);
    const platform::Tuning tuning =
        platform::Tuning::builtIn(c.scale, *platform::rootFrequency("D"), lo, hi);
    platform::pitchSnap::install(&tuning, c.mode);
    static Finger a, b, launcher;
    a.at(40.0f, 100.0f);
    b.at(40.0f + c.aimDistance, 100.0f);
    launcher.at(240.0f, 300.0f);
    deliver(UITouchPhaseBegan, {&a});
    deliver(UITouchPhaseBegan, {&b});
    renderFrame();
    const double continuous = sp::soundingPitch(3.0 * c.aimDistance);
    const double note = tuning.snap(continuous, c.mode);
    deliver(UITouchPhaseBegan, {&launcher});
    deliver(UITouchPhaseEnded, {&launcher});
    renderFrame();

    const double measured = spectralPeak(ringing(), kRate, note);
    const double offNote = centsBetween(measured, note);
    std::printf("%s, aim %.1f: continuous %.2f Hz, note %.2f Hz, measured %.2f Hz (%+.3f cents)\n",
                c.scale, double(c.aimDistance), continuous, note, measured, offNote);
    EXPECT_NEAR(offNote, 0.0, 5.0);
    // And it is the note the mode asks for.
    const double moved = centsBetween(note, continuous);
    if (c.mode == platform::Snap::Down) {
        EXPECT_LE(moved, 1e-6);
    } else if (c.mode == platform::Snap::Up) {
        EXPECT_GE(moved, -1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Snapped,
    ::testing::Values(SnapCase{"chromatic", platform::Snap::Nearest, 77.0f},
                      SnapCase{"major", platform::Snap::Nearest, 100.0f},
                      SnapCase{"major", platform::Snap::Down, 150.0f},
                      SnapCase{"minor", platform::Snap::Up, 150.0f},
                      SnapCase{"major-pentatonic", platform::Snap::Nearest, 310.0f},
                      SnapCase{"minor-pentatonic", platform::Snap::Nearest, 420.0f}));

TEST_F(PlayfieldTest, WithoutAScaleTheAimSetsThePitchAsItIs) {
    static Finger a, b;
    a.at(40.0f, 100.0f);
    b.at(40.0f + 123.4f, 100.0f);
    deliver(UITouchPhaseBegan, {&a});
    deliver(UITouchPhaseBegan, {&b});
    renderFrame();
    // As the toy computes it: three times the fingers' distance.
    EXPECT_EQ(g_fc.load(), 3.0f * ((40.0f + 123.4f) - 40.0f));
}

// The note ends where the string has rung down by kRingDownDb: its
// fundamental, measured a second apart, falls at the rate the encoder
// computes from the voice's loop.
TEST_F(PlayfieldTest, RingsDownAtTheRateTheNoteEndsBy) {
    for (const float set : {300.0f, 600.0f, 1200.0f}) {
        resetPlayfield();
        threeFingers(true);
        g_fc = set;
        const double hz = sp::soundingPitch(set);
        std::vector<float> left;
        std::vector<float> buffer(2 * 512);
        for (int done = 0; done < 36000; done += 512) {
            EXPECT_TRUE(audio().pull(buffer.data(), 512));
            for (int i = 0; i < 512; ++i) {
                left.push_back(buffer[2 * std::size_t(i)]);
            }
        }
        const auto level = [&](std::size_t from) {
            const std::vector<float> part(left.begin() + long(from),
                                          left.begin() + long(from) + 4800);
            return 20.0 * std::log10(spectrumAt(part, kRate, hz));
        };
        const double measured = level(4800) - level(4800 + 24000);
        const double predicted = platform::MpeEncoder::kRingDownDb * 60.0 /
                                 platform::ringFrames(set, platform::MpeEncoder::kRingDownDb);
        std::printf("g_fc %.0f Hz rings down %.2f dB a second, %.2f dB predicted\n", double(set),
                    measured, predicted);
        EXPECT_NEAR(measured, predicted, 0.1 * predicted);
    }
}

// With a scale installed and the MIDI file listening, the frame step still
// allocates nothing: the aim snaps in place and the events are only copied.
TEST_F(PlayfieldTest, SnappedAndRecordedFramesAllocateNothing) {
    const platform::Tuning tuning = platform::Tuning::builtIn(
        "major", 440.0, sp::soundingPitch(sp::kLowestSet), sp::soundingPitch(sp::kHighestSet));
    platform::pitchSnap::install(&tuning, platform::Snap::Nearest);
    auto recorder = std::make_unique<platform::MidiFileRecorder>();
    recorder->listen();
    for (int i = 0; i < kNumBouncers; ++i) {
        launch(i, {float(20 + (i * 37) % 440), float(20 + (i * 53) % 280), 0},
               {float(i % 7) - 3, float(i % 5) - 2, 0}, 25.0f + 10 * (i % 4), i % 4);
    }
    setCollisionNum(1000.0f);
    threeFingers(false);
    renderFrame();
    recorder->endFrame(1);
    const std::size_t before = recorder->track().size();

    std::size_t allocations = 0;
    for (int frame = 2; frame < 12; ++frame) {
        {
            AllocationCounter counter;
            renderFrame();
            allocations += counter.count();
        }
        recorder->endFrame(frame);
    }
    platform::pitchSnap::install(nullptr, platform::Snap::Nearest);
    EXPECT_EQ(allocations, 0u);
    // And it heard the collisions of those frames.
    EXPECT_GT(recorder->track().size(), before + 10 * 4);
}

}  // namespace
