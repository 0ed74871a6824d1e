// The headless player's command line and touch scripts: good and bad inputs,
// how script lines group into events, the default frame count, the snapshot
// list, and the built-in demo performance.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/headless/PlayerOptions.h"
#include "platform/ui/NSBundle.h"

namespace fs = std::filesystem;
using platform::PlayerOptions;
using platform::Script;
using platform::ScriptError;
using platform::ScriptEvent;
using platform::UsageError;
// The script and option tables below spell this limit as the literal 5184000, and 5184001 as the
// first refused value, while the frame-count cases are computed from the constant. A change to the
// limit therefore needs those literals edited by hand.
constexpr int kMaxFrames = platform::kMaxPlayerFrames;

namespace {

// Declared early because the echo tests call it well before its definition beside the option
// tests.
PlayerOptions parseArgs(std::vector<std::string> args);

// Parses text held in memory under the made-up name t.script. The parser puts that name at the
// front of its errors, and BadScripts checks for it, so the two must change together.
Script parse(const std::string& text) {
    std::istringstream in(text);
    return platform::parseScript(in, "t.script");
}

// Gives back the word a script uses for the phase, so expected events read like script lines. A
// phase no script word stands for becomes "?", which matches no expected string and so shows up as
// a failed comparison.
const char* phaseWord(UITouchPhase phase) {
    switch (phase) {
        case UITouchPhaseBegan:
            return "down";
        case UITouchPhaseMoved:
            return "move";
        case UITouchPhaseEnded:
            return "up";
        case UITouchPhaseCancelled:
            return "cancel";
        default:
            return "?";
    }
}

// One string an event, e.g. "5 down a(1,2)@3 b(4,5)@4": frame, phase, then
// each touch's finger, point and script line, in order.
std::vector<std::string> describe(const Script& script) {
    std::vector<std::string> events;
    for (const ScriptEvent& e : script.events) {
        // Default stream formatting drops needless zeros and exponents, so the text does not
        // depend on how the script wrote a number: 11.5 stays 11.5, while 1e2 comes out as 100.
        std::ostringstream s;
        s << e.frame << ' ';
        switch (e.kind) {
            case ScriptEvent::Kind::Resign:
                s << "resign";
                break;
            case ScriptEvent::Kind::Activate:
                s << "activate";
                break;
            case ScriptEvent::Kind::Touch:
                s << phaseWord(e.phase);
                break;
        }
        // Runs for all kinds of event, not just touches. A resign or activate event that wrongly
        // carried a touch would print it after the word and no longer equal "3 resign".
        for (const auto& t : e.touches) {
            s << ' ' << t.finger << '(' << t.x << ',' << t.y << ")@" << t.line;
        }
        events.push_back(s.str());
    }
    return events;
}

// Good scripts.

struct GoodScript {
    // Becomes the last part of the test's name through the lambda at the end of the table, so it
    // must be unique there and made of letters and digits, as GoogleTest requires. The other case
    // tables work the same way.
    const char* name;
    std::string text;
    // What describe() must return, in order. The number after @ is the line in the script, counted
    // from 1 with blank and comment lines included.
    std::vector<std::string> events;
    // The frame of the last event, or 0 when the script has none.
    int lastFrame;
};

class GoodScripts : public testing::TestWithParam<GoodScript> {};

// Compares whole event lists, so a missing, extra, split or reordered event fails as surely as a
// wrong coordinate. An exception from the parser also fails the case.
TEST_P(GoodScripts, ParseToTheseEvents) {
    const GoodScript& c = GetParam();
    const Script script = parse(c.text);
    EXPECT_EQ(describe(script), c.events);
    EXPECT_EQ(script.lastFrame, c.lastFrame);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, GoodScripts,
    testing::Values(
        GoodScript{"Empty", "", {}, 0},
        GoodScript{"OnlyCommentsAndBlanks", "# nothing\n\n   \n\t# still nothing\n", {}, 0},
        GoodScript{"DownMoveUp",
                   "1 down a 10 20\n2 move a 11.5 20\n3 up a 11.5 20\n",
                   {"1 down a(10,20)@1", "2 move a(11.5,20)@2", "3 up a(11.5,20)@3"},
                   3},
        GoodScript{"CommentsAnywhereAndLooseSpacing",
                   "  4\tdown   a 1 2   # a note\n# between\n5 up a 1 2#glued comment\n",
                   {"4 down a(1,2)@1", "5 up a(1,2)@3"},
                   5},
        GoodScript{"ByteOrderMarkAndCrlf",
                   "\xEF\xBB\xBF"
                   "1 down a 1 2\r\n\r\n2 cancel a 1 2\r\n",
                   {"1 down a(1,2)@1", "2 cancel a(1,2)@3"},
                   2},
        GoodScript{"ScreenEdgesAreOnTheScreen",
                   "1 down a 0 0\n2 down b 480 320\n",
                   {"1 down a(0,0)@1", "2 down b(480,320)@2"},
                   2},
        GoodScript{"FractionsAndExponents", "7 down a 0.25 1e2\n", {"7 down a(0.25,100)@1"}, 7},
        // Too small even for a subnormal float: on the screen's edge, not an error.
        GoodScript{"TinyCoordinatesRoundToTheEdge",
                   "1 down a 1e-320 0.0000000000000000000000000000000000000000000000001\n",
                   {"1 down a(0,0)@1"},
                   1},
        GoodScript{"LastFrameARunCanHave", "5184000 resign\n", {"5184000 resign"}, 5184000},
        GoodScript{"FingerComesDownAgainAfterLifting",
                   "1 down a 1 1\n2 up a 1 1\n3 down a 2 2\n4 cancel a 2 2\n5 down a 3 3\n",
                   {"1 down a(1,1)@1", "2 up a(1,1)@2", "3 down a(2,2)@3", "4 cancel a(2,2)@4",
                    "5 down a(3,3)@5"},
                   5},
        GoodScript{"FingersStillDownAtTheEnd",
                   "1 down a 1 1\n9 down b 2 2\n",
                   {"1 down a(1,1)@1", "9 down b(2,2)@2"},
                   9},
        GoodScript{"AnyTokenNamesAFinger",
                   "1 down 7 1 1\n1 down left-thumb 2 2\n",
                   {"1 down 7(1,1)@1 left-thumb(2,2)@2"},
                   1},
        GoodScript{
            "ResignAndActivate", "3 resign\n3 activate   # back\n", {"3 resign", "3 activate"}, 3},
        // Grouping: consecutive lines with one frame and one phase are one
        // event, in line order; comments between them do not split it.
        GoodScript{"SameFrameAndPhaseGroupInLineOrder",
                   "5 down b 1 1\n5 down a 2 2\n# c\n\n5 down c 3 3\n",
                   {"5 down b(1,1)@1 a(2,2)@2 c(3,3)@5"},
                   5},
        GoodScript{"MovesOfTwoFingersGroup",
                   "1 down a 1 1\n1 down b 2 2\n2 move a 3 3\n2 move b 4 4\n",
                   {"1 down a(1,1)@1 b(2,2)@2", "2 move a(3,3)@3 b(4,4)@4"},
                   2},
        GoodScript{"PhaseChangeSplits",
                   "5 down a 1 1\n5 down b 2 2\n5 move a 3 3\n5 up b 2 2\n5 up a 3 3\n",
                   {"5 down a(1,1)@1 b(2,2)@2", "5 move a(3,3)@3", "5 up b(2,2)@4 a(3,3)@5"},
                   5},
        GoodScript{
            "ResignBetweenSplits",
            "5 down a 1 1\n5 resign\n5 down b 2 2\n5 activate\n5 down c 3 3\n",
            {"5 down a(1,1)@1", "5 resign", "5 down b(2,2)@3", "5 activate", "5 down c(3,3)@5"},
            5},
        GoodScript{"FrameChangeSplits",
                   "5 down a 1 1\n6 down b 2 2\n",
                   {"5 down a(1,1)@1", "6 down b(2,2)@2"},
                   6},
        GoodScript{"SameFingerDownUpDownInOneFrame",
                   "5 down a 1 1\n5 up a 1 1\n5 down a 2 2\n",
                   {"5 down a(1,1)@1", "5 up a(1,1)@2", "5 down a(2,2)@3"},
                   5}),
    [](const auto& info) { return info.param.name; });

// Bad scripts.

struct BadScript {
    const char* name;
    std::string text;
    // The line the error must blame, counted from 1. It is where the fault shows, which may be
    // later than the line it clashes with: for a second "down" it is the second one.
    int line;
    // A fragment of the message, either the offending input or a phrase for the broken rule, so
    // the rest of the wording can change freely.
    const char* word;  // in the message
};

class BadScripts : public testing::TestWithParam<BadScript> {};

// Expects a ScriptError whose message starts with file and line. Any other exception type passes
// the handler by and fails the test.
TEST_P(BadScripts, NameTheFileLineAndFault) {
    const BadScript& c = GetParam();
    try {
        parse(c.text);
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        const std::string what = e.what();
        const std::string prefix = "t.script:" + std::to_string(c.line) + ": ";
        EXPECT_EQ(what.substr(0, prefix.size()), prefix) << what;
        EXPECT_NE(what.find(c.word), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, BadScripts,
    testing::Values(
        BadScript{"UnknownWord", "1 jump a 1 2\n", 1, "jump"},
        BadScript{"WordInFramePlace", "down 1 a 1 2\n", 1, "frame"},
        BadScript{"FrameTrailingJunk", "12x down a 1 2\n", 1, "12x"},
        BadScript{"FrameFraction", "1.5 down a 1 2\n", 1, "1.5"},
        BadScript{"FrameZero", "0 down a 1 2\n", 1, "frame"},
        BadScript{"FrameNegative", "-3 down a 1 2\n", 1, "frame"},
        BadScript{"FrameOverflow", "99999999999 down a 1 2\n", 1, "99999999999"},
        BadScript{"FramePastTheLimit", "5184001 down a 1 2\n", 1, "5184000"},
        BadScript{"CrOnlyLineEnds", "1 down a 1 2\r2 up a 1 2\r", 1, "CR only"},
        // Without the check the comment would swallow the whole file.
        BadScript{"CrOnlyAfterAComment", "# made on an old Mac\r1 down a 1 2\r", 1, "CR only"},
        BadScript{"CrOnlyAfterCrlfLines", "1 down a 1 2\r\n2 move a 1 2\r3 up a 1 2\r\n", 2,
                  "CR only"},
        BadScript{"XTrailingJunk", "1 down a 12x 5\n", 1, "12x"},
        BadScript{"XNaN", "1 down a nan 5\n", 1, "nan"},
        BadScript{"YInfinity", "1 down a 5 inf\n", 1, "inf"},
        BadScript{"YNegativeInfinity", "1 down a 5 -inf\n", 1, "-inf"},
        BadScript{"XHuge", "1 down a 1e60 5\n", 1, "1e60"},
        BadScript{"XBeyondDouble", "1 down a 1e400 5\n", 1, "1e400"},
        BadScript{"XTinyNegative", "1 down a -1e-30 5\n", 1, "off the screen"},
        BadScript{"XPastRightEdge", "1 down a 480.5 5\n", 1, "off the screen"},
        BadScript{"XNegative", "1 down a -1 5\n", 1, "off the screen"},
        BadScript{"YPastBottomEdge", "1 down a 5 320.01\n", 1, "off the screen"},
        BadScript{"OnlyAFrame", "1\n", 1, "missing"},
        BadScript{"NoFinger", "1 down\n", 1, "missing"},
        BadScript{"NoY", "1 down a 1\n", 1, "missing"},
        BadScript{"ExtraTouchField", "1 down a 1 2 3\n", 1, "extra"},
        BadScript{"ExtraResignField", "1 resign now\n", 1, "extra"},
        BadScript{"FramesGoBackwards", "5 down a 1 1\n4 up a 1 1\n", 2, "backwards"},
        BadScript{"ResignGoesBackwards", "5 down a 1 1\n4 resign\n", 2, "backwards"},
        BadScript{"DownWhileDown", "1 down a 1 1\n2 down a 1 1\n", 2, "already down"},
        BadScript{"MoveNeverDown", "1 move a 1 1\n", 1, "not down"},
        BadScript{"UpNeverDown", "1 down a 1 1\n2 up b 1 1\n", 2, "not down"},
        BadScript{"CancelNeverDown", "1 cancel a 1 1\n", 1, "not down"},
        BadScript{"UpAfterUp", "1 down a 1 1\n2 up a 1 1\n3 up a 1 1\n", 3, "not down"},
        BadScript{"MoveAfterCancel", "1 down a 1 1\n2 cancel a 1 1\n3 move a 1 1\n", 3, "not down"},
        BadScript{"SameFingerTwiceInOneEvent",
                  "1 down a 1 1\n1 down b 1 1\n2 move a 1 1\n2 move b 1 1\n2 move a 2 2\n", 5,
                  "twice"},
        BadScript{"LinesCountCommentsBlanksAndCrlf",
                  "# header\r\n\r\n1 down a 1 1\r\n\n   # note\n1 hop a 1 1\n", 6, "hop"}),
    [](const auto& info) { return info.param.name; });

// Input echoed in messages.

struct Quoting {
    const char* name;
    std::string input;
    // The full expected text, with the quotes and, for a cut input, the ellipsis and the byte
    // count.
    std::string shown;
};

class QuoteInput : public testing::TestWithParam<Quoting> {};

// Checks the quoting function by itself. The EchoedInput tests further down check that the parsers
// really pass bad input through it.
TEST_P(QuoteInput, EscapesAndCuts) {
    EXPECT_EQ(platform::quoteInput(GetParam().input), GetParam().shown);
}

// A backslash in the input is doubled, so the typed text a\x1b cannot be mistaken for an escaped
// control byte. At most 40 input bytes are shown, and a character is never split. In
// CutNeverSplitsACharacter, 39 letters and a two-byte character make 41 bytes. Cutting at 40 would
// halve that character, so 39 letters remain. The control-byte string is given its length of 5
// because a plain literal would end at its NUL.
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
                        // Forty copies of a four-character escape, 160 characters in all: the cut
                        // counts bytes of input, not the characters they grow to. It takes a loop
                        // because the repeating string constructor repeats a single character.
                        std::string s;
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
    // Ignored when args is not empty, so the command-line cases leave it blank.
    std::string script;
    std::vector<std::string> args;
    std::string shown;  // in the message
};

class EchoedInput : public testing::TestWithParam<Echo> {};

// Bad input of any size or content must give a message that is short, quotes the input escaped and
// holds no control bytes. A line feed counts as one, so the message also has to be a single line.
TEST_P(EchoedInput, IsShortAndCannotDriveTheTerminal) {
    const Echo& c = GetParam();
    // Stays as it is if nothing is thrown. It contains none of the expected fragments, so a
    // missing error fails the first check below.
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
    // Far below the largest inputs, which run to a million bytes, so a message that repeated one
    // whole would fail. On failure just the first 400 bytes are printed, to keep the test log
    // readable as well.
    EXPECT_LT(what.size(), 400u) << what.substr(0, 400);
    // The bytes are taken as unsigned because plain char may be signed. The bytes of the UTF-8
    // ellipsis would then be negative, fall below 0x20 and be counted as control bytes.
    EXPECT_EQ(std::count_if(what.begin(), what.end(),
                            [](unsigned char b) { return b < 0x20 || b == 0x7f; }),
              0)
        << what.substr(0, 400);
}

// Covers the places where input is echoed: event word, finger, coordinate, frame, option values,
// stray arguments and unknown options. NulInFrame passes the length 14 so that the string keeps
// the NUL and all that follows it. SeedValue looks just for the byte count, which shows that the
// value was cut.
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

// Files on disk.

class ScriptFiles : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // folders. Tests within one process share the path, which works because TearDown removes
        // it after each of them.
        dir_ = fs::temp_directory_path() / ("player_options_test." + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Creates the file or replaces its contents. The stream is a temporary, closed at the end of
    // its statement, so the text is on disk before the path is returned.
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        std::ofstream(path) << text;
        return path;
    }

    // The message of the ScriptError that loading `path` throws.
    static std::string errorLoading(const fs::path& path) {
        try {
            platform::loadScript(path);
        } catch (const ScriptError& e) {
            return e.what();
        }
        return "no error";
    }

    fs::path dir_;
};

TEST_F(ScriptFiles, LoadsAFile) {
    const Script script = platform::loadScript(write("good.script", "3 down a 1 2\n"));
    EXPECT_EQ(describe(script), std::vector<std::string>{"3 down a(1,2)@1"});
}

// The second line puts finger a down while it is already down. Calling rfind with position 0 can
// match only at the very start, so comparing its result with 0 means "starts with", here and in
// the tests below.
TEST_F(ScriptFiles, LineErrorsNameThePath) {
    const fs::path path = write("bad.script", "3 down a 1 2\n4 down a 1 2\n");
    EXPECT_EQ(errorLoading(path).rfind(path.string() + ":2: ", 0), 0u) << errorLoading(path);
}

// No line was read, so the path is followed directly by a colon and a space, without a line
// number.
TEST_F(ScriptFiles, MissingFileIsNamed) {
    const fs::path path = dir_ / "absent.script";
    const std::string what = errorLoading(path);
    EXPECT_EQ(what.rfind(path.string() + ": ", 0), 0u) << what;
}

// Kept apart from the missing file because on Linux a folder can be opened for reading and fails
// only when it is read.
TEST_F(ScriptFiles, FolderIsNamed) {
    const std::string what = errorLoading(dir_);
    EXPECT_EQ(what.rfind(dir_.string() + ": ", 0), 0u) << what;
}

// A file name is input too, so its escape byte must be shown as \x1b. Unlike a quoted field it
// gets no quotation marks, and the usual line number follows it.
TEST_F(ScriptFiles, NameIsEscaped) {
    const fs::path path = write("bad\x1b[2J.script", "1 jump a 1 2\n");
    const std::string what = errorLoading(path);
    EXPECT_EQ(what.rfind((dir_ / "bad\\x1b[2J.script:1: ").string(), 0), 0u) << what;
}

// A generated script may come through a pipe.
TEST_F(ScriptFiles, ReadsAFifo) {
    const fs::path path = dir_ / "pipe.script";
    // Must succeed before the thread starts. ASSERT leaves the test on failure, and without the
    // pipe the writer would simply create a regular file.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::thread writer([&] {
        // Opening blocks until the loader opens the other end.
        std::ofstream(path) << "3 down a 1 2\n4 up a 1 2\n";
    });
    std::string what = "no error";
    Script script;
    // The error is held back until the writer has been joined. Leaving the test with a joinable
    // thread would end the whole process through std::terminate.
    try {
        script = platform::loadScript(path);
    } catch (const ScriptError& e) {
        what = e.what();
    }
    // Comes before the checks, so the thread is finished whatever they find.
    writer.join();
    EXPECT_EQ(what, "no error");
    EXPECT_EQ(describe(script), (std::vector<std::string>{"3 down a(1,2)@1", "4 up a(1,2)@2"}));
}

// The most memory the process has held at any time so far, not what it holds now. The value never
// falls, and Linux gives it in KiB.
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// An endless source is read only as far as the size limit.
TEST_F(ScriptFiles, EndlessDeviceStopsAtTheLimit) {
    // Earlier tests may already have raised the peak, so only the growth during this load is
    // judged.
    const long before = peakKiB();
    const std::string what = errorLoading("/dev/zero");
    // 96 MiB of growth is allowed for a 16 MiB limit. That leaves room for buffers and copies but
    // not for reading without end.
    EXPECT_LT(peakKiB() - before, 96 * 1024) << "KiB more at the peak";
    EXPECT_EQ(what.rfind("/dev/zero: ", 0), 0u) << what;
    EXPECT_NE(what.find("16 MiB"), std::string::npos) << what;
}

// A regular file is measured before it is read: one byte past the limit is
// refused, and one at the limit is read (and fails on its content, nothing
// but NUL bytes).
TEST_F(ScriptFiles, SizeLimit) {
    for (const auto& [bytes, refused] :
         {std::pair{platform::kMaxScriptBytes + 1, true}, {platform::kMaxScriptBytes, false}}) {
        // Empties the file left by the previous round. The resize then extends it, and the added
        // bytes read as zero.
        const fs::path path = write("big.script", "");
        fs::resize_file(path, bytes);
        const std::string what = errorLoading(path);
        EXPECT_EQ(what.find("16 MiB") != std::string::npos, refused) << bytes << ": " << what;
        EXPECT_EQ(what.rfind(path.string() + (refused ? ": " : ":1: "), 0), 0u) << what;
    }
}

// The built-in demo.

// Plays the demo's touches through and checks what makes it a show: it
// parses, B launches a dozen or more buildings and never while an aiming
// finger is up (it would become one), and the aim keeps the pitch in range.
TEST(DemoScript, LaunchesBuildingsWithinThePitchRange) {
    const Script script = platform::loadScript(platform::resourcePath("demo", "script"));
    struct Finger {
        bool down = false;
        float x = 0, y = 0;
    };
    std::map<std::string, Finger> fingers;
    int launches = 0;
    // Start values beyond any real distance, so the first one measured replaces both.
    double nearest = 1e9, farthest = 0;
    for (const ScriptEvent& e : script.events) {
        for (const auto& t : e.touches) {
            Finger& f = fingers[t.finger];
            // Updated before the check on B and before the distance is taken. Began and Moved mean
            // the finger is on the screen, while Ended and Cancelled mean it has left.
            f = {e.phase == UITouchPhaseBegan || e.phase == UITouchPhaseMoved, t.x, t.y};
            if (t.finger == "B") {
                // Checked on all of B's touches, the lift included. L and R must have come down in
                // an earlier event or earlier in this one.
                EXPECT_TRUE(fingers["L"].down && fingers["R"].down) << "line " << t.line;
                // Adds 1 when B lifts and 0 otherwise, so a cancelled touch does not count as a
                // launch.
                launches += e.phase == UITouchPhaseEnded;
            }
        }
        // Measured once per event, after all its touches are applied. When L and R move together,
        // the distance is between their new places and never between one new and one old.
        if (fingers["L"].down && fingers["R"].down) {
            const double d =
                std::hypot(fingers["L"].x - fingers["R"].x, fingers["L"].y - fingers["R"].y);
            nearest = std::min(nearest, d);
            farthest = std::max(farthest, d);
        }
    }
    EXPECT_GE(launches, 12);
    EXPECT_LE(launches, 20);
    EXPECT_GE(nearest, 70.0);
    EXPECT_LE(farthest, 400.0);
    // The demo must not end with a launch half made.
    EXPECT_FALSE(fingers["B"].down);

    PlayerOptions options;
    // No count was given, so this fills in the script's last frame plus 240. A result of 1080 to
    // 1320 therefore means the last event falls between frames 840 and 1080.
    platform::resolveFrames(options, script);
    EXPECT_NEAR(*options.frames, 1200, 120) << "about 20 seconds at 60 frames a second";
}

// Options.

PlayerOptions parseArgs(std::vector<std::string> args) {
    // Done before any pointer is taken, since inserting moves the strings and would leave earlier
    // pointers dangling.
    args.insert(args.begin(), "carombox");
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    // The customary null after the last argument. It is left out of the count, which comes from
    // args.
    argv.push_back(nullptr);
    return platform::parsePlayerOptions(int(args.size()), argv.data());
}

struct GoodOptions {
    const char* name;
    std::vector<std::string> args;
    // Fields that a case does not name keep their defaults, so each case also checks that its
    // options change nothing else.
    PlayerOptions expected;
};

class GoodOptionLists : public testing::TestWithParam<GoodOptions> {};

// Compares field by field, so a field added to PlayerOptions goes untested until it gets a line
// here.
TEST_P(GoodOptionLists, Parse) {
    const PlayerOptions got = parseArgs(GetParam().args);
    const PlayerOptions& want = GetParam().expected;
    EXPECT_EQ(got.headless, want.headless);
    EXPECT_EQ(got.help, want.help);
    EXPECT_EQ(got.script, want.script);
    EXPECT_EQ(got.frames, want.frames);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.snapshotMode, want.snapshotMode);
    EXPECT_EQ(got.snapshotFrames, want.snapshotFrames);
    EXPECT_EQ(got.seed, want.seed);
    EXPECT_EQ(got.video, want.video);
    EXPECT_EQ(got.scale, want.scale);
    EXPECT_EQ(got.mute, want.mute);
    EXPECT_EQ(got.buffer, want.buffer);
    EXPECT_EQ(got.kiosk, want.kiosk);
}

// SnapshotsLast expects the plain defaults, so "last" is what a run without the option does. A
// snapshot list comes back sorted and without repeats: 10,5,5 gives 5 and 10. The largest seed,
// 4294967295, is the top of the unsigned 32-bit range. Help wins wherever it stands, even with a
// bad value before it and a stray word after it.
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
                     .snapshotMode = PlayerOptions::List,
                     .snapshotFrames = {1, 5, 10},
                     .seed = 42u}},
        GoodOptions{"EqualsForm",
                    {"--frames=7", "--seed=0", "--snapshots=all"},
                    {.frames = 7, .snapshotMode = PlayerOptions::All, .seed = 0u}},
        GoodOptions{"LargestSeed", {"--seed", "4294967295"}, {.seed = 4294967295u}},
        GoodOptions{"SnapshotsLast", {"--snapshots", "last"}, {}},
        GoodOptions{"SnapshotsSortedOnce",
                    {"--snapshots", "10,5,5"},
                    {.snapshotMode = PlayerOptions::List, .snapshotFrames = {5, 10}}},
        GoodOptions{"PlayerOptionsWithoutHeadless", {"--frames", "5"}, {.frames = 5}},
        GoodOptions{"FramesAtTheLimit", {"--frames", "5184000"}, {.frames = 5184000}},
        GoodOptions{"VideoAndScale",
                    {"--video", "show.webm", "--scale", "3"},
                    {.video = "show.webm", .scale = 3}},
        GoodOptions{"VideoExtensionInCapitals", {"--video=a/B.MP4"}, {.video = "a/B.MP4"}},
        GoodOptions{"LargestScale", {"--scale", "4"}, {.scale = 4}},
        GoodOptions{"Mute", {"--mute"}, {.mute = true}},
        GoodOptions{"SmallestBuffer", {"--buffer", "128"}, {.buffer = 128u}},
        GoodOptions{"LargestBuffer", {"--buffer=1024"}, {.buffer = 1024u}},
        GoodOptions{"KioskMuted", {"--kiosk", "--mute"}, {.mute = true, .kiosk = true}},
        GoodOptions{"HelpLong", {"--help"}, {.help = true}},
        GoodOptions{"HelpShort", {"-h"}, {.help = true}},
        GoodOptions{"HelpWinsOverBadValues", {"--frames", "x", "-h", "stray"}, {.help = true}}),
    [](const auto& info) { return info.param.name; });

struct BadOptions {
    const char* name;
    std::vector<std::string> args;
    const char* word;  // in the message
};

class BadOptionLists : public testing::TestWithParam<BadOptions> {};

// Only a UsageError will do. The fragment is the option's name, the rejected value or the allowed
// range, whichever tells the user what to correct.
TEST_P(BadOptionLists, ThrowUsageErrorNamingTheProblem) {
    try {
        parseArgs(GetParam().args);
        FAIL() << "no error";
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().word), std::string::npos) << e.what();
    }
}

// Values sit just outside the limits where there are any: 5184001 frames, seed 4294967296, scale 0
// and 5, and buffers of 64 and 2048. A buffer of 300 is within range but not a power of two. List
// items are taken exactly as typed, so "1, 2" fails on ' 2' with its space. An empty value is an
// error rather than a request for the default.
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
        BadOptions{"VideoExtensionOnly", {"--video", "dir/.mp4"}, "'dir/.mp4'"},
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
        BadOptions{"KioskWithoutAWindow", {"--kiosk", "--headless"}, "--headless"},
        BadOptions{"BufferRepeated", {"--buffer", "128", "--buffer", "256"}, "more than once"}),
    [](const auto& info) { return info.param.name; });

// Searches for plain words, so the layout is free to change. The numeric limits are among them,
// which makes the help text fail here if a limit it states is dropped.
TEST(PlayerHelp, ExplainsEveryOptionAndTheScript) {
    const std::string help = platform::playerHelp("carombox");
    for (const char* word :
         {"carombox", "--headless", "--script", "--frames", "--out",  "--snapshots", "--seed",
          "--help",   "--mute",     "--buffer", "128",      "256",    "512",         "display",
          "FRAME",    "down",       "move",     "up",       "cancel", "resign",      "activate",
          "#",        "480",        "320",      "5184000",  "16 MiB", "CRLF",        "/dev/stdin",
          "--video",  "--scale",    ".mp4",     ".webm",    "--kiosk"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

// Frame count and snapshots.

struct FrameCase {
    const char* name;
    int lastFrame;
    std::vector<std::string> args;
    // Zero can serve as the error mark because a run has at least one frame.
    int frames;  // expected, or 0 for a UsageError
};

class ResolveFrames : public testing::TestWithParam<FrameCase> {};

// The options go through the real parser, but the script is empty apart from its last frame, the
// one thing these cases vary.
TEST_P(ResolveFrames, FillsTheDefaultAndChecksSnapshots) {
    const FrameCase& c = GetParam();
    PlayerOptions options = parseArgs(c.args);
    Script script;
    script.lastFrame = c.lastFrame;
    if (c.frames == 0) {
        EXPECT_THROW(platform::resolveFrames(options, script), UsageError);
    } else {
        platform::resolveFrames(options, script);
        EXPECT_EQ(options.frames, c.frames);
    }
}

// The default is the last frame plus 240, capped at the limit: 960 gives 1200, and a script ending
// 241 frames below the limit gives one frame less than the limit. With INT_MAX - 5 the plain sum
// would overflow an int, so the cap has to be applied without computing it that way. Snapshots are
// checked against the resolved count, so 1200 is accepted after frame 960 and 1201 is not.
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
        FrameCase{"AllFitsAnyCount", 0, {"--frames", "1", "--snapshots", "all"}, 1}),
    [](const auto& info) { return info.param.name; });

struct SnapshotCase {
    const char* snapshots;
    int frame;
    bool wanted;
};

class WantsSnapshot : public testing::TestWithParam<SnapshotCase> {};

// Asks about one frame of a run of 300. The total is passed in directly, so resolveFrames is not
// needed first.
TEST_P(WantsSnapshot, PicksTheFrames) {
    const SnapshotCase& c = GetParam();
    const PlayerOptions options = parseArgs({"--snapshots", c.snapshots});
    EXPECT_EQ(platform::wantsSnapshot(options, c.frame, 300), c.wanted);
}

// Frames next to a wanted one are tried as well: 299 beside the last frame and 4 beside 5. The
// list is written out of order, so frames 1 and 300 must be found wherever they were typed.
INSTANTIATE_TEST_SUITE_P(
    Frames, WantsSnapshot,
    testing::Values(SnapshotCase{"last", 300, true}, SnapshotCase{"last", 299, false},
                    SnapshotCase{"all", 1, true}, SnapshotCase{"all", 300, true},
                    SnapshotCase{"5,1,300", 1, true}, SnapshotCase{"5,1,300", 5, true},
                    SnapshotCase{"5,1,300", 300, true}, SnapshotCase{"5,1,300", 4, false},
                    SnapshotCase{"5,1,300", 299, false}));

}  // namespace
