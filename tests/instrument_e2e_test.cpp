// The real program as an instrument, run headless: the performance as a
// Standard MIDI File (golden files, read back with mido: every launch a note
// at its frame and at the pitch the string sounds), and the scale options'
// errors as the user sees them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kit/StringPitch.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Outcome;

const fs::path kGolden = CAROMBOX_SOURCE "/tests/golden";

class Instrument : public ::testing::Test {
  protected:
    Outcome run(std::vector<std::string> args) {
        args.insert(args.begin(), CAROMBOX_BINARY);
        return testing_support::run(std::move(args), dir_);
    }
    testing_support::ScratchFolder dir_{"carombox-instrument"};
};

// The frames at which finger B lifts, each a launch.
std::vector<int> launchFrames(const fs::path& script) {
    std::vector<int> frames;
    std::ifstream in(script);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        int frame = 0;
        std::string what, finger;
        if (words >> frame >> what >> finger && what == "up" && finger == "B") {
            frames.push_back(frame);
        }
    }
    return frames;
}

struct MidiCase {
    const char* name;
    std::vector<float> setPitches;  // g_fc at each launch: 3 x the aim's length
};

class MidiFile : public Instrument, public ::testing::WithParamInterface<MidiCase> {};

TEST_P(MidiFile, IsTheGoldenFileWithEveryLaunchAtItsFrame) {
    const fs::path script = kGolden / (std::string(GetParam().name) + ".script");
    const fs::path golden = kGolden / (std::string(GetParam().name) + ".mid");
    const fs::path mid = dir_ / "performance.mid";
    for (int pass = 0; pass < 2; ++pass) {
        const Outcome r = run({"--headless", "--seed", "7", "--script", script.string(), "--frames",
                               "240", "--out", (dir_ / "out").string(), "--midi", mid.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("MIDI written to " + fs::absolute(mid).string()), std::string::npos)
            << r.out;
        // The same script and seed, the same bytes, on every run.
        ASSERT_EQ(testing_support::slurp(mid), testing_support::slurp(golden))
            << "pass " << pass << "; to renew the golden file after a deliberate change: "
            << "cp " << mid << " " << golden;
    }

    std::istringstream events(testing_support::capture(
        "/usr/bin/python3 " CAROMBOX_SOURCE "/tests/support/midi_events.py " + mid.string()));
    std::string line;
    std::getline(events, line);
    EXPECT_EQ(line, "type 0 ticks 480 tracks 1");
    std::getline(events, line);
    EXPECT_EQ(line, "tempo 500000");  // 120 beats a minute: 960 ticks a second
    std::vector<int> frames;
    std::vector<double> pitches;
    for (std::string word; events >> word;) {
        int frame = 0, channel = 0, key = 0, velocity = 0;
        double hz = 0.0;
        events >> frame >> channel >> key >> velocity >> hz;
        if (channel != 16) {  // 16 is the shaker's
            frames.push_back(frame);
            pitches.push_back(hz);
        }
    }
    EXPECT_EQ(frames, launchFrames(script));
    ASSERT_EQ(pitches.size(), GetParam().setPitches.size());
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        const double sounding = platform::stringPitch::soundingPitch(GetParam().setPitches[i]);
        EXPECT_NEAR(1200.0 * std::log2(pitches[i] / sounding), 0.0, 1.0) << "launch " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, MidiFile,
                         ::testing::Values(MidiCase{"one-launch", {840.0f, 600.0f}},
                                           MidiCase{"volley", std::vector<float>(16, 600.0f)}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST_F(Instrument, MidiFileThatCannotBeMadeFailsTheRunBeforeItStarts) {
    fs::create_directories(dir_ / "taken.mid");
    const Outcome r = run({"--headless", "--frames", "5", "--out", (dir_ / "out").string(),
                           "--midi", (dir_ / "taken.mid").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + (dir_ / "taken.mid").string()), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "audio.wav"));
}

TEST_F(Instrument, MalformedScalaFileIsAUsageErrorNamingFileAndLine) {
    const fs::path scl = dir_ / "bad.scl";
    std::ofstream(scl) << "! bad\nbad\n2\n100.0\nfifth\n";
    const Outcome r = run(
        {"--headless", "--frames", "5", "--out", (dir_ / "out").string(), "--scl", scl.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(scl.string() +
                         ":5: 'fifth' is neither cents (with a '.') nor a ratio such as 3/2"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out"));

    const Outcome missing = run({"--headless", "--frames", "5", "--out", (dir_ / "out").string(),
                                 "--scl", (dir_ / "none.scl").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read " + (dir_ / "none.scl").string()), std::string::npos)
        << missing.err;
}

// The window reads its settings file before it opens: a bad one stops it
// with the file and line named, and a Scala file it names is loaded (here a
// malformed one, so that the run stops before it needs a display).
TEST_F(Instrument, WindowReadsItsSettingsFile) {
    const fs::path config = dir_ / "config" / "carombox";
    fs::create_directories(config);
    const auto window = [&](const std::string& settings) {
        std::ofstream(config / "instrument.conf") << settings;
        return testing_support::run(
            {CAROMBOX_BINARY, "--no-session"}, dir_, 0,
            {"DISPLAY=:carombox-none", "XDG_CONFIG_HOME=" + (dir_ / "config").string()});
    };
    const Outcome bad = window("# mine\npitch-scale = major\npitch-snap = sideways\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find((config / "instrument.conf").string() +
                           ": --pitch-snap: 'sideways' is not nearest, down or up"),
              std::string::npos)
        << bad.err;

    std::ofstream(config / "mine.scl") << "mine\n1\nhalf\n";
    const Outcome scl = window("scl = mine.scl\n");
    EXPECT_EQ(scl.status, 2);
    EXPECT_NE(scl.err.find((config / "mine.scl").string() + ":3: 'half' is neither"),
              std::string::npos)
        << scl.err;
}

}  // namespace
