// The program's own rand(): its numbers, its two streams, and libstk drawing
// from it rather than from the C library.
#include <gtest/gtest.h>
#include <stk/Noise.h>
#include <stk/Plucked.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/kit/MoAudio.h"
#include "platform/kit/MoRandom.h"

namespace {

using MoRandom::Pcg32;
using MoRandom::Stream;

// The first rand() values of each stream for a few seeds. Stored sessions and
// scripts replay through these numbers: they are fixed for ever.
struct FirstNumbersCase {
    unsigned seed;
    std::array<int, 4> toy;
    std::array<int, 4> sound;
};

class FirstNumbers : public ::testing::TestWithParam<FirstNumbersCase> {};

TEST_P(FirstNumbers, AreFixed) {
    const FirstNumbersCase& c = GetParam();
    srand(c.seed);
    for (int expected : c.toy) {
        EXPECT_EQ(rand(), expected);
    }
    const MoRandom::SoundStream sound;
    for (int expected : c.sound) {
        EXPECT_EQ(rand(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, FirstNumbers,
    ::testing::Values(FirstNumbersCase{0,
                                       {1255454238, 164826939, 1720070066, 1457011261},
                                       {240211251, 197829499, 1740714976, 17247191}},
                      FirstNumbersCase{1,
                                       {660787585, 409790775, 1938077803, 1135542988},
                                       {256433044, 869501821, 1745142721, 1557715688}},
                      FirstNumbersCase{7,
                                       {535408667, 2012950348, 983126548, 841267382},
                                       {285963075, 1951962329, 303527621, 1626278860}},
                      FirstNumbersCase{4294967295u,
                                       {247096481, 2120603206, 1949539207, 1787231311},
                                       {1371397608, 370419427, 1658362697, 1801321802}}),
    [](const auto& info) { return "Seed" + std::to_string(info.param.seed); });

// The generator is PCG32 as published: its reference demo (seed 42, stream
// 54) prints these first numbers.
TEST(Pcg32, GivesTheReferenceNumbers) {
    Pcg32 g(42, 54);
    for (uint32_t expected :
         {0xa15c02b7u, 0x7b47f409u, 0xba1d3330u, 0x83d2f293u, 0xbfa4784bu, 0xcbed606eu}) {
        EXPECT_EQ(g.next(), expected);
    }
}

// A role's draws, interleaved with the other's in some order: 't' draws for
// the toy, 's' for the sound (on this thread, as the headless player's pull
// does, or on another, as the window's audio thread does).
struct InterleaveCase {
    const char* name;
    const char* order;
    bool soundOnAnotherThread;
};

class Interleaved : public ::testing::TestWithParam<InterleaveCase> {};

TEST_P(Interleaved, GiveEachRoleItsOwnSequence) {
    constexpr unsigned kSeed = 2024;
    srand(kSeed);
    std::vector<int> toy, sound;
    for (const char* c = GetParam().order; *c; ++c) {
        if (*c == 't') {
            toy.push_back(rand());
        } else if (GetParam().soundOnAnotherThread) {
            std::thread([&sound] {
                const MoRandom::SoundStream s;
                sound.push_back(rand());
            }).join();
        } else {
            const MoRandom::SoundStream s;
            sound.push_back(rand());
        }
    }
    Pcg32 toyAlone = MoRandom::streamOf(kSeed, Stream::Toy);
    Pcg32 soundAlone = MoRandom::streamOf(kSeed, Stream::Sound);
    for (std::size_t i = 0; i < toy.size(); ++i) {
        EXPECT_EQ(toy[i], MoRandom::toRand(toyAlone.next())) << "toy draw " << i;
    }
    for (std::size_t i = 0; i < sound.size(); ++i) {
        EXPECT_EQ(sound[i], MoRandom::toRand(soundAlone.next())) << "sound draw " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, Interleaved,
                         ::testing::Values(InterleaveCase{"ToyFirst", "ttttssss", false},
                                           InterleaveCase{"SoundFirst", "sssstttt", false},
                                           InterleaveCase{"Alternating", "tstststs", false},
                                           InterleaveCase{"Bursts", "sstssstt", false},
                                           InterleaveCase{"AudioThread", "tstssstt", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A thread that is neither the toy's nor the sound's (a library's worker)
// draws and seeds without disturbing either stream.
TEST(OtherThreads, LeaveBothStreamsAlone) {
    srand(5);
    const int toyFirst = rand();
    std::thread([] {
        srand(99);
        for (int i = 0; i < 100; ++i) {
            (void)rand();
        }
    }).join();
    Pcg32 toy = MoRandom::streamOf(5, Stream::Toy);
    EXPECT_EQ(toyFirst, MoRandom::toRand(toy.next()));
    EXPECT_EQ(rand(), MoRandom::toRand(toy.next()));
    const MoRandom::SoundStream sound;
    EXPECT_EQ(rand(), MoRandom::toRand(MoRandom::streamOf(5, Stream::Sound).next()));
}

// The audio loop draws from the sound's stream for each buffer, and the
// thread that runs it draws from its own again afterwards.
std::vector<int> g_drawn;
void drawingCallback(float* buffer, unsigned long frames, void*) {
    for (unsigned long i = 0; i < 2 * frames; ++i) {
        buffer[i] = 0.0f;
    }
    g_drawn.push_back(rand());
}

TEST(RenderAudio, DrawsFromTheSoundsStream) {
    srand(11);
    float buffer[2 * 8];
    g_drawn.clear();
    platform::renderAudio(drawingCallback, nullptr, buffer, 8);
    platform::renderAudio(drawingCallback, nullptr, buffer, 8);
    Pcg32 sound = MoRandom::streamOf(11, Stream::Sound);
    ASSERT_EQ(g_drawn.size(), 2u);
    EXPECT_EQ(g_drawn[0], MoRandom::toRand(sound.next()));
    EXPECT_EQ(g_drawn[1], MoRandom::toRand(sound.next()));
    EXPECT_EQ(rand(), MoRandom::toRand(MoRandom::streamOf(11, Stream::Toy).next()));
}

// STK's noise, seeded inside libstk (Noise's constructor calls srand), comes
// from our generator: the C library's would give other numbers.
TEST(Stk, NoiseIsSeededAndDrawnFromOurs) {
    stk::Noise noise(42);
    Pcg32 toy = MoRandom::streamOf(42, Stream::Toy);
    for (int i = 0; i < 8; ++i) {
        const double expected = 2.0 * MoRandom::toRand(toy.next()) / (RAND_MAX + 1.0) - 1.0;
        EXPECT_EQ(noise.tick(), expected) << "sample " << i;
    }
}

// Plucked::pluck, compiled into libstk, fills the string with our noise: it
// takes exactly one number a sample of the string's delay from our stream.
class OpenPlucked : public stk::Plucked {
  public:
    using stk::Plucked::Plucked;
    double delay() const { return delayLine_.getDelay(); }
};

TEST(Stk, PluckInsideLibstkDrawsFromOurs) {
    OpenPlucked string(200.0);  // seeds from the clock, as the toy's does
    srand(3);
    string.pluck(1.0);
    const int next = rand();
    Pcg32 toy = MoRandom::streamOf(3, Stream::Toy);
    int taken = 0;
    while (taken < 100000 && MoRandom::toRand(toy.next()) != next) {
        ++taken;
    }
    EXPECT_EQ(taken, int(std::ceil(string.delay())));
}

}  // namespace
