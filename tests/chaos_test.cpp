// Random performances: the real program plays seeded random scripts (several
// fingers, aims and launches, the settings and their sliders, Done while a
// slider is held, resign and activate, cancels) and must end cleanly, with no
// sanitizer report. A fixed list of seeds runs every time, and a few fresh
// ones, printed so that a failure can be replayed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/backend/common/TouchScript.h"
#include "tests/support/ChaosScript.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"

namespace {

namespace fs = std::filesystem;

// Each performance runs this long (25 seconds of play).
constexpr int kFrames = 1500;

// Seeds that every run plays. Together they reach every kind of event the
// generator writes (checked below).
const std::vector<uint32_t> kFixedSeeds = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610};

TEST(ChaosScript, EverySeedGivesAValidScriptAndTheSameOneTwice) {
    for (uint32_t seed = 0; seed < 100; ++seed) {
        const chaos::Script script = chaos::generate(seed, kFrames);
        std::istringstream in(script.text);
        platform::Script parsed;
        ASSERT_NO_THROW(parsed = platform::parseScript(in, "seed " + std::to_string(seed)))
            << script.text;
        EXPECT_EQ(parsed.lastFrame, script.lastFrame) << "seed " << seed;
        EXPECT_GT(script.lastFrame, kFrames / 2) << "seed " << seed;
        EXPECT_EQ(chaos::generate(seed, kFrames).text, script.text) << "seed " << seed;
    }
}

TEST(ChaosScript, TheFixedSeedsReachEveryKindOfEvent) {
    chaos::Coverage all;
    for (uint32_t seed : kFixedSeeds) {
        const chaos::Coverage c = chaos::generate(seed, kFrames).coverage;
        all.fingersAtOnce = std::max(all.fingersAtOnce, c.fingersAtOnce);
        all.launches += c.launches;
        all.cancels += c.cancels;
        all.settingsOpened += c.settingsOpened;
        all.sliderDrags += c.sliderDrags;
        all.doneWhileSliderHeld += c.doneWhileSliderHeld;
        all.resigns += c.resigns;
        all.activates += c.activates;
    }
    EXPECT_GE(all.fingersAtOnce, 5);
    EXPECT_GT(all.launches, 0);
    EXPECT_GT(all.cancels, 0);
    EXPECT_GT(all.settingsOpened, 0);
    EXPECT_GT(all.sliderDrags, 0);
    EXPECT_GT(all.doneWhileSliderHeld, 0);
    EXPECT_GT(all.resigns, 0);
    EXPECT_GT(all.activates, 0);
}

// A seed of the fixed list, or a fresh one drawn when the test runs (not when
// the tests are listed, so each run plays new ones).
struct Seed {
    bool fresh = false;
    uint32_t value = 0;
};

void PrintTo(const Seed& seed, std::ostream* os) {
    if (seed.fresh) {
        *os << "a fresh seed";
    } else {
        *os << seed.value;
    }
}

class Chaos : public ::testing::TestWithParam<Seed> {
  protected:
    void SetUp() override { seed_ = GetParam().fresh ? std::random_device()() : GetParam().value; }
    // A failed performance's folder stays, with its script and pictures.
    void TearDown() override {
        if (HasFailure()) {
            dir_.keep();
        }
    }

    uint32_t seed_ = 0;
    testing_support::ScratchFolder dir_{"carombox-chaos"};
};

TEST_P(Chaos, PerformancePlaysToTheEndCleanly) {
    const uint32_t seed = seed_;
    const chaos::Script script = chaos::generate(seed, kFrames);
    const fs::path file = dir_ / "chaos.script";
    std::ofstream(file) << script.text;
    const int frames = script.lastFrame + 30;
    // Two pictures: one in the middle of the action, and the last.
    const std::string snapshots = std::to_string(frames / 2) + "," + std::to_string(frames);
    const std::string replay =
        "replay: " CHAOS_SCRIPT_BINARY " " + std::to_string(seed) + " " + std::to_string(kFrames) +
        " > chaos.script && " CAROMBOX_BINARY " --headless --script chaos.script --seed " +
        std::to_string(seed) + " --frames " + std::to_string(frames) + " --snapshots " + snapshots;
    std::cout << replay << std::endl;

    const testing_support::Outcome r =
        testing_support::run({CAROMBOX_BINARY, "--headless", "--script", file.string(), "--seed",
                              std::to_string(seed), "--frames", std::to_string(frames),
                              "--snapshots", snapshots, "--out", (dir_ / "out").string()},
                             dir_);
    EXPECT_EQ(r.status, 0) << replay << "\n" << r.err;
    for (const char* report : {"Sanitizer", "runtime error"}) {
        EXPECT_EQ(r.err.find(report), std::string::npos) << replay << "\n" << r.err;
    }
    EXPECT_NE(r.out.find("2 pictures and audio.wav written"), std::string::npos) << replay << "\n"
                                                                                 << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "out" / "audio.wav"));
}

std::vector<Seed> fixedSeeds() {
    std::vector<Seed> seeds;
    seeds.reserve(kFixedSeeds.size());
    for (uint32_t value : kFixedSeeds) {
        seeds.push_back({false, value});
    }
    return seeds;
}

std::string seedName(const ::testing::TestParamInfo<Seed>& info) {
    return info.param.fresh ? "Fresh" + std::to_string(info.index)
                            : "Seed" + std::to_string(info.param.value);
}

INSTANTIATE_TEST_SUITE_P(Fixed, Chaos, ::testing::ValuesIn(fixedSeeds()), seedName);
INSTANTIATE_TEST_SUITE_P(Fresh, Chaos, ::testing::Values(Seed{true, 0}, Seed{true, 0}), seedName);

}  // namespace
