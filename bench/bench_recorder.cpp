// The player's sound file as the player writes it: 512-frame buffers, 400
// frames a display frame, with the header brought up to date once a second
// of sound (what a crash can cost) or only at close. The difference is what
// keeping a recording safe costs; the counter is the time per display frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/backend/headless/Recorder.h"

namespace {

constexpr int kRate = 24000;
constexpr std::size_t kBuffer = 512;
constexpr int kSeconds = 60;
constexpr int kDisplayFrames = kSeconds * 60;

void BM_RecordOneMinute(benchmark::State& state) {
    const double headerEvery = double(state.range(0));
    const auto path = std::filesystem::temp_directory_path() /
                      ("carombox-bench-" + std::to_string(::getpid()) + ".wav");
    std::vector<float> buffer(2 * kBuffer, 0.25f);
    const std::size_t buffers = (std::size_t(kSeconds) * kRate + kBuffer - 1) / kBuffer;
    for (auto _ : state) {
        platform::WavWriter wav({.headerEvery = headerEvery});
        if (!wav.open(path, kRate)) {
            state.SkipWithError(wav.error().c_str());
            break;
        }
        for (std::size_t i = 0; i < buffers; ++i) {
            wav.write(buffer.data(), kBuffer);
        }
        wav.close();
    }
    std::filesystem::remove(path);
    state.counters["per_display_frame"] =
        benchmark::Counter(kDisplayFrames, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}
// Argument: seconds of sound between header updates, 0 for only at close.
BENCHMARK(BM_RecordOneMinute)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One header update on its own: 512-frame buffers written with the header
// brought up to date after every one of them, or never; the difference is
// the price of one update, of which the player pays one a second of sound
// (every 60 display frames).
void BM_WriteBuffer(benchmark::State& state) {
    const bool updateEach = state.range(0) != 0;
    const auto path = std::filesystem::temp_directory_path() /
                      ("carombox-bench-" + std::to_string(::getpid()) + ".wav");
    std::vector<float> buffer(2 * kBuffer, 0.25f);
    platform::WavWriter wav({.headerEvery = updateEach ? double(kBuffer) / kRate : 0.0});
    if (!wav.open(path, kRate)) {
        state.SkipWithError(wav.error().c_str());
        return;
    }
    for (auto _ : state) {
        wav.write(buffer.data(), kBuffer);
    }
    wav.close();
    std::filesystem::remove(path);
}
// Argument: 1 to update the header after every buffer.
BENCHMARK(BM_WriteBuffer)->Arg(0)->Arg(1)->Iterations(40000)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
