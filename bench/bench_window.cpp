// The desktop backend on the machine's display (run it under Xvfb where there
// is none): the frame times of the window with 100 buildings in flight, and
// how late a launch's pluck reaches the sound card.
//
//   xvfb-run -s "-screen 0 1280x800x24" build/release/bench/bench_window
#include <benchmark/benchmark.h>
#include <stk/Plucked.h>
#include <stk/Shakers.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench/BusyField.h"
#include "platform/backend/sdl/SdlApp.h"
#include "platform/backend/sdl/SdlAudio.h"
#include "platform/ui/UIApplication.h"
#include "renderer.h"

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

void BM_WindowFrames(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::SdlApp backend;
    platform::ApplicationSession session(&backend);
    session.launch();
    fillBusyField();
    for (int i = 0; i < 60; ++i) {
        backend.step(session.application());
    }
    std::vector<double> frames;
    for (auto _ : state) {
        frames.clear();
        auto last = Clock::now();
        for (int i = 0; i < 600; ++i) {
            backend.step(session.application());
            const auto now = Clock::now();
            frames.push_back(std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
    }
    state.counters["median_ms"] = percentile(frames, 0.5);
    state.counters["p99_ms"] = percentile(frames, 0.99);
    state.counters["fps"] = 1000.0 / percentile(frames, 0.5);
}
BENCHMARK(BM_WindowFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

// From a launch on the main thread, in a frame of the 60 Hz loop, to the
// start of the first audio buffer that sounds the pluck, with SDL's audio
// thread running 512-frame buffers at 24000 Hz as a device would.
std::atomic<int64_t> g_firstSound{0};

void timedCallback(float* buffer, unsigned long frames, void*) {
    const int64_t start = Clock::now().time_since_epoch().count();
    audio_callback(buffer, frames, nullptr);
    if (g_firstSound.load() == 0 &&
        std::any_of(buffer, buffer + 2 * frames, [](float s) { return s != 0.0f; })) {
        g_firstSound.store(start);
    }
}

void BM_LaunchToSound(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The playfield without a GL context (drawing is not measured here), or
    // what the window benchmark left of it: objects, and voices made anew.
    platform::SdlAudio unused;
    platform::setAudioOutput(&unused);
    if (!g_bouncers[0]) {
        init();
        MoAudio::stop();
    }
    if (!pluckah) {
        pluckah = new stk::Plucked(200.0);
        drummah = new stk::Shakers();
    }
    platform::SdlAudio device;
    device.open(24000.0, 512, 2);
    device.start(timedCallback, nullptr);

    std::vector<double> waits;
    UITouch a(UITouchPhaseBegan, {100, 100}), b(UITouchPhaseBegan, {100, 300});
    NSSet aim{&a, &b};
    MoTouch::handleTouches(nullptr, &aim);
    for (auto _ : state) {
        for (int trial = 0; trial < 40; ++trial) {
            // Silence first, so the next sound is this launch's pluck.
            pluckah->clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            g_firstSound.store(0);
            // An input event waits up to a frame for the loop to take it.
            std::this_thread::sleep_for(std::chrono::microseconds(trial * 16667 / 40));
            const auto event = Clock::now();
            std::this_thread::sleep_for(std::chrono::microseconds(16667 - trial * 16667 / 40));
            UITouch builder(UITouchPhaseBegan, {200, 50});
            NSSet set{&builder};
            MoTouch::handleTouches(nullptr, &set);
            builder.setPhase(UITouchPhaseEnded);
            MoTouch::handleTouches(nullptr, &set);
            while (g_firstSound.load() == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            waits.push_back(double(g_firstSound.load() - event.time_since_epoch().count()) / 1e6);
            for (Projectile* p : g_bouncers) {
                p->active = false;
            }
        }
    }
    device.stop();
    platform::setAudioOutput(nullptr);
    state.counters["median_ms"] = percentile(waits, 0.5);
    state.counters["max_ms"] = percentile(waits, 1.0);
    state.counters["bound_ms"] = 512.0 / 24.0 + 1000.0 / 60.0;
}
BENCHMARK(BM_LaunchToSound)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
