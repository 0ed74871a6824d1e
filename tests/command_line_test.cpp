// The program's command line: good and bad option lists, the help text, the
// default frame count, the snapshot list, and how input is echoed in the
// messages of the command line and of scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backend/common/CommandLine.h"
#include "platform/backend/common/InputText.h"
#include "platform/backend/common/TouchScript.h"

namespace platform {

// How a failed comparison shows the options.
void PrintTo(const CommandLine& o, std::ostream* os) {
    // Returns a string so that an optional option can be chained into the stream below. The test
    // is for presence, not for the value: a seed of 0 prints as "0", and an absent seed as
    // "unset".
    const auto text = [](const auto& value) {
        std::ostringstream s;
        if (value) {
            s << *value;
        } else {
            s << "unset";
        }
        return s.str();
    };
    *os << "{headless=" << o.headless << " help=" << o.help << " script=" << text(o.script)
        << " frames=" << text(o.frames) << " out=" << o.out << " snapshots=";
    // Prints the snapshot choice the way the option takes it: a word for the last frame or for
    // all, else the frame numbers. {1, 5, 10} comes out as "1,5,10", the comma going before every
    // item but the first.
    switch (o.snapshotMode) {
        case CommandLine::Last:
            *os << "last";
            break;
        case CommandLine::All:
            *os << "all";
            break;
        case CommandLine::List:
            for (std::size_t i = 0; i < o.snapshotFrames.size(); ++i) {
                *os << (i ? "," : "") << o.snapshotFrames[i];
            }
            break;
    }
    *os << " seed=" << text(o.seed) << " video=" << text(o.video) << " scale=" << o.scale
        << " from=" << text(o.from) << " to=" << text(o.to) << " mute=" << o.mute
        << " buffer=" << text(o.buffer) << " kiosk=" << o.kiosk << " noSession=" << o.noSession
        << "}";
}

}  // namespace platform

using platform::CommandLine;
using platform::UsageError;
// The ResolveFrames cases are written relative to this limit, while the option cases spell 5184000
// out: 24 hours of 60 frames a second, 86400 x 60.
constexpr int kMaxFrames = platform::kMaxPlayerFrames;

namespace {

// Declared ahead of its definition because EchoedInput calls it before the section on options.
CommandLine parseArgs(std::vector<std::string> args);

// Feeds the text to the script parser as if it came from a file called t.script. A parse error is
// passed on to the caller, which is how EchoedInput gets at the message.
platform::Script parse(const std::string& text) {
    std::istringstream in(text);
    return platform::parseScript(in, "t.script");
}

// Input echoed in messages.

struct Quoting {
    // Becomes the last part of the test's name through the lambda at the end of the instantiation.
    // GoogleTest accepts only letters, digits and underscores there, and two cases of one suite
    // can't share a name.
    const char* name;
    // A std::string rather than a C string, so that a case can hold a NUL byte. ControlBytes
    // passes its length, 5, because the literal would otherwise end at the NUL.
    std::string input;
    // The complete result, with the quotes and, for a cut input, the ellipsis and the byte count.
    std::string shown;
};

class QuoteInput : public testing::TestWithParam<Quoting> {};

// Compares the whole text, so a change to the quotes, the escapes or the cut mark shows up here
// first. The messages checked by EchoedInput contain the same form.
TEST_P(QuoteInput, EscapesAndCuts) {
    EXPECT_EQ(platform::quoteInput(GetParam().input), GetParam().shown);
}

// A backslash is doubled so that typed text such as \x1b can't be mistaken for an escaped control
// byte. InvalidUtf8 strings together a stray byte, an overlong form, a surrogate, a code point
// above U+10FFFF and a truncated sequence, and expects each byte escaped. The limit is 40 bytes of
// input: 39 letters and a two-byte character make 41, and as the character would straddle the
// limit, only the 39 letters stay. The count after the quote is that of the uncut input.
INSTANTIATE_TEST_SUITE_P(
    Messages, QuoteInput,
    testing::Values(
        Quoting{"Plain", "left-thumb", "'left-thumb'"}, Quoting{"Empty", "", "''"},
        Quoting{"Backslash", "a\\x1b", "'a\\\\x1b'"},
        Quoting{"ControlBytes", std::string("\t\n\r\x7f\0", 5), "'\\x09\\x0a\\x0d\\x7f\\x00'"},
        Quoting{"TerminalEscape", "\x1b[2J\x1b]0;title\x07", "'\\x1b[2J\\x1b]0;title\\x07'"},
        Quoting{"Utf8Kept", "\xc3\xbcnd \xe2\x82\xac \xf0\x9f\x98\x80",
                "'\xc3\xbcnd \xe2\x82\xac \xf0\x9f\x98\x80'"},
        // C1 controls are well-formed UTF-8 that terminals may still obey.
        Quoting{"C1Control",
                "\xc2\x9b"
                "31m",
                "'\\xc2\\x9b31m'"},
        Quoting{"InvalidUtf8", "\xff\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82",
                "'\\xff\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xe2\\x82'"},
        Quoting{"FortyBytesWhole", std::string(40, 'a'), "'" + std::string(40, 'a') + "'"},
        Quoting{"LongerIsCut", std::string(41, 'a'),
                "'" + std::string(40, 'a') + "\u2026' (41 bytes)"},
        Quoting{"CutNeverSplitsACharacter", std::string(39, 'a') + "\xc3\xa9",
                "'" + std::string(39, 'a') + "\u2026' (41 bytes)"},
        Quoting{"CutCountsInputBytes", std::string(50, '\x1b'),
                "'" +
                    [] {
                        std::string s;
                        // Forty escapes for fifty ESC bytes: the cut is made on the input, before
                        // escaping, so the shown text grows to 160 characters plus the ellipsis.
                        for (int i = 0; i < 40; ++i) {
                            s += "\\x1b";
                        }
                        return s;
                    }() +
                    "\u2026' (50 bytes)"}),
    [](const auto& info) { return info.param.name; });

// A message about bad input: from a script when `args` is empty, else from
// the command line.
struct Echo {
    const char* name;
    // Not read when args has entries; the command line cases leave it empty.
    std::string script;
    // Also selects the parser under test, so a command line case needs at least one argument.
    std::vector<std::string> args;
    // A fragment to look for, not the whole message. It can therefore leave out the wording around
    // the echoed input, as SeedValue does by giving the byte count alone.
    std::string shown;  // in the message
};

class EchoedInput : public testing::TestWithParam<Echo> {};

// Runs the bad input through one of the two parsers, keeps the message of the exception, and
// checks three things: that it holds the expected fragment, that it is short, and that it has no
// control bytes. Both parsers must throw something derived from std::runtime_error, as any other
// exception leaves the body and fails the test.
TEST_P(EchoedInput, IsShortAndCannotDriveTheTerminal) {
    const Echo& c = GetParam();
    // Stays in place when nothing is thrown. It contains none of the expected fragments, so input
    // that is wrongly accepted fails the first check below.
    std::string what = "no error";
    try {
        if (c.args.empty()) {
            parse(c.script);
        } else {
            parseArgs(c.args);
        }
    } catch (const std::runtime_error& e) {
        what = e.what();
    }
    EXPECT_NE(what.find(c.shown), std::string::npos) << what;
    // Holds even for a field of a million bytes, which the message has to cut. The text printed on
    // failure is cut as well.
    EXPECT_LT(what.size(), 400u) << what.substr(0, 400);
    // Taking the byte as unsigned matters: where char is signed, the UTF-8 bytes of the ellipsis
    // would be negative, fall below 0x20 and be counted as control bytes. A newline counts too, so
    // a message has to stay on one line.
    EXPECT_EQ(std::count_if(what.begin(), what.end(),
                            [](unsigned char b) { return b < 0x20 || b == 0x7f; }),
              0)
        << what.substr(0, 400);
}

// NulInFrame gives its length, 14, to carry the NUL and what follows it. In LongUnknownOption the
// argument has 5002 bytes but 5000 are reported, since the count covers the name without its two
// dashes.
INSTANTIATE_TEST_SUITE_P(
    Messages, EchoedInput,
    testing::Values(
        Echo{"EventWord", "1 \x1b[2Jjump a 1 2\n", {}, "'\\x1b[2Jjump'"},
        Echo{"Finger", "1 up \x1b]0;owned\x07 1 1\n", {}, "'\\x1b]0;owned\\x07'"},
        Echo{"InvalidFinger", "1 up \xff\xc3 1 1\n", {}, "'\\xff\\xc3'"},
        Echo{"Coordinate", "1 down a 1\xc2\x9b 1\n", {}, "'1\\xc2\\x9b'"},
        Echo{"NulInFrame", std::string("1\0 down a 1 1\n", 14), {}, "'1\\x00'"},
        Echo{"HugeField",
             "1 " + std::string(1'000'000, 'z') + " a 1 2\n",
             {},
             "'" + std::string(40, 'z') + "\u2026' (1000000 bytes)"},
        Echo{"FramesValue", "", {"--frames", "\x1b[31m9"}, "'\\x1b[31m9'"},
        Echo{"SnapshotsValue", "", {"--snapshots", "1,\x1b[1m"}, "'\\x1b[1m'"},
        Echo{"SeedValue", "", {"--seed", std::string(100'000, '9')}, "(100000 bytes)"},
        Echo{"StrayArgument", "", {"--headless", "\x1b[2J"}, "'\\x1b[2J'"},
        Echo{"UnknownOption", "", {"--fa\x1bst"}, "--fa\\x1bst"},
        Echo{"LongUnknownOption", "", {"--" + std::string(5000, 'x')}, "\u2026' (5000 bytes)"}),
    [](const auto& info) { return info.param.name; });

// Options.

CommandLine parseArgs(std::vector<std::string> args) {
    // The list is taken by value, so the program name can go in front, where main's argv has it,
    // without touching the caller's case data.
    args.insert(args.begin(), "carombox");
    // The pointers lead into the strings of args, so args must not grow or be reassigned from here
    // until the parser returns. That is why the program name is inserted first.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    // Ends the array with a null pointer as main's argv does. It isn't counted: the size passed
    // below is that of args.
    argv.push_back(nullptr);
    return platform::parseCommandLine(int(args.size()), argv.data());
}

struct GoodOptions {
    const char* name;
    std::vector<std::string> args;
    // Fields a case doesn't name keep their defaults, so the comparison also catches an option
    // that changes a field it has no business with.
    CommandLine expected;
};

class GoodOptionLists : public testing::TestWithParam<GoodOptions> {};

// An unexpected UsageError isn't caught here; GoogleTest reports it as a failure of the case.
TEST_P(GoodOptionLists, Parse) {
    EXPECT_EQ(parseArgs(GetParam().args), GetParam().expected);
}

// SpanOfTimes shows how a time becomes a frame: 1:23.5 is 83.5 s, or 5010 whole frames, so the
// span starts on frame 5011, and 1:25 is 85 s, so it ends on frame 5100. SnapshotsLast expects
// plain defaults because "last" is the default mode. SnapshotsSortedOnce has the parser sort the
// list and drop the duplicate. In HelpWinsOverBadValues neither the bad frame count nor the stray
// word raises an error once -h is present.
INSTANTIATE_TEST_SUITE_P(
    Options, GoodOptionLists,
    testing::Values(
        GoodOptions{"None", {}, {}}, GoodOptions{"Headless", {"--headless"}, {.headless = true}},
        GoodOptions{"Everything",
                    {"--headless", "--script", "show.script", "--frames", "600", "--out", "o/p",
                     "--snapshots", "1,5,10", "--seed", "42"},
                    {.headless = true,
                     .script = "show.script",
                     .frames = 600,
                     .out = "o/p",
                     .snapshotMode = CommandLine::List,
                     .snapshotFrames = {1, 5, 10},
                     .seed = 42u}},
        GoodOptions{"EqualsForm",
                    {"--frames=7", "--seed=0", "--snapshots=all"},
                    {.frames = 7, .snapshotMode = CommandLine::All, .seed = 0u}},
        GoodOptions{"LargestSeed", {"--seed", "4294967295"}, {.seed = 4294967295u}},
        GoodOptions{"SnapshotsLast", {"--snapshots", "last"}, {}},
        GoodOptions{"SnapshotsSortedOnce",
                    {"--snapshots", "10,5,5"},
                    {.snapshotMode = CommandLine::List, .snapshotFrames = {5, 10}}},
        GoodOptions{"CommandLineWithoutHeadless", {"--frames", "5"}, {.frames = 5}},
        GoodOptions{"FramesAtTheLimit", {"--frames", "5184000"}, {.frames = 5184000}},
        GoodOptions{"VideoAndScale",
                    {"--video", "show.webm", "--scale", "3"},
                    {.video = "show.webm", .scale = 3}},
        GoodOptions{"VideoExtensionInCapitals", {"--video=a/B.MP4"}, {.video = "a/B.MP4"}},
        GoodOptions{"LargestScale", {"--scale", "4"}, {.scale = 4}},
        GoodOptions{"SpanOfFrames", {"--from", "120", "--to", "240"}, {.from = 120, .to = 240}},
        GoodOptions{"SpanOfTimes", {"--from=1:23.5", "--to=1:25"}, {.from = 5011, .to = 5100}},
        GoodOptions{"SpanOfOneFrame", {"--from", "7", "--to", "7"}, {.from = 7, .to = 7}},
        GoodOptions{"FromAlone", {"--from", "0.0"}, {.from = 1}},
        GoodOptions{"ToTheLastFrameARunCanHave", {"--to", "24:00:00"}, {.to = 5184000}},
        GoodOptions{"Mute", {"--mute"}, {.mute = true}},
        GoodOptions{"SmallestBuffer", {"--buffer", "128"}, {.buffer = 128u}},
        GoodOptions{"LargestBuffer", {"--buffer=1024"}, {.buffer = 1024u}},
        GoodOptions{"KioskMuted", {"--kiosk", "--mute"}, {.mute = true, .kiosk = true}},
        GoodOptions{"NoSession", {"--no-session"}, {.noSession = true}},
        GoodOptions{"LinkOfAScript",
                    {"--link", "https://example.org/c/", "--script", "s.script", "--seed", "3"},
                    {.script = "s.script", .seed = 3u, .link = "https://example.org/c/"}},
        GoodOptions{"HelpLong", {"--help"}, {.help = true}},
        GoodOptions{"HelpShort", {"-h"}, {.help = true}},
        GoodOptions{"HelpWinsOverBadValues", {"--frames", "x", "-h", "stray"}, {.help = true}}),
    [](const auto& info) { return info.param.name; });

struct BadOptions {
    const char* name;
    std::vector<std::string> args;
    // A part of the message that identifies the problem: the option, the quoted value, the allowed
    // range or a phrase.
    const char* word;  // in the message
};

class BadOptionLists : public testing::TestWithParam<BadOptions> {};

// Catches the exception by hand instead of using EXPECT_THROW because the message is checked too.
// An exception of another type isn't caught and fails the test.
TEST_P(BadOptionLists, ThrowUsageErrorNamingTheProblem) {
    try {
        parseArgs(GetParam().args);
        // Reached when the bad list was accepted. FAIL records the failure and returns from the
        // test.
        FAIL() << "no error";
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().word), std::string::npos) << e.what();
    }
}

// Several cases sit one step outside a limit that GoodOptionLists accepts: 5184001 frames, seed
// 4294967296, scale 5. Buffers are powers of two from 128 to 1024, hence 64, 300 and 2048. One
// time can give an empty span: 2.5 s is frame 151 as --from but frame 150 as --to. In the same way
// 24:00:00 is a good --to, while as --from it means frame 5184001, past the limit.
INSTANTIATE_TEST_SUITE_P(
    Options, BadOptionLists,
    testing::Values(
        BadOptions{"UnknownLong", {"--fast"}, "fast"}, BadOptions{"UnknownShort", {"-x"}, "x"},
        BadOptions{"MissingValue", {"--headless", "--frames"}, "frames"},
        BadOptions{"StrayArgument", {"--headless", "extra"}, "extra"},
        BadOptions{"Repeated", {"--frames", "1", "--frames", "2"}, "more than once"},
        BadOptions{"FramesWord", {"--frames", "x"}, "--frames"},
        BadOptions{"FramesTrailingJunk", {"--frames", "12x"}, "12x"},
        BadOptions{"FramesFraction", {"--frames", "2.5"}, "2.5"},
        BadOptions{"FramesZero", {"--frames", "0"}, "--frames"},
        BadOptions{"FramesNegative", {"--frames", "-5"}, "-5"},
        BadOptions{"FramesEmpty", {"--frames="}, "--frames"},
        BadOptions{"LinkEmpty", {"--link="}, "--link needs the page's address"},
        BadOptions{"LinkRepeated", {"--link", "a", "--link", "b"}, "more than once"},
        BadOptions{"FramesOverflow", {"--frames", "99999999999"}, "99999999999"},
        BadOptions{"FramesPastTheLimit", {"--frames", "5184001"}, "5184000"},
        BadOptions{"SeedNegative", {"--seed", "-1"}, "--seed"},
        BadOptions{"SeedWord", {"--seed", "x"}, "--seed"},
        BadOptions{"SeedOverflow", {"--seed", "4294967296"}, "4294967296"},
        BadOptions{"ScriptEmpty", {"--script="}, "--script"},
        BadOptions{"OutEmpty", {"--out="}, "--out"},
        BadOptions{"SnapshotsEmptyItem", {"--snapshots", "1,,2"}, "1,,2"},
        BadOptions{"SnapshotsTrailingComma", {"--snapshots", "1,"}, "--snapshots"},
        BadOptions{"SnapshotsLeadingComma", {"--snapshots", ",1"}, "--snapshots"},
        BadOptions{"SnapshotsZero", {"--snapshots", "0"}, "'0'"},
        BadOptions{"SnapshotsNegative", {"--snapshots", "-1"}, "'-1'"},
        BadOptions{"SnapshotsWord", {"--snapshots", "x"}, "'x'"},
        BadOptions{"SnapshotsSpace", {"--snapshots", "1, 2"}, "' 2'"},
        BadOptions{"SnapshotsEmpty", {"--snapshots="}, "--snapshots"},
        BadOptions{"SnapshotsMixed", {"--snapshots", "all,3"}, "all"},
        BadOptions{"VideoEmpty", {"--video="}, "--video"},
        BadOptions{"VideoUnknownExtension", {"--video", "show.avi"}, "'show.avi'"},
        BadOptions{"VideoNoExtension", {"--video", "show"}, ".mp4 or .webm"},
        BadOptions{"VideoExtensionOnly", {"--video", "dir/.mp4"}, "'dir/.mp4' has no file name"},
        BadOptions{"VideoNothingButTheExtension", {"--video", ".WebM"}, "'.WebM' has no file name"},
        BadOptions{"VideoFolder", {"--video", "videos/"}, "names a folder"},
        BadOptions{"FromWord", {"--from", "start"}, "'start' is neither a frame number"},
        BadOptions{"FromEmpty", {"--from="}, "--from: ''"},
        BadOptions{"FromNegative", {"--from", "-5"}, "'-5'"},
        BadOptions{"FromPlusSign", {"--from", "+5"}, "'+5'"},
        BadOptions{"FromZeroFrame", {"--from", "0"}, "before the first frame"},
        BadOptions{"FromPastTheLimit", {"--from", "24:00:00"}, "5184000"},
        BadOptions{"FromFrameOverflow", {"--from", "99999999999"}, "'99999999999' is neither"},
        BadOptions{
            "FromAfterTo", {"--from", "61", "--to", "1.0"}, "frame 61 is after --to, frame 60"},
        BadOptions{"FromAfterToAsTimes", {"--from", "2.5", "--to", "2.5"}, "after --to"},
        BadOptions{"ToZero", {"--to", "0.0"}, "before the first frame"},
        BadOptions{"ToRepeated", {"--to", "1", "--to", "2"}, "more than once"},
        BadOptions{"ToSecondsOfOneDigit", {"--to", "1:5"}, "'1:5'"},
        BadOptions{"ToSixtySeconds", {"--to", "1:60"}, "'1:60'"},
        BadOptions{"ToSixtyMinutes", {"--to", "1:60:00"}, "'1:60:00'"},
        BadOptions{"ToTrailingDot", {"--to", "83."}, "'83.'"},
        BadOptions{"ToLeadingDot", {"--to", ".5"}, "'.5'"},
        BadOptions{"ToTwoDots", {"--to", "1.2.3"}, "'1.2.3'"},
        BadOptions{"ToFourFields", {"--to", "1:00:00:00"}, "'1:00:00:00'"},
        BadOptions{"ToEmptyField", {"--to", "1::00"}, "'1::00'"},
        BadOptions{"ToUnit", {"--to", "5s"}, "'5s'"},
        BadOptions{"ToTooManyDecimals", {"--to", "1.0000000001"}, "'1.0000000001'"},
        BadOptions{"VideoRepeated", {"--video", "a.mp4", "--video", "b.mp4"}, "more than once"},
        BadOptions{"ScaleZero", {"--scale", "0"}, "'0'"},
        BadOptions{"ScalePastTheLargest", {"--scale", "5"}, "1 to 4"},
        BadOptions{"ScaleWord", {"--scale", "big"}, "'big'"},
        BadOptions{"ScaleEmpty", {"--scale="}, "--scale"},
        BadOptions{"BufferNotAPowerOfTwo", {"--buffer", "300"}, "'300'"},
        BadOptions{"BufferTooSmall", {"--buffer", "64"}, "'64'"},
        BadOptions{"BufferTooLarge", {"--buffer", "2048"}, "'2048'"},
        BadOptions{"BufferWord", {"--buffer", "low"}, "--buffer"},
        BadOptions{"BufferEmpty", {"--buffer="}, "--buffer"},
        BadOptions{"MuteTakesNoValue", {"--mute=yes"}, "'yes'"},
        BadOptions{"NoSessionTakesNoValue", {"--no-session=maybe"}, "'maybe'"},
        BadOptions{"KioskWithoutAWindow", {"--kiosk", "--headless"}, "--headless"},
        BadOptions{"BufferRepeated", {"--buffer", "128", "--buffer", "256"}, "more than once"}),
    [](const auto& info) { return info.param.name; });

// Looks for each word anywhere in the help text, so the layout and wording can change freely. The
// list is kept by hand: a new option isn't checked until its name is added.
TEST(CommandLineHelp, ExplainsEveryOptionAndTheScript) {
    const std::string help = platform::commandLineHelp("carombox");
    for (const char* word :
         {"carombox",   "--headless",  "--script",    "--frames",   "--out",   "--snapshots",
          "--seed",     "--help",      "--mute",      "--buffer",   "128",     "256",
          "512",        "display",     "FRAME",       "down",       "move",    "up",
          "cancel",     "resign",      "activate",    "#",          "480",     "320",
          "5184000",    "16 MiB",      "CRLF",        "/dev/stdin", "--video", "--scale",
          ".mp4",       ".webm",       "--kiosk",     "--from",     "--to",    "1:23.5",
          "ceil(60 t)", "400 samples", "--no-session"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

// Where a time falls: the frame on screen at t starts a span, the last frame
// that starts before t ends one; a frame number is itself.

struct WhenCase {
    const char* when;
    // 64 bits wide because frameAt itself doesn't apply the run's limit: 999999999.5 s gives frame
    // 59999999971, far beyond a 32-bit int.
    std::optional<int64_t> from;  // as --from; unset: not a frame or a time
    std::optional<int64_t> to;    // as --to
};

class FrameAt : public testing::TestWithParam<WhenCase> {};

// Reads the same text both ways; the second argument of frameAt is true for the end of a span.
// Text that is neither a frame number nor a time gives an empty optional rather than an exception.
TEST_P(FrameAt, PicksTheFrameOfTheTime) {
    const WhenCase& c = GetParam();
    EXPECT_EQ(platform::frameAt(c.when, false), c.from);
    EXPECT_EQ(platform::frameAt(c.when, true), c.to);
}

// For a time t the start is floor(60 t) + 1 and the end ceil(60 t). At 1.0 s that makes 61 and 60,
// so spans that meet at a time share no frame; at 0.02 s, 60 t is 1.2 and both are 2. The first
// field may pass 59, as in 100:00, which is 6000 s. Frame 0 and frame 5184001 come back as they
// are, and it is the command line that refuses them. The cases go by index, since a test name
// can't contain dots or colons.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameAt,
    testing::Values(
        WhenCase{"1", 1, 1}, WhenCase{"5011", 5011, 5011}, WhenCase{"0", 0, 0},
        WhenCase{"0.0", 1, 0}, WhenCase{"1.0", 61, 60}, WhenCase{"2.000", 121, 120},
        WhenCase{"83.5", 5011, 5010}, WhenCase{"1:23.5", 5011, 5010}, WhenCase{"0:01", 61, 60},
        WhenCase{"1:02:03", 223381, 223380}, WhenCase{"100:00", 360001, 360000},
        // Inside a frame: on screen from 1/60 s, frame 2 starts before 0.02.
        WhenCase{"0.01", 1, 1}, WhenCase{"0.02", 2, 2},
        // 1/60 s to nine places lies just past frame 2's start.
        WhenCase{"0.016666666", 1, 1}, WhenCase{"0.016666667", 2, 2},
        WhenCase{"0.999999999", 60, 60},
        // Decimals where binary fractions would round: 1.1 s is 66 frames.
        WhenCase{"1.1", 67, 66}, WhenCase{"4.35", 262, 261}, WhenCase{"86400.0", 5184001, 5184000},
        WhenCase{"999999999.5", 59999999971, 59999999970}, WhenCase{"", std::nullopt, std::nullopt},
        WhenCase{"1:5", std::nullopt, std::nullopt}, WhenCase{"x", std::nullopt, std::nullopt},
        WhenCase{"1,5", std::nullopt, std::nullopt}, WhenCase{" 1", std::nullopt, std::nullopt},
        WhenCase{"1:", std::nullopt, std::nullopt}, WhenCase{"-1.0", std::nullopt, std::nullopt}));

// Frame count and snapshots.

struct FrameCase {
    const char* name;
    // Stands for the script's last frame, from which the default length of the run is worked out.
    int lastFrame;
    std::vector<std::string> args;
    // Zero is free to mark an error because a run has at least one frame.
    int frames;  // expected, or 0 for a UsageError
};

class ResolveFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(ResolveFrames, FillsTheDefaultAndChecksSnapshots) {
    const FrameCase& c = GetParam();
    // Parsed outside EXPECT_THROW, so the arguments of a failing case must be valid on their own
    // and the UsageError has to come from resolveFrames. The object isn't const because
    // resolveFrames writes the frame count into it.
    CommandLine options = parseArgs(c.args);
    if (c.frames == 0) {
        EXPECT_THROW(platform::resolveFrames(options, c.lastFrame), UsageError);
    } else {
        platform::resolveFrames(options, c.lastFrame);
        EXPECT_EQ(options.frames, c.frames);
    }
}

// Without --frames or --to the run lasts 240 frames beyond the script: 960 gives 1200. INT_MAX - 5
// would overflow in that sum, so the result has to stop at the limit instead. A --to of 30.0 sets
// 1800 frames although the default is 1200, but it may not exceed a count given with --frames.
// Snapshots and --from are checked against the resolved end, and snapshots also against --from:
// with a span of 5 to 9, frames 4 and 10 are errors.
INSTANTIATE_TEST_SUITE_P(
    Frames, ResolveFrames,
    testing::Values(
        FrameCase{"DefaultIsLastFramePlus240", 960, {}, 1200},
        FrameCase{"EmptyScriptRuns240", 0, {}, 240},
        FrameCase{"GivenCountWins", 960, {"--frames", "100"}, 100},
        FrameCase{"DefaultSaturates", INT_MAX - 5, {}, kMaxFrames},
        FrameCase{"DefaultStopsAtTheLimit", kMaxFrames - 100, {}, kMaxFrames},
        FrameCase{"DefaultJustUnderTheLimit", kMaxFrames - 241, {}, kMaxFrames - 1},
        FrameCase{"SnapshotOnTheDefaultLastFrame", 960, {"--snapshots", "1,1200"}, 1200},
        FrameCase{"SnapshotPastTheDefault", 960, {"--snapshots", "1,1201"}, 0},
        FrameCase{"SnapshotPastTheGivenCount", 960, {"--frames", "50", "--snapshots", "50,51"}, 0},
        FrameCase{"AllFitsAnyCount", 0, {"--frames", "1", "--snapshots", "all"}, 1},
        FrameCase{"ToEndsTheRun", 960, {"--to", "300"}, 300},
        FrameCase{"ToPastTheDefaultLengthensTheRun", 960, {"--to", "30.0"}, 1800},
        FrameCase{"ToWithinTheGivenCount", 960, {"--frames", "500", "--to", "500"}, 500},
        FrameCase{"ToPastTheGivenCount", 960, {"--frames", "500", "--to", "501"}, 0},
        FrameCase{"FromOnTheLastFrame", 960, {"--from", "1200"}, 1200},
        FrameCase{"FromBeyondTheDefault", 960, {"--from", "1201"}, 0},
        FrameCase{"FromBeyondTheGivenCount", 0, {"--frames", "60", "--from", "1.0"}, 0},
        FrameCase{"SnapshotsInTheSpan", 0, {"--from", "5", "--to", "9", "--snapshots", "5,9"}, 9},
        FrameCase{"SnapshotBeforeFrom", 0, {"--from", "5", "--to", "9", "--snapshots", "4,9"}, 0},
        FrameCase{"SnapshotAfterTo", 0, {"--from", "5", "--to", "9", "--snapshots", "5,10"}, 0}),
    [](const auto& info) { return info.param.name; });

struct SnapshotCase {
    const char* snapshots;
    int frame;
    bool wanted;
};

class WantsSnapshot : public testing::TestWithParam<SnapshotCase> {};

// The 300 is the last frame of the run, passed separately because resolveFrames isn't called here.
// Without --from or --to the options hold no span, so the snapshot mode alone decides.
TEST_P(WantsSnapshot, PicksTheFrames) {
    const SnapshotCase& c = GetParam();
    const CommandLine options = parseArgs({"--snapshots", c.snapshots});
    EXPECT_EQ(platform::wantsSnapshot(options, c.frame, 300), c.wanted);
}

// With --from, only frames of the span are pictured; "last" is the span's.
TEST(WantsSnapshotInASpan, PicksOnlyFramesOfTheSpan) {
    CommandLine options = parseArgs({"--snapshots", "all", "--from", "100", "--to", "200"});
    // The script's last frame of 1000 would give a run of 1240 frames; --to cuts it to 200, which
    // is then the last frame passed to wantsSnapshot.
    platform::resolveFrames(options, 1000);
    EXPECT_EQ(*options.frames, 200);
    // Frame 99 is played but lies before the span, so even "all" leaves it out. Both ends, 100 and
    // 200, belong to the span.
    EXPECT_FALSE(platform::wantsSnapshot(options, 99, 200));
    EXPECT_TRUE(platform::wantsSnapshot(options, 100, 200));
    EXPECT_TRUE(platform::wantsSnapshot(options, 200, 200));
    // The same span without --snapshots, so the default mode applies and frame 200 is the one
    // pictured.
    options = parseArgs({"--from", "100", "--to", "200"});
    platform::resolveFrames(options, 1000);
    EXPECT_FALSE(platform::wantsSnapshot(options, 199, 200));
    EXPECT_TRUE(platform::wantsSnapshot(options, 200, 200));
}

// The list is given out of order, as 5,1,300, and its frames must be found all the same. Frames 4
// and 299 are neighbours of listed ones and must not match.
INSTANTIATE_TEST_SUITE_P(
    Frames, WantsSnapshot,
    testing::Values(SnapshotCase{"last", 300, true}, SnapshotCase{"last", 299, false},
                    SnapshotCase{"all", 1, true}, SnapshotCase{"all", 300, true},
                    SnapshotCase{"5,1,300", 1, true}, SnapshotCase{"5,1,300", 5, true},
                    SnapshotCase{"5,1,300", 300, true}, SnapshotCase{"5,1,300", 4, false},
                    SnapshotCase{"5,1,300", 299, false}));

}  // namespace
