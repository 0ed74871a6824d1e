// The desktop backend on the machine's display (run it under Xvfb where there
// is none): the frame times of the window with 100 buildings in flight, the
// share of a core the program takes in play and idle (paused, unfocused),
// what recording a video adds to the frame loop and how many pictures it drops,
// and how late a launch's pluck reaches the sound card for each buffer size.
//
//   xvfb-run -s "-screen 0 1280x800x24" build/release/bench/bench_window
#include <benchmark/benchmark.h>
#include <stk/Plucked.h>
#include <stk/Shakers.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The process's CPU time over `seconds` of the main loop, in percent of one
// core. SDL's timer wakes a loop that sleeps for events at the end.
double cpuShare(platform::SdlApp& backend, UIApplication& app, double seconds) {
    const auto wake = [](Uint32, void*) -> Uint32 {
        SDL_Event e{};
        e.type = SDL_USEREVENT;
        SDL_PushEvent(&e);
        return 0;
    };
    const SDL_TimerID timer = SDL_AddTimer(Uint32(seconds * 1000), wake, nullptr);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    const double cpu = processSeconds();
    const auto start = Clock::now();
    while (Clock::now() < end) {
        backend.step(app);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    SDL_RemoveTimer(timer);
    return 100.0 * (processSeconds() - cpu) / wall;
}

void key(SDL_Keycode k) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    SDL_PushEvent(&e);
}

void windowEvent(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    SDL_PushEvent(&e);
}

void BM_WindowFrames(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::SdlApp backend;
    platform::ApplicationSession session(&backend);
    session.launch();
    UIApplication& app = session.application();
    for (int i = 0; i < 60; ++i) {
        backend.step(app);
    }
    state.counters["cpu_play_empty_pct"] = cpuShare(backend, app, 3.0);
    fillBusyField();
    for (int i = 0; i < 60; ++i) {
        backend.step(app);
    }
    state.counters["cpu_play_busy_pct"] = cpuShare(backend, app, 3.0);
    key(SDLK_p);
    backend.step(app);
    state.counters["cpu_paused_pct"] = cpuShare(backend, app, 3.0);
    key(SDLK_p);
    backend.step(app);
    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    backend.step(app);
    state.counters["cpu_unfocused_pct"] = cpuShare(backend, app, 3.0);
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    backend.step(app);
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

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The main thread's CPU time a frame of the busy field, in milliseconds,
// over `frames` frames.
double mainThreadMs(platform::SdlApp& backend, UIApplication& app, int frames) {
    const double start = threadSeconds();
    for (int i = 0; i < frames; ++i) {
        backend.step(app);
    }
    return (threadSeconds() - start) * 1000.0 / frames;
}

// Recording live play (R): what it adds to the frame loop on the main thread
// (reading the picture back and handing it over), the encoder's and the
// audio's threads aside, and the pictures dropped in a busy minute because
// the encoder had no free buffer.
void BM_RecordingWindow(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char folder[] = "/tmp/carombox-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("XDG_VIDEOS_DIR", folder, 1);
    platform::SdlApp backend;
    platform::ApplicationSession session(&backend);
    session.launch();
    UIApplication& app = session.application();
    fillBusyField();
    for (int i = 0; i < 60; ++i) {
        backend.step(app);
    }
    for (auto _ : state) {
        const double plain = mainThreadMs(backend, app, 600);
        backend.toggleRecording();
        const double recording = mainThreadMs(backend, app, 600);
        state.counters["main_ms_plain"] = plain;
        state.counters["main_ms_recording"] = recording;
        state.counters["main_ms_extra"] = recording - plain;
        // A minute of the busy field at the display's pace.
        const int64_t before = backend.recorder().dropped();
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(60)) {
            backend.step(app);
        }
        state.counters["dropped_in_busy_minute"] = double(backend.recorder().dropped() - before);
        backend.toggleRecording();
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RecordingWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

// From a launch on the main thread, in a frame of the 60 Hz loop, to the
// start of the first audio buffer that sounds the pluck, with SDL's audio
// thread running buffers of the argument's frames (--buffer) at 24000 Hz as
// a device would.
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
    const auto frames = unsigned(state.range(0));
    platform::SdlAudio device;
    device.configure(frames, false);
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
    state.counters["bound_ms"] = frames / 24.0 + 1000.0 / 60.0;
}
BENCHMARK(BM_LaunchToSound)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
