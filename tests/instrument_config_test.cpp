// The pitch options on the command line, and the window's settings file that
// stands for them: how they combine, and the errors that name file and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend/common/CommandLine.h"
#include "platform/backend/common/InstrumentConfig.h"

namespace {

using platform::CommandLine;
using platform::UsageError;

// Runs the real parser on a made-up command line. The arguments are taken by value because the
// parser wants writable char pointers, and these strings must outlive the call.
CommandLine parse(std::vector<std::string> args) {
    // The program's name goes in as argv[0], before any pointer is taken: inserting later would
    // move the strings and leave argv dangling.
    args.insert(args.begin(), "carombox");
    std::vector<char*> argv;
    argv.reserve(args.size());
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    return platform::parseCommandLine(int(argv.size()), argv.data());
}

// Gives the refusal's text, or "accepted" when parsing succeeds, so that a failed comparison shows
// which of the two happened. An exception of another type passes through and fails the test.
std::string usageError(std::vector<std::string> args) {
    try {
        parse(std::move(args));
    } catch (const UsageError& e) {
        return e.what();
    }
    return "accepted";
}

TEST(PitchOptions, GoTogetherOrAreRefused) {
    const CommandLine c =
        parse({"--pitch-scale", "major", "--pitch-root", "D", "--pitch-snap", "down"});
    EXPECT_EQ(c.pitchScale, "major");
    EXPECT_EQ(c.pitchRoot, "D");
    EXPECT_EQ(c.pitchSnap, "down");
    EXPECT_EQ(parse({"--scl", "a.scl", "--kbm", "b.kbm"}).kbm, "b.kbm");
    // The picture's --scale is another option.
    EXPECT_EQ(parse({"--scale", "2"}).pitchScale, std::nullopt);

    // Each row breaks one rule of combination, value or repetition. The messages are compared
    // whole, so a change of wording in the parser must be made here too.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } bad[] = {
        {{"--pitch-scale", "major", "--scl", "a.scl"},
         "--pitch-scale and --scl each choose the scale: give one"},
        {{"--kbm", "b.kbm"}, "--kbm maps the keys of a Scala scale: it needs --scl"},
        {{"--pitch-root", "D"},
         "--pitch-root is the root of a scale: it needs --pitch-scale or --scl"},
        {{"--pitch-snap", "up"}, "--pitch-snap snaps to a scale: it needs --pitch-scale or --scl"},
        {{"--pitch-scale", "major", "--pitch-snap", "sideways"},
         "--pitch-snap: 'sideways' is not nearest, down or up"},
        {{"--scl", ""}, "--scl needs a file name"},
        {{"--pitch-scale", "major", "--pitch-scale", "minor"},
         "--pitch-scale is given more than once"},
    };
    for (const auto& b : bad) {
        EXPECT_EQ(usageError(b.args), b.error);
    }
}

TEST(InstrumentConfig, FillsWhatTheCommandLineLeftUnset) {
    // Relative Scala names are resolved against this path's folder, not the working directory:
    // maps/white.kbm comes back as /home/u/.config/carombox/maps/white.kbm.
    const std::filesystem::path file = "/home/u/.config/carombox/instrument.conf";
    // One text covers the loose forms the reader takes: a comment line, a comment after a value,
    // leading spaces, no spaces around '=', a blank line and a CRLF ending.
    const std::string text =
        "# my band's key\n"
        "scl = just.scl   # beside this file\n"
        "  kbm=maps/white.kbm\n"
        "\n"
        "pitch-snap = up\r\n";
    CommandLine fromFile;
    platform::readInstrumentConfig(text, file, fromFile);
    EXPECT_EQ(fromFile.scl, "/home/u/.config/carombox/just.scl");
    EXPECT_EQ(fromFile.kbm, "/home/u/.config/carombox/maps/white.kbm");
    EXPECT_EQ(fromFile.pitchSnap, "up");

    // A scale on the command line replaces the file's scale and mapping; the
    // file's snap still applies where the command line has none.
    CommandLine given = parse({"--pitch-scale", "minor"});
    // The mapping has to go along with the file's scale: a kbm left without its scl, or an scl
    // beside --pitch-scale, is a pair the command line itself refuses.
    platform::readInstrumentConfig(text, file, given);
    EXPECT_EQ(given.pitchScale, "minor");
    EXPECT_EQ(given.scl, std::nullopt);
    EXPECT_EQ(given.kbm, std::nullopt);
    EXPECT_EQ(given.pitchSnap, "up");

    CommandLine snapGiven = parse({"--pitch-scale", "minor", "--pitch-snap", "down"});
    // Both settings are already given, so neither of the file's values gets in.
    platform::readInstrumentConfig("pitch-scale = major\npitch-snap = up\n", file, snapGiven);
    EXPECT_EQ(snapGiven.pitchScale, "minor");
    EXPECT_EQ(snapGiven.pitchSnap, "down");
}

// The outputs: the file's where the command line names none; midi-out
// with no value, like --midi-out alone, is the program's own port.
TEST(InstrumentConfig, OutputsFromTheFileUnlessTheCommandLineNamesThem) {
    const std::string text = "osc-out = 127.0.0.1:57120\nmidi-out = FluidSynth\n";
    // The two outputs are settled separately: naming one leaves the other to the file. A bare
    // --midi-out counts as given, so it too keeps FluidSynth out.
    const struct {
        std::vector<std::string> args;
        const char* osc;
        const char* midi;
    } cases[] = {
        {{}, "127.0.0.1:57120", "FluidSynth"},
        {{"--osc-out", "[::1]:9000"}, "[::1]:9000", "FluidSynth"},
        {{"--midi-out"}, "127.0.0.1:57120", ""},
        {{"--midi-out", "Surge"}, "127.0.0.1:57120", "Surge"},
        {{"--midi-out=Surge", "--osc-out", "h:1"}, "h:1", "Surge"},
    };
    for (const auto& c : cases) {
        // Parsed afresh for each row, as the reader fills in the options it is handed.
        CommandLine options = parse(c.args);
        platform::readInstrumentConfig(text, "c.conf", options);
        EXPECT_EQ(options.oscOut, c.osc) << c.args.size();
        EXPECT_EQ(options.midiOut, c.midi) << c.args.size();
    }
    CommandLine own;
    platform::readInstrumentConfig("midi-out =\n", "c.conf", own);
    EXPECT_EQ(own.midiOut, "");
    EXPECT_EQ(own.oscOut, std::nullopt);
}

// --midi-out takes the next word as its port unless it is an option.
TEST(MidiOutOption, TakesAPortOrNone) {
    // The headless column shows whether the word after --midi-out was left to be read as an
    // option. The '=' form takes its value as it stands, so -odd can be a port there.
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> port;
        bool headless;
    } cases[] = {
        {{"--headless"}, std::nullopt, true},
        {{"--midi-out"}, "", false},
        {{"--midi-out", "--headless"}, "", true},
        {{"--midi-out", "Surge XT", "--headless"}, "Surge XT", true},
        {{"--midi-out=-odd"}, "-odd", false},
        {{"--headless", "--midi-out"}, "", true},
    };
    for (const auto& c : cases) {
        const CommandLine options = parse(c.args);
        EXPECT_EQ(options.midiOut, c.port) << c.args.at(0);
        EXPECT_EQ(options.headless, c.headless) << c.args.at(0);
    }
    // The second --midi-out is refused even though it names no port.
    EXPECT_EQ(usageError({"--midi-out", "a", "--midi-out"}), "--midi-out is given more than once");
    // Only one word is taken as the port; b is left over.
    EXPECT_EQ(usageError({"--midi-out", "a", "b"}), "unexpected argument 'b'");
}

TEST(InstrumentConfig, ErrorsNameTheFileAndLine) {
    // Faults found on a single line carry its number, counting blank and comment lines, hence 3
    // for pitch-root. Clashing scales and a bad snap value name the file alone, followed by the
    // command line's own wording.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"pitch-scale major\n", "c.conf:1: 'pitch-scale major' is not a setting (key = value)"},
        {"\n# x\npitch-root =\n", "c.conf:3: 'pitch-root' has no value"},
        {"scale = 2\n",
         "c.conf:1: 'scale' is not a setting: pitch-scale, scl, kbm, pitch-root, pitch-snap, "
         "osc-out or midi-out"},
        {"osc-out =\n", "c.conf:1: 'osc-out' has no value"},
        {"midi-out = a\nmidi-out = b\n", "c.conf:2: 'midi-out' is set a second time"},
        {"pitch-scale = major\npitch-scale = minor\n",
         "c.conf:2: 'pitch-scale' is set a second time"},
        {"pitch-scale = major\nscl = a.scl\n",
         "c.conf: --pitch-scale and --scl each choose the scale: give one"},
        {"pitch-scale = major\npitch-snap = left\n",
         "c.conf: --pitch-snap: 'left' is not nearest, down or up"},
    };
    for (const auto& b : bad) {
        // Fresh options for each row, or a setting read by an earlier row would hide the file's.
        CommandLine options;
        try {
            platform::readInstrumentConfig(b.text, "c.conf", options);
            ADD_FAILURE() << "accepted: " << b.text;
        } catch (const UsageError& e) {
            // Made a string so that the text is compared; two char pointers would be compared by
            // address.
            EXPECT_EQ(std::string(e.what()), b.error);
        }
    }
}

}  // namespace
