// Plucks, strikes and the pitch handed from the main thread to a real audio
// thread: nothing lost, no data race, no allocation, and teardown that never
// lets the callback meet a freed voice.
#include <gtest/gtest.h>
#include <stk/Plucked.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/backend/headless/HeadlessAudio.h"
#include "platform/kit/MoTouch.h"
#include "renderer.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingShakers.h"

namespace {

// The audio thread of a device: pulls 512-frame buffers until told to stop.
class DeviceThread {
  public:
    explicit DeviceThread(platform::HeadlessAudio& audio)
        : thread_([this, &audio] {
              std::vector<float> buffer(2 * 512);
              testing_support::AllocationCounter counter;  // this thread only
              while (!stop_.load()) {
                  if (audio.pull(buffer.data(), 512)) {
                      buffers_.fetch_add(1);
                  }
              }
              allocations_ = counter.count();
          }) {}
    //! Waits, yielding, until `n` more buffers were pulled; false if ten
    //! seconds pass first.
    [[nodiscard]] bool waitForBuffers(int n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int start = buffers_.load(); buffers_.load() < start + n;) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }
    std::size_t join() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return allocations_;
    }
    ~DeviceThread() { join(); }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<int> buffers_{0};
    std::size_t allocations_ = 0;
    std::thread thread_;
};

TEST(Handoff, EveryPluckAndStrikeReachesTheAudioThread) {
    platform::HeadlessAudio audio;
    platform::setAudioOutput(&audio);
    init();
    auto* shaker = new testing_support::CountingShakers();
    stk::Shakers* original = drummah;
    drummah = shaker;  // before the device thread starts, so no race
    delete original;

    DeviceThread device(audio);
    UITouch a(UITouchPhaseBegan, {100, 100}), b(UITouchPhaseBegan, {100, 300});
    NSSet aiming{&a, &b};
    MoTouch::handleTouches(nullptr, &aiming);
    int strikes = 0;
    for (int round = 0; round < 200; ++round) {
        UITouch builder(UITouchPhaseBegan, {200, 50.0f + round});
        NSSet set{&builder};
        MoTouch::handleTouches(nullptr, &set);
        builder.setPhase(UITouchPhaseEnded);
        MoTouch::handleTouches(nullptr, &set);
        for (int i = 0; i < round % 7; ++i, ++strikes) {
            playCollisionSound();
        }
        g_fc.store(200.0f + round, std::memory_order_relaxed);
    }
    EXPECT_TRUE(device.waitForBuffers(2)) << "the audio thread pulled no buffers";
    const std::size_t allocations = device.join();

    EXPECT_EQ(shaker->strikes, strikes);
    EXPECT_EQ(allocations, 0u);
    int launched = 0;
    for (const Projectile* p : g_bouncers) {
        launched += p->active;
    }
    EXPECT_EQ(launched, 100);

    cleanup();
    platform::setAudioOutput(nullptr);
}

TEST(Handoff, CleanupStopsTheOutputBeforeFreeingTheVoices) {
    platform::HeadlessAudio audio;
    platform::setAudioOutput(&audio);
    // The callback needs only the voices and the pitch.
    pluckah = new stk::Plucked(200.0);
    drummah = new stk::Shakers();
    ASSERT_TRUE(MoAudio::init(24000.0, 512, 2));
    ASSERT_TRUE(MoAudio::start(audio_callback, nullptr));

    DeviceThread device(audio);
    EXPECT_TRUE(device.waitForBuffers(3)) << "the audio thread pulled no buffers";
    cleanup();
    EXPECT_FALSE(audio.running());
    EXPECT_EQ(pluckah, nullptr);
    device.join();
    platform::setAudioOutput(nullptr);
}

// Waits, yielding, until `done` holds or ten seconds pass; whether it held.
template <typename Done>
bool waitFor(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A callback held inside its buffer until the test lets it go.
struct HeldCallback {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> returned{false};

    static void run(float* buffer, unsigned long frames, void* self) {
        auto* held = static_cast<HeldCallback*>(self);
        held->entered.store(true);
        while (!held->release.load()) {
        }
        std::fill(buffer, buffer + 2 * frames, 0.5f);
        held->returned.store(true);
    }
};

TEST(Handoff, StopReturnsOnlyAfterARunningCallbackHasReturned) {
    platform::HeadlessAudio audio;
    HeldCallback held;
    ASSERT_TRUE(audio.start(&HeldCallback::run, &held));
    std::vector<float> buffer(2 * 64);
    std::thread device([&] { audio.pull(buffer.data(), 64); });
    const bool entered = waitFor([&] { return held.entered.load(); });

    std::atomic<bool> returnedWhenStopped{false};
    std::thread stopper([&] {
        audio.stop();
        returnedWhenStopped = held.returned.load();
    });
    // Let the callback go only once stop() has begun.
    const bool stopping = waitFor([&] { return !audio.running(); });
    held.release = true;
    stopper.join();
    device.join();

    EXPECT_TRUE(entered);
    EXPECT_TRUE(stopping);
    EXPECT_TRUE(returnedWhenStopped);
    EXPECT_EQ(buffer[0], 0.5f);
    // Stopped, a pull leaves the callback alone and gives silence.
    EXPECT_FALSE(audio.pull(buffer.data(), 64));
    EXPECT_EQ(buffer[0], 0.0f);
}

}  // namespace
