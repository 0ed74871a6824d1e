// What the C library's rand() lock costs the audio thread. The string's pluck
// and the shaker draw their noise from rand(), and the main thread draws from
// it too when a building is launched; glibc serialises rand() with one lock.
// Each benchmark times every audio buffer on its own and reports the median,
// the 99th percentile and the worst: alone, while another thread calls rand()
// without pause (the worst the main thread could ever do), and while that
// thread keeps a processor as busy without rand(), which tells the lock's
// share from the busy processor's.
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

#include "renderer.h"

namespace {

constexpr unsigned long kBuffer = 512;

// Another thread calls rand() as a launch does (a texture index, then an
// orientation), over and over, until told to stop. As a control, it can draw
// the same numbers from a generator of its own: the same load on the
// processor without the lock.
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

// One buffer per iteration, every one with a strike and every fourth with a
// pluck pending, so that both voices draw noise. Arg: 0 alone, 1 while
// another thread calls rand(), 2 while it draws from its own generator.
void BM_AudioBufferUnderRandLock(benchmark::State& state) {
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
            playCollisionSound();
            const auto start = std::chrono::steady_clock::now();
            // A pending pluck is played at the start of the buffer, as the
            // callback plays the ones a launch hands over.
            if (n++ % 4 == 0) {
                pluckah->pluck(1.0);
            }
            audio_callback(buffer.data(), kBuffer, nullptr);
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
    delete pluckah;
    pluckah = nullptr;
    delete drummah;
    drummah = nullptr;
}
BENCHMARK(BM_AudioBufferUnderRandLock)
    ->ArgName("other_thread")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
