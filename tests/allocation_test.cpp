// The frame step, the touch handling and the audio callback allocate nothing.
#include <gtest/gtest.h>

#include "tests/support/CountingAllocator.h"
#include "tests/support/PlayfieldHarness.h"

namespace {

using namespace testing_support;

TEST_F(PlayfieldTest, BusyFrameAllocatesNothing) {
    for (int i = 0; i < kNumBouncers; ++i) {
        // Fills every slot, at x from 20 to 459 and y from 20 to 299, inside the field. Sizes
        // follow the rule in launchFrom, 25 to 55.
        launch(i, {float(20 + (i * 37) % 440), float(20 + (i * 53) % 280), 0},
               {float(i % 7) - 3, float(i % 5) - 2, 0}, 25.0f + 10 * (i % 4), i % 4);
    }
    // Far above the default of 30, so a few hits do not retire buildings and thin out the load.
    setCollisionNum(1000.0f);
    threeFingers(false);
    renderFrame();  // the sprite arrays are filled at the first drawing

    AllocationCounter counter;
    for (int frame = 0; frame < 10; ++frame) {
        renderFrame();
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST_F(PlayfieldTest, TouchesAndLaunchesAllocateNothing) {
    Finger a, b, c;
    a.at(100, 100);
    b.at(300, 100);
    c.at(200, 250);
    NSSet down{&a.touch, &b.touch, &c.touch};
    NSSet moved{&a.touch};
    NSSet up{&c.touch};
    const std::vector<MoTouchTrack> tracks;

    // The sets and the track list are built before counting starts, so their own memory stays out
    // of the result.
    AllocationCounter counter;
    for (UITouch* t : down) {
        t->setPhase(UITouchPhaseBegan);
    }
    touchCallback(&down, nullptr, tracks, nullptr);
    a.touch.setPhase(UITouchPhaseMoved);
    touchCallback(&moved, nullptr, tracks, nullptr);
    c.touch.setPhase(UITouchPhaseEnded);
    touchCallback(&up, nullptr, tracks, nullptr);
    EXPECT_EQ(counter.count(), 0u);
    // Shows that the counted section really went through a launch, which needs c in the third
    // slot.
    EXPECT_TRUE(g_bouncers[0]->active);
}

TEST_F(PlayfieldTest, AudioCallbackAllocatesNothingWithPluckAndStrikesPending) {
    std::vector<float> buffer(2 * 4096);
    audio_callback(buffer.data(), 512, nullptr);  // voices warmed up
    for (int i = 0; i < 50; ++i) {
        playCollisionSound();
    }
    launch(0, {10, 10, 0}, {0, 0, 0});
    threeFingers(true);

    AllocationCounter counter;
    // This call takes all 50 strikes at once, in the largest buffer the vector holds; the next
    // covers a single frame.
    audio_callback(buffer.data(), 4096, nullptr);
    audio_callback(buffer.data(), 1, nullptr);
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
