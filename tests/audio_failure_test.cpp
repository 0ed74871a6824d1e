// Without an audio output the toy cannot run: start-up names the failed step
// in the log and the process ends with a failure status.
#include <gtest/gtest.h>

#include "platform/backend/headless/HeadlessAudio.h"
#include "renderer.h"

namespace {

struct FailureCase {
    const char* name;
    bool failOpen;
    bool failStart;
    bool installed;
    const char* logged;
};

class AudioFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AudioFailure, EndsTheProcessNamingTheStep) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FailureCase& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Steps, AudioFailure,
                         ::testing::Values(FailureCase{"Prepare", true, false, true,
                                                       "Audio output failed at MoAudio::init"},
                                           FailureCase{"Start", false, true, true,
                                                       "Audio output failed at MoAudio::start"},
                                           FailureCase{"NoOutput", false, false, false,
                                                       "Audio output failed at MoAudio::init"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
