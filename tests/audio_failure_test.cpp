// Without an audio output the toy cannot run: start-up names the failed step
// in the log and the process ends with a failure status.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/backend/headless/HeadlessAudio.h"
#include "platform/kit/MoAudio.h"
#include "renderer.h"

namespace {

// One way for start-up to fail, with the log text that must name the step. With installed false no
// output is set at all.
struct FailureCase {
    const char* name;
    bool failOpen;
    bool failStart;
    bool installed;
    const char* logged;
};

class AudioFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AudioFailure, EndsTheProcessNamingTheStep) {
    // Under emulation the child cannot execute this binary again (the kernel
    // does not run it; only the emulator does), so it is forked only.
    GTEST_FLAG_SET(death_test_style, std::getenv("CAROMBOX_EMULATED") ? "fast" : "threadsafe");
    const FailureCase& c = GetParam();
    // The block runs in a child process, so the exit and the installed output do not affect the
    // other tests. The logged text is matched as a pattern against the child's error output.
    EXPECT_EXIT(
        {
            platform::HeadlessAudio audio;
            audio.failOpen(c.failOpen);
            audio.failStart(c.failStart);
            platform::setAudioOutput(c.installed ? &audio : nullptr);
            init();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), c.logged);
}

// A missing output is expected to show at the init step already, not at start.
INSTANTIATE_TEST_SUITE_P(Steps, AudioFailure,
                         ::testing::Values(FailureCase{"Prepare", true, false, true,
                                                       "Audio output failed at MoAudio::init"},
                                           FailureCase{"Start", false, true, true,
                                                       "Audio output failed at MoAudio::start"},
                                           FailureCase{"NoOutput", false, false, false,
                                                       "Audio output failed at MoAudio::init"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One request to MoAudio::init and whether it should be accepted.
struct PrepareCase {
    const char* name;
    double srate;
    unsigned long frames;
    unsigned long channels;
    bool accepted;
};

class Prepare : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(Prepare, TakesStereoAtAPositiveRateInBuffersUpToTheLargest) {
    const PrepareCase& c = GetParam();
    platform::HeadlessAudio audio;
    platform::setAudioOutput(&audio);
    EXPECT_EQ(MoAudio::init(c.srate, c.frames, c.channels), c.accepted);
    if (c.accepted) {
        // These values are acceptable in themselves, so the refusal can only come from the earlier
        // preparation.
        EXPECT_FALSE(MoAudio::init(24000.0, 512, 2));  // prepared once at most
    }
    // The output is a local object, so it is uninstalled before it goes out of scope.
    platform::setAudioOutput(nullptr);
}

// Each refused case differs from the accepted Toy case in a single value, so a failure points at
// the check concerned. The two cases around kMaxAudioFrames pin the limit itself: the largest size
// passes and one frame more does not.
INSTANTIATE_TEST_SUITE_P(Requests, Prepare,
                         ::testing::Values(PrepareCase{"Toy", 24000.0, 512, 2, true},
                                           PrepareCase{"LargestBuffer", 24000.0,
                                                       platform::kMaxAudioFrames, 2, true},
                                           PrepareCase{"BufferTooLarge", 24000.0,
                                                       platform::kMaxAudioFrames + 1, 2, false},
                                           PrepareCase{"EmptyBuffer", 24000.0, 0, 2, false},
                                           PrepareCase{"Mono", 24000.0, 512, 1, false},
                                           PrepareCase{"NoRate", 0.0, 512, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
