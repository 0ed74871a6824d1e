// The sound: what audio_callback writes, compared with the same STK voices
// driven directly, and the pitch the string rings at.
#include <gtest/gtest.h>
#include <stk/Plucked.h>
#include <stk/Shakers.h>

#include <cmath>
#include <vector>

#include "platform/kit/MoRandom.h"
#include "tests/support/CountingShakers.h"
#include "tests/support/PlayfieldHarness.h"

namespace {

using namespace testing_support;

std::vector<float> pull(unsigned long frames, unsigned long bufferFrames = 512) {
    std::vector<float> out(2 * frames);
    for (unsigned long done = 0; done < frames; done += bufferFrames) {
        const unsigned long n = std::min(bufferFrames, frames - done);
        EXPECT_TRUE(audio().pull(out.data() + 2 * done, n));
    }
    return out;
}

// Launches one projectile through the touch path, which plucks the string.
void launchOne() {
    threeFingers(true);
}

TEST_F(PlayfieldTest, SilentBeforeTheFirstLaunch) {
    for (float s : pull(4096)) {
        ASSERT_EQ(s, 0.0f);
    }
}

class BufferSize : public PlayfieldTest, public ::testing::WithParamInterface<unsigned long> {};

TEST_P(BufferSize, MatchesTheVoicesPlayedDirectly) {
    launchOne();
    playCollisionSound();
    srand(9);
    const std::vector<float> first = pull(1000, GetParam());
    g_fc = 600.0f;
    const std::vector<float> second = pull(1000, GetParam());

    // The same voices by hand: a pluck and a strike, then per output frame a
    // retune, two string samples and two shaker samples.
    stk::Plucked string(200.0);
    stk::Shakers shaker;
    // The voices draw as the audio loop does, from the sound's stream.
    const MoRandom::SoundStream sound;
    srand(9);
    string.pluck(1.0);
    shaker.noteOn(1.0, 0.9);
    for (const auto& [heard, fc] : {std::pair{&first, 440.0}, {&second, 600.0}}) {
        for (std::size_t i = 0; i < 1000; ++i) {
            string.setFrequency(fc);
            float left = float(string.tick(0));
            float right = float(string.tick(0));
            left = float(double(left) + shaker.tick(0));
            right = float(double(right) + shaker.tick(0));
            ASSERT_EQ((*heard)[2 * i], left) << "frame " << i;
            ASSERT_EQ((*heard)[2 * i + 1], right) << "frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, BufferSize, ::testing::Values(1ul, 7ul, 512ul, 4096ul));

TEST_F(PlayfieldTest, HighPitchReachesTheStringAsItIs) {
    g_fc = 5000.0f;
    launchOne();
    srand(9);
    const std::vector<float> heard = pull(1000);

    stk::Plucked string(200.0);
    stk::Shakers shaker;
    // The voices draw as the audio loop does, from the sound's stream.
    const MoRandom::SoundStream sound;
    srand(9);
    string.pluck(1.0);
    for (std::size_t i = 0; i < 1000; ++i) {
        string.setFrequency(5000.0);
        float left = float(string.tick(0));
        float right = float(string.tick(0));
        left = float(double(left) + shaker.tick(0));
        right = float(double(right) + shaker.tick(0));
        ASSERT_EQ(heard[2 * i], left) << "frame " << i;
        ASSERT_EQ(heard[2 * i + 1], right) << "frame " << i;
    }
}

TEST_F(PlayfieldTest, EmptyBufferIsLeftUntouched) {
    launchOne();
    float sentinel[2] = {42.0f, 42.0f};
    audio_callback(sentinel, 0, nullptr);
    EXPECT_EQ(sentinel[0], 42.0f);
    EXPECT_EQ(sentinel[1], 42.0f);
}

// The frequency of the string's own sample stream (48000 voice samples a
// second, left and right interleaved), from the autocorrelation peak.
double ringingFrequency(const std::vector<float>& stereo) {
    const int n = int(stereo.size());
    auto corr = [&](int lag) {
        double s = 0;
        for (int i = 0; i + lag < n; ++i) {
            s += double(stereo[i]) * stereo[i + lag];
        }
        return s;
    };
    int best = 0;
    double bestValue = 0;
    for (int lag = 20; lag < 600; ++lag) {
        if (const double c = corr(lag); c > bestValue) {
            bestValue = c;
            best = lag;
        }
    }
    const double l = corr(best - 1), c = corr(best), r = corr(best + 1);
    const double lag = best + 0.5 * (l - r) / (l - 2 * c + r);
    return 48000.0 / lag;
}

struct PitchCase {
    float fc;
    double heard;
};

class Pitch : public PlayfieldTest, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(Pitch, StringRingsAtTheVoiceRateScaledPitchAndNeverWarns) {
    g_fc = GetParam().fc;
    launchOne();
    ::testing::internal::CaptureStderr();
    const std::vector<float> sound = pull(12000);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // STK's loop runs about one voice sample longer than the nominal period,
    // so the string rings a little flat; 3% still tells 48000 voice samples a
    // second (x 1.088) from 44100 (x 1) or 24000 (x 0.54).
    EXPECT_NEAR(ringingFrequency(sound), GetParam().heard, GetParam().heard * 0.03);
}

// 48000 / 44100 of the pitch; under the string's lowest frequency, its lowest.
INSTANTIATE_TEST_SUITE_P(Hz, Pitch,
                         ::testing::Values(PitchCase{440.0f, 478.91}, PitchCase{600.0f, 653.06},
                                           PitchCase{1000.0f, 1088.44}, PitchCase{100.0f, 217.69},
                                           PitchCase{0.0f, 217.69}));

class Strikes : public PlayfieldTest {
  protected:
    void SetUp() override {
        PlayfieldTest::SetUp();
        delete drummah;
        drummah = shaker = new CountingShakers();
    }
    CountingShakers* shaker = nullptr;
};

TEST_F(Strikes, EveryStrikeOfAFrameReachesTheShaker) {
    for (int i = 0; i < 300; ++i) {
        playCollisionSound();
    }
    pull(1);
    EXPECT_EQ(shaker->strikes, 300);
    pull(512);
    EXPECT_EQ(shaker->strikes, 300);
}

TEST_F(Strikes, ACollisionAndAnEdgeBounceInOneFrameStrikeTwice) {
    launch(0, {200, 160, 0}, {0, 0, 0});
    launch(1, {210, 160, 0}, {0, 0, 0});
    launch(2, {479, 20, 0}, {2, 0, 0}, 1.0f);
    renderFrame();
    pull(1);
    EXPECT_EQ(shaker->strikes, 2);
}

}  // namespace
