// Live MIDI out as the user runs it: the real player plays a script to a MIDI
// input port on a JACK server of the test's own (the dummy driver, no sound
// card), and what arrives there is, message for message, what the MIDI file
// of the same run holds. Without any MIDI system the player says so and plays
// on; a port that is not there is a usage error listing those that are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/JackServer.h"
#include "tests/support/Process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::MidiReader;
using testing_support::Outcome;
using Message = MidiReader::Message;

const fs::path kGolden = CAROMBOX_SOURCE "/tests/golden";

// The channel messages of a Standard MIDI File's first track, in order
// (meta events and system exclusive left out).
std::vector<Message> fileMessages(const std::string& bytes) {
    std::vector<Message> out;
    std::size_t at = 14 + 8;  // the header chunk, then the track's
    const auto byte = [&]() -> uint8_t { return at < bytes.size() ? uint8_t(bytes[at++]) : 0; };
    const auto number = [&] {
        uint32_t v = 0;
        uint8_t b = 0;
        do {
            b = byte();
            v = (v << 7) | (b & 0x7F);
        } while ((b & 0x80) && at < bytes.size());
        return v;
    };
    uint8_t status = 0;
    while (at < bytes.size()) {
        number();  // the time since the last event
        uint8_t first = byte();
        if (first == 0xFF) {
            byte();
            at += number();
            continue;
        }
        if (first == 0xF0 || first == 0xF7) {
            at += number();
            continue;
        }
        Message m{};
        if (first & 0x80) {
            status = first;
            first = byte();
        }
        m[0] = status;
        m[1] = first;
        const uint8_t kind = status & 0xF0;
        if (kind != 0xC0 && kind != 0xD0) {
            m[2] = byte();
        }
        out.push_back(m);
    }
    return out;
}

std::string hex(const Message& m) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (const uint8_t b : m) {
        s += {digits[b >> 4], digits[b & 15], ' '};
    }
    return s;
}

class MidiOutProgram : public ::testing::Test {
  protected:
    Outcome run(std::vector<std::string> args, const std::string& server) {
        args.insert(args.begin(), CAROMBOX_BINARY);
        return testing_support::run(std::move(args), dir_, 0, {"JACK_DEFAULT_SERVER=" + server});
    }
    //! Skips the test where it cannot have a JACK server of its own.
    void skipWithoutJack() {
#ifdef CAROMBOX_PROGRAM_EMULATOR
        GTEST_SKIP() << "the emulated player and the machine's own JACK server are not tried";
#endif
        if (testing_support::jackdProgram().empty()) {
            GTEST_SKIP() << "jackd (Debian's jackd2) is not installed: no JACK server to play to";
        }
    }
    testing_support::ScratchFolder dir_{"carombox-midi-out"};
};

struct LiveCase {
    const char* name;
    int frames;
};

class LiveMidi : public MidiOutProgram, public ::testing::WithParamInterface<LiveCase> {};

// The player, in real time, plays the script to the reader's port and writes
// the MIDI file of the same run: the zone's configuration, every note on and
// off, bend, CC74 and shaker note arrives, in the file's order.
TEST_P(LiveMidi, ThePortHearsWhatTheFileHolds) {
    skipWithoutJack();
    if (IsSkipped()) {
        return;
    }
    testing_support::JackServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    // The reader's port is there before the player starts, so the player
    // connects to it by its name.
    MidiReader reader(server.name(), "carombox-reader");
    ASSERT_TRUE(reader.ready());

    const fs::path script = kGolden / (std::string(GetParam().name) + ".script");
    const fs::path mid = dir_ / "performance.mid";
    const Outcome r = run({"--headless", "--seed", "7", "--script", script.string(), "--frames",
                           std::to_string(GetParam().frames), "--out", (dir_ / "out").string(),
                           "--midi", mid.string(), "--midi-out", "carombox-reader"},
                          server.name());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("carombox: MIDI out on JACK: to 'carombox-reader:in'\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("lost"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("could not"), std::string::npos) << r.err;

    const std::vector<Message> want = fileMessages(testing_support::slurp(mid));
    // The player waits for JACK to pass its last messages on before it
    // ends; the reader's thread may still be about to publish them.
    EXPECT_TRUE(reader.waitFor(want.size()));
    const std::vector<Message> got = reader.messages();
    EXPECT_FALSE(reader.overflowed());
    int on = 0, off = 0;
    for (const Message& m : want) {
        on += (m[0] & 0xF0) == 0x90;
        off += (m[0] & 0xF0) == 0x80;
    }
    // A performance with notes in it, every one of them ended.
    EXPECT_GE(on, 2);
    EXPECT_EQ(off, on);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(hex(got[i]), hex(want[i])) << "message " << i << " of " << want.size();
    }
}

// Two launches with the aim moved while the first rings (bends), which rings
// down by frame 197; and sixteen launches, channels taken again at frames 93
// and 99, with collisions (CC74, shaker notes).
INSTANTIATE_TEST_SUITE_P(Scripts, LiveMidi,
                         ::testing::Values(LiveCase{"one-launch", 200}, LiveCase{"volley", 120}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST_F(MidiOutProgram, APortThatIsNotThereIsAUsageErrorListingThePorts) {
    skipWithoutJack();
    if (IsSkipped()) {
        return;
    }
    testing_support::JackServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    MidiReader reader(server.name(), "carombox-reader");
    ASSERT_TRUE(reader.ready());
    const Outcome r = run({"--headless", "--frames", "5", "--out", (dir_ / "out").string(),
                           "--midi-out", "FluidSynth"},
                          server.name());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--midi-out: no MIDI input port's name contains 'FluidSynth'; the ports "
                         "are:\n  'carombox-reader:in' (JACK)\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// No JACK server (a name no server has) and no ALSA sequencer: one line says
// so, with or without a port asked for, and the run goes on as without.
TEST_F(MidiOutProgram, WithoutAnyMidiSystemThePlayerSaysSoAndPlaysOn) {
    if (::access("/dev/snd/seq", F_OK) == 0) {
        GTEST_SKIP() << "/dev/snd/seq is here: the ALSA sequencer would take the port";
    }
    const std::string none = "carombox-none-" + std::to_string(::getpid());
    for (const char* port : {"", "FluidSynth"}) {
        std::vector<std::string> args = {
            "--headless", "--frames", "5", "--out", (dir_ / "out").string(), "--midi-out"};
        if (*port) {
            args.emplace_back(port);
        }
        const Outcome r = run(args, none);
        EXPECT_EQ(r.status, 0) << port << ": " << r.err;
        EXPECT_EQ(r.err,
                  "carombox: --midi-out: no MIDI system here (no JACK server runs, and there is "
                  "no ALSA sequencer at /dev/snd/seq): playing without MIDI out\n")
            << port;
        EXPECT_NE(r.out.find("5 frames played"), std::string::npos) << r.out;
    }
}

// --midi-out is the window's option too: alone it does not choose the player.
TEST_F(MidiOutProgram, AloneItKeepsTheWindow) {
    const Outcome r =
        testing_support::run({CAROMBOX_BINARY, "--no-session", "--midi-out"}, dir_, 0,
                             {"DISPLAY=:carombox-none",
                              "JACK_DEFAULT_SERVER=carombox-none-" + std::to_string(::getpid())});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("(--headless plays without a window)"), std::string::npos) << r.err;
}

}  // namespace
