// What the sound's random numbers cost the audio thread. The string's pluck
// and the shaker draw their noise from rand(), which is the program's own
// (PCG32 on a stream of the sound's, platform/kit/MoRandom.h): it takes no
// lock, where the C library's serialises every caller with one.
//
// BM_RandDraw times one draw: ours, and the C library's for comparison (found
// past ours with dlsym(RTLD_NEXT)). BM_AudioBuffer times every busy audio
// buffer on its own and reports the median, the 99th percentile and the
// worst: alone, while another thread calls rand() without pause (the worst a
// library's thread could do), and while that thread keeps a processor as busy
// without rand(). It also counts the draws one buffer takes and what they
// cost: `draws_per_buffer` times the time of one draw (`rand_us_per_buffer`).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stk/Plucked.h>
#include <stk/Shakers.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/kit/MoAudio.h"
#include "platform/kit/MoRandom.h"
#include "renderer.h"

namespace {

constexpr unsigned long kBuffer = 512;

using RandFunction = int (*)();

// Arg 0: ours; 1: the C library's.
RandFunction randNamed(long which) {
    if (which == 0) {
        return &rand;
    }
    return reinterpret_cast<RandFunction>(dlsym(RTLD_NEXT, "rand"));
}

// The time of one draw, on the sound's stream as the audio loop draws.
void BM_RandDraw(benchmark::State& state) {
    const RandFunction draw = randNamed(state.range(0));
    if (!draw) {
        state.SkipWithError("no rand() past ours");
        return;
    }
    const MoRandom::SoundStream sound;
    for (auto _ : state) {
        benchmark::DoNotOptimize(draw());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandDraw)->ArgName("libc")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// Another thread calls rand() as a launch does (a texture index, then an
// orientation), over and over, until told to stop. As a control, it can draw
// the same numbers from a generator of its own: the same load on the
// processor without rand().
class Hammer {
  public:
    explicit Hammer(bool useRand)
        : thread_([this, useRand] {
              unsigned sink = 0;
              unsigned own = 1;
              while (!stop_.load(std::memory_order_relaxed)) {
                  if (useRand) {
                      sink += unsigned(rand() % 4);
                      sink += unsigned(rand2f(0.0f, 180.0f));
                  } else {
                      own = own * 1103515245u + 12345u;
                      sink += own % 4;
                      own = own * 1103515245u + 12345u;
                      sink += own >> 24;
                  }
                  calls_.fetch_add(2, std::memory_order_relaxed);
              }
              benchmark::DoNotOptimize(sink);
          }) {
        // Running before the first buffer is timed.
        while (calls_.load(std::memory_order_relaxed) == 0) {
            std::this_thread::yield();
        }
    }
    ~Hammer() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<long> calls_{0};
    std::thread thread_;
};

// One busy buffer: a strike, and every fourth a pluck, so that both voices
// draw noise. A pending pluck is played at the start of the buffer, as the
// callback plays the ones a launch hands over.
void busyBuffer(long n, std::vector<float>& buffer) {
    playCollisionSound();
    if (n % 4 == 0) {
        const MoRandom::SoundStream sound;
        pluckah->pluck(1.0);
    }
    platform::renderAudio(audio_callback, nullptr, buffer.data(), kBuffer);
}

// How many numbers the sound's stream gives over `buffers` busy buffers, on
// average: each buffer starts from a known seed, and the first number after it
// is looked up in that seed's sequence.
double drawsPerBuffer(int buffers, std::vector<float>& buffer) {
    long total = 0;
    for (int b = 0; b < buffers; ++b) {
        const auto seed = unsigned(1000 + b);
        {
            const MoRandom::SoundStream sound;
            srand(seed);
        }
        busyBuffer(b, buffer);
        int next = 0;
        {
            const MoRandom::SoundStream sound;
            next = rand();
        }
        MoRandom::Pcg32 g = MoRandom::streamOf(seed, MoRandom::Stream::Sound);
        long taken = 0;
        while (taken < 1'000'000 && MoRandom::toRand(g.next()) != next) {
            ++taken;
        }
        total += taken;
    }
    return double(total) / buffers;
}

// Arg: 0 alone, 1 while another thread calls rand(), 2 while it draws from
// a generator of its own.
void BM_AudioBuffer(benchmark::State& state) {
    pluckah = new stk::Plucked(200.0);
    drummah = new stk::Shakers();
    std::vector<float> buffer(2 * kBuffer);
    std::vector<double> micros;
    micros.reserve(1 << 20);
    {
        std::unique_ptr<Hammer> hammer;
        if (state.range(0) != 0) {
            hammer = std::make_unique<Hammer>(state.range(0) == 1);
        }
        long n = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            busyBuffer(n++, buffer);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            benchmark::DoNotOptimize(buffer.data());
            state.SetIterationTime(took.count());
            if (micros.size() < micros.capacity()) {
                micros.push_back(took.count() * 1e6);
            }
        }
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
        state.counters["max_us"] = micros.back();
    }
    if (state.range(0) == 0) {
        const double draws = drawsPerBuffer(400, buffer);
        // One draw's time, measured here as BM_RandDraw does.
        constexpr int kDraws = 1 << 22;
        const MoRandom::SoundStream sound;
        int sink = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kDraws; ++i) {
            sink += rand();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(sink);
        state.counters["draws_per_buffer"] = draws;
        state.counters["rand_us_per_buffer"] = draws * took.count() / kDraws * 1e6;
    }
    delete pluckah;
    pluckah = nullptr;
    delete drummah;
    drummah = nullptr;
}
BENCHMARK(BM_AudioBuffer)
    ->ArgName("other_thread")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
