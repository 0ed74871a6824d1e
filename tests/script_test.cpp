// The touch script: good and bad lines, how lines group into events, reading
// files, pipes and devices, the built-in demo performance, and the lines the
// writer writes and what they read back to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/backend/common/CommandLine.h"
#include "platform/backend/common/TouchScript.h"
#include "platform/ui/NSBundle.h"
#include "tests/support/Files.h"

namespace fs = std::filesystem;
using platform::Script;
using platform::ScriptError;
using platform::ScriptEvent;

namespace {

// Runs script text through the parser, loader and writer and compares the results as strings, so
// that a failure shows the whole event. Text in memory goes through this helper under the fixed
// name t.script, which the bad-line tests expect at the start of each message; files, pipes and
// devices go through loadScript instead. The writer is tested by parsing what it wrote and
// comparing the two scripts, and also byte by byte for single lines. The tables of good scripts
// and of seed lines each feed two tests, one for reading and one for writing and reading back, so
// a new row must hold for both.
Script parse(const std::string& text) {
    std::istringstream in(text);
    return platform::parseScript(in, "t.script");
}

// One string an event, e.g. "5 down a(1,2)@3 b(4,5)@4": frame, phase, then
// each touch's finger, point and script line, in order.
std::vector<std::string> describe(const Script& script) {
    std::vector<std::string> events;
    for (const ScriptEvent& e : script.events) {
        // A stream prints floats with six significant digits by default, enough for the round
        // numbers in the table but too few to tell neighbouring floats apart. The
        // write-and-read-back tests use exactly() for that reason.
        std::ostringstream s;
        s << e.frame << ' ';
        // The phase is printed for touches only, so a resign or activate event reads as its frame
        // and one word, whatever its phase field holds.
        switch (e.kind) {
            case ScriptEvent::Kind::Resign:
                s << "resign";
                break;
            case ScriptEvent::Kind::Activate:
                s << "activate";
                break;
            case ScriptEvent::Kind::Touch:
                s << platform::phaseWord(e.phase);
                break;
        }
        for (const auto& t : e.touches) {
            s << ' ' << t.finger << '(' << t.x << ',' << t.y << ")@" << t.line;
        }
        events.push_back(s.str());
    }
    return events;
}

// Good scripts.

struct GoodScript {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // characters that GoogleTest accepts there: letters, digits and underscores.
    const char* name;
    std::string text;
    std::vector<std::string> events;
    // The frame of the last event, or 0 when the script has none.
    int lastFrame;
};

// Used by two tests, this one and the write-and-read-back test further down. The second expects no
// seed, so a script with a seed line belongs in the SeedLines table and not here.
class GoodScripts : public testing::TestWithParam<GoodScript> {};

TEST_P(GoodScripts, ParseToTheseEvents) {
    const GoodScript& c = GetParam();
    const Script script = parse(c.text);
    EXPECT_EQ(describe(script), c.events);
    // The strings from describe() don't carry lastFrame, so it is compared on its own.
    EXPECT_EQ(script.lastFrame, c.lastFrame);
}

// The number after @ counts lines from 1 and includes blanks and comments. In ByteOrderMarkAndCrlf
// the empty second line counts, which puts the cancel at @3. PhaseChangeSplits shows the grouping:
// five lines on frame 5 give three events, two downs, one move and two ups, since a new event
// starts where the phase changes. The lambda at the end names each test after its row.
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
    // The line the message must name, counted from 1.
    int line;
    // Looked for anywhere after or in the prefix, so it should be a word that only this fault's
    // message would hold; a piece of the bad input or of the reason both serve.
    const char* word;  // in the message
};

// Has no state of its own; it only ties the table's rows to the test below.
class BadScripts : public testing::TestWithParam<BadScript> {};

TEST_P(BadScripts, NameTheFileLineAndFault) {
    const BadScript& c = GetParam();
    try {
        parse(c.text);
        // Reached only when the parser accepts the text. FAIL records the failure and returns from
        // the test, and an exception of a type other than ScriptError is left for GoogleTest to
        // report.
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

// Files on disk.

class ScriptFiles : public testing::Test {
  protected:
    fs::path write(const std::string& name, const std::string& text) {
        fs::path path = dir_ / name;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned. Opening it also empties an existing file, which lets SizeLimit use
        // one name twice.
        std::ofstream(path) << text;
        return path;
    }

    // The message of the ScriptError that loading `path` throws.
    static std::string errorLoading(const fs::path& path) {
        // Success is reported as the text "no error", which cannot begin with the path the callers
        // look for, so a load that wrongly succeeds fails their check and shows up in the output.
        try {
            platform::loadScript(path);
        } catch (const ScriptError& e) {
            return e.what();
        }
        return "no error";
    }

    // GoogleTest builds a new fixture object for each test, so each test gets its own
    // ScratchFolder object.
    const testing_support::ScratchFolder dir_{"carombox-script"};
};

TEST_F(ScriptFiles, LoadsAFile) {
    const Script script = platform::loadScript(write("good.script", "3 down a 1 2\n"));
    EXPECT_EQ(describe(script), std::vector<std::string>{"3 down a(1,2)@1"});
}

TEST_F(ScriptFiles, LineErrorsNameThePath) {
    const fs::path path = write("bad.script", "3 down a 1 2\n4 down a 1 2\n");
    // Searching backwards from position 0 can match only at position 0, so this asks whether the
    // message starts with the path and line. The tests below use the same form.
    EXPECT_EQ(errorLoading(path).rfind(path.string() + ":2: ", 0), 0u) << errorLoading(path);
}

TEST_F(ScriptFiles, MissingFileIsNamed) {
    const fs::path path = dir_ / "absent.script";
    const std::string what = errorLoading(path);
    // No line was read, so the path is followed by a colon and a space, with no line number.
    EXPECT_EQ(what.rfind(path.string() + ": ", 0), 0u) << what;
}

TEST_F(ScriptFiles, FolderIsNamed) {
    // Kept apart from the missing file because on Linux a folder can be opened for reading and
    // fails only when it is read, so a loader that checks just the opening would not notice.
    const std::string what = errorLoading(dir_);
    EXPECT_EQ(what.rfind(dir_.string() + ": ", 0), 0u) << what;
}

TEST_F(ScriptFiles, NameIsEscaped) {
    // The name holds a raw escape byte. Printed as it is, it would make a terminal obey the
    // sequence and clear its screen, so the message must spell the byte as the four characters
    // \x1b.
    const fs::path path = write("bad\x1b[2J.script", "1 jump a 1 2\n");
    const std::string what = errorLoading(path);
    EXPECT_EQ(what.rfind((dir_ / "bad\\x1b[2J.script:1: ").string(), 0), 0u) << what;
}

// A generated script may come through a pipe.
TEST_F(ScriptFiles, ReadsAFifo) {
    const fs::path path = dir_ / "pipe.script";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // The writer waits for the loader to open the other end, for at most ten
    // seconds, so that a loader that never does fails here instead of hanging.
    bool written = false;
    std::thread writer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int fd = -1;
        // Opening a pipe for writing with O_NONBLOCK fails with ENXIO as long as nobody has it
        // open for reading, so only that error is worth another try. Another error, or the
        // deadline, ends the loop with fd at -1, and written stays false.
        while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (fd >= 0) {
            const std::string text = "3 down a 1 2\n4 up a 1 2\n";
            // The 24 bytes are far below what a pipe takes in one piece, so a single write is
            // enough, and a short count is treated as a failure.
            written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            // The loader sees the end of the script only once the last writing end is closed;
            // without this it would go on waiting for more.
            close(fd);
        }
    });
    std::string what = "no error";
    Script script;
    // The error is kept for later instead of leaving the test here, because destroying a thread
    // that has not been joined ends the whole process.
    try {
        script = platform::loadScript(path);
    } catch (const ScriptError& e) {
        what = e.what();
    }
    // Must come before written is read: it is a plain bool set by the other thread, and the join
    // is what makes its value visible here.
    writer.join();
    EXPECT_TRUE(written) << "the loader did not open the pipe";
    EXPECT_EQ(what, "no error");
    EXPECT_EQ(describe(script), (std::vector<std::string>{"3 down a(1,2)@1", "4 up a(1,2)@2"}));
}

// The most memory this process has held at once, which Linux gives in KiB. The figure never falls,
// so the difference of two calls tells how far the peak rose between them, not how much is in use.
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// An endless source is read only as far as the size limit.
TEST_F(ScriptFiles, EndlessDeviceStopsAtTheLimit) {
    const long before = peakKiB();
    const std::string what = errorLoading("/dev/zero");
    // 96 * 1024 KiB is 96 MiB, six times the 16 MiB limit, which leaves room for buffers that grow
    // by copying but not for a loader that goes on reading.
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
        const fs::path path = write("big.script", "");
        // Growing the file this way fills it with NUL bytes without writing them from here.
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
    // The default is a finger that is up, so looking up a name the script has not used yet gives
    // the right answer.
    struct Finger {
        bool down = false;
        float x = 0, y = 0;
    };
    std::map<std::string, Finger> fingers;
    int launches = 0;
    // These starting values would pass both distance checks if L and R were never down together.
    // Such a script still fails, as it has either no launches or a B touch without both aiming
    // fingers.
    double nearest = 1e9, farthest = 0;
    for (const ScriptEvent& e : script.events) {
        for (const auto& t : e.touches) {
            Finger& f = fingers[t.finger];
            // Began and moved leave the finger down, any other phase counts as up. The state is
            // updated touch by touch, so the check on B sees the touches listed before it in the
            // same event.
            f = {e.phase == UITouchPhaseBegan || e.phase == UITouchPhaseMoved, t.x, t.y};
            if (t.finger == "B") {
                EXPECT_TRUE(fingers["L"].down && fingers["R"].down) << "line " << t.line;
                // Adds one for each time B lifts. A cancelled touch ends without launching, so it
                // isn't counted.
                launches += e.phase == UITouchPhaseEnded;
            }
        }
        // Measured after the whole event, when both fingers have their new points. Inside the
        // touch loop it would pair one finger's new point with the other's old one and record a
        // distance that never occurs.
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
    // The demo must not end with B still held, which would be a press that never became a launch.
    EXPECT_FALSE(fingers["B"].down);

    platform::CommandLine options;
    // The options are left at their defaults, so the number of frames comes from the script's last
    // frame.
    platform::resolveFrames(options, script.lastFrame);
    EXPECT_NEAR(*options.frames, 1200, 120) << "about 20 seconds at 60 frames a second";
}

}  // namespace

namespace {

struct SeedCase {
    const char* name;
    const char* script;
    // Empty when no line of the script names a seed, which differs from a seed of 0.
    std::optional<unsigned> seed;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in its messages;
// without it the struct would appear as raw bytes.
void PrintTo(const SeedCase& c, std::ostream* os) {
    *os << c.name;
}

class SeedLines : public ::testing::TestWithParam<SeedCase> {};

// A whole line "# seed N" names the seed; the first counts, and a comment
// after an event or whose first word is not "seed" stays a comment.
TEST_P(SeedLines, NameTheSeedOrStayComments) {
    const Script script = parse(GetParam().script);
    EXPECT_EQ(script.seed, GetParam().seed);
    // Each row's script holds exactly one event, so this shows that a seed line neither adds an
    // event nor swallows the next line.
    EXPECT_EQ(script.events.size(), 1u);
}

// 4294967295 is the largest 32-bit unsigned value, and it stands after an event here to show that
// a seed line may come late. AnotherFirstWord has "seeded", so the whole word must match and not
// just its first four letters.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeedLines,
    ::testing::Values(
        SeedCase{"Plain", "# seed 42\n1 down a 1 1\n", 42u},
        SeedCase{"Spaced", "  #\tseed   7  \r\n1 down a 1 1\n", 7u},
        SeedCase{"AfterEvents", "1 down a 1 1\n#seed 4294967295\n", 4294967295u},
        SeedCase{"Zero", "# seed 0\n1 down a 1 1\n", 0u},
        SeedCase{"FirstCounts", "# seed 1\n# seed 2\n1 down a 1 1\n", 1u},
        SeedCase{"None", "1 down a 1 1\n", std::nullopt},
        SeedCase{"AfterAnEvent", "1 down a 1 1 # seed 5\n", std::nullopt},
        SeedCase{"AnotherFirstWord", "# seeded by hand: 5\n1 down a 1 1\n", std::nullopt},
        SeedCase{"SeedLaterInTheComment", "# the seed 5\n1 down a 1 1\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadSeedCase {
    const char* name;
    const char* script;
    // Where the bad seed line stands, counted from 1.
    int line;
};

void PrintTo(const BadSeedCase& c, std::ostream* os) {
    *os << c.name;
}

class BadSeedLines : public ::testing::TestWithParam<BadSeedCase> {};

// A line that starts with "# seed" but holds no valid seed would leave the run
// unseeded and unrepeatable: it is a bad line like any other, named by its
// file and line, wherever it stands and whatever seed came before it.
TEST_P(BadSeedLines, AreErrorsNamingTheLine) {
    const BadSeedCase& c = GetParam();
    try {
        parse(c.script);
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        const std::string what = e.what();
        const std::string prefix = "t.script:" + std::to_string(c.line) + ": bad seed line ";
        EXPECT_EQ(what.substr(0, prefix.size()), prefix) << what;
        // The message must also tell the largest seed allowed, whatever the fault was.
        EXPECT_NE(what.find("4294967295"), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSeedLines,
    ::testing::Values(BadSeedCase{"TooLarge", "# seed 4294967296\n1 down a 1 1\n", 1},
                      BadSeedCase{"Negative", "# seed -1\n1 down a 1 1\n", 1},
                      BadSeedCase{"Word", "# seed abc\n1 down a 1 1\n", 1},
                      BadSeedCase{"TrailingComment", "# seed 7 # note\n1 down a 1 1\n", 1},
                      BadSeedCase{"MoreWords", "# seed 5 and more\n1 down a 1 1\n", 1},
                      BadSeedCase{"Fraction", "# seed 1.5\n", 1},
                      BadSeedCase{"Plus", "# seed +5\n", 1}, BadSeedCase{"Nothing", "#seed\n", 1},
                      BadSeedCase{"AfterAGoodOne", "# seed 1\n1 down a 1 1\n# seed x\n", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Writing scripts.

// One string an event, each coordinate in the shortest text that tells its
// float from every other one; the script lines are left out, as a written
// script has no comments.
std::vector<std::string> exactly(const Script& script) {
    std::vector<std::string> events;
    for (const ScriptEvent& e : script.events) {
        // The kind goes in as a number and the phase is written for every kind, so the comparison
        // also covers the phase field of resign and activate events, which describe() leaves out.
        std::string s = std::to_string(e.frame) + ' ' + std::to_string(int(e.kind)) + ' ' +
                        platform::phaseWord(e.phase);
        for (const auto& t : e.touches) {
            // to_chars writes no terminator, so one byte of each buffer is held back for the NUL
            // that the string building below needs. It writes negative zero as -0, which keeps it
            // apart from zero.
            char x[32], y[32];
            *std::to_chars(x, x + sizeof x - 1, t.x).ptr = '\0';
            *std::to_chars(y, y + sizeof y - 1, t.y).ptr = '\0';
            s += ' ' + t.finger + '(' + x + ',' + y + ')';
        }
        events.push_back(s);
    }
    return events;
}

Script writtenAndReadBack(const Script& script) {
    // If the writer produces a line the parser refuses, the ScriptError leaves through here and
    // fails the calling test.
    return parse(platform::scriptText(script));
}

// Every good script, written and read again, gives the same events.
TEST_P(GoodScripts, WrittenAndReadBackGiveTheSameEvents) {
    const Script script = parse(GetParam().text);
    const Script again = writtenAndReadBack(script);
    EXPECT_EQ(exactly(again), exactly(script)) << platform::scriptText(script);
    EXPECT_EQ(again.lastFrame, script.lastFrame);
    // No row of the table has a seed line, so the writer must not add one of its own.
    EXPECT_EQ(again.seed, std::nullopt);
}

// So does every seed.
TEST_P(SeedLines, WrittenAndReadBackGiveTheSameSeed) {
    const Script script = parse(GetParam().script);
    // Covers the rows without a seed too: a missing seed must come back missing and not as 0.
    EXPECT_EQ(writtenAndReadBack(script).seed, GetParam().seed) << platform::scriptText(script);
}

// Coordinates come back to the very float, the hard ones too: a tenth, the
// last float below the screen's width, the smallest subnormal, negative zero.
TEST(ScriptWriter, CoordinatesReadBackToTheSameFloat) {
    const float hard[] = {0.1f,
                          1.0f / 3.0f,
                          std::nextafter(480.0f, 0.0f),
                          std::nextafter(0.0f, 1.0f),
                          std::numeric_limits<float>::min(),
                          -0.0f,
                          319.99998f,
                          123.456789f};
    Script script;
    script.seed = 4294967295u;
    int frame = 0;
    for (const float v : hard) {
        ++frame;
        ScriptEvent down;
        down.frame = frame;
        // The height ends at 320, so the value just below 480 is cut to 320 for y; the other
        // values are used for both coordinates.
        down.touches.push_back({"a", v, std::min(v, 320.0f), 0});
        // The copy shares the frame, finger and point and differs in phase alone. Lifting a in the
        // same frame is what allows it to come down again in the next one.
        ScriptEvent up = down;
        up.phase = UITouchPhaseEnded;
        script.events.push_back(down);
        script.events.push_back(up);
    }
    const Script again = writtenAndReadBack(script);
    // Stops the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(again.events.size(), script.events.size()) << platform::scriptText(script);
    for (std::size_t i = 0; i < script.events.size(); ++i) {
        const auto& t = script.events[i].touches[0];
        const auto& u = again.events[i].touches[0];
        // The bits are compared because == holds -0.0 and 0.0 to be equal and would miss a lost
        // sign.
        EXPECT_EQ(std::bit_cast<uint32_t>(u.x), std::bit_cast<uint32_t>(t.x)) << t.x;
        EXPECT_EQ(std::bit_cast<uint32_t>(u.y), std::bit_cast<uint32_t>(t.y)) << t.y;
    }
    EXPECT_EQ(again.seed, script.seed);
}

// The exact bytes of each kind of line: the session log and the chaos
// generator write these, and scripts written before must stay the same.
struct LineCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything. Each writes
    // into the given buffer and returns the part it used.
    std::string_view (*write)(std::span<char>);
    const char* line;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ScriptLines, AreWrittenSo) {
    // The returned view may point into this buffer, so it has to live until the comparison is
    // done.
    std::array<char, platform::kScriptLineBytes> out{};
    EXPECT_EQ(GetParam().write(out), GetParam().line);
}

using platform::ScriptCoordinates;
// Shortest coordinates keep every bit, while Hundredths rounds to two places: 0.004999 becomes
// 0.00 and 479.999 becomes 480.00, which is still on the screen when read back.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptLines,
    ::testing::Values(
        LineCase{"ShortestDown",
                 [](std::span<char> o) {
                     return platform::touchLine(o, 12, UITouchPhaseBegan, "f3", 0.1f, 320.0f);
                 },
                 "12 down f3 0.1 320\n"},
        LineCase{"ShortestKeepsEveryBit",
                 [](std::span<char> o) {
                     return platform::touchLine(o, 1, UITouchPhaseEnded, "key1", 1.0f / 3.0f,
                                                std::nextafter(480.0f, 0.0f));
                 },
                 "1 up key1 0.33333334 479.99997\n"},
        LineCase{"StationaryIsAMove",
                 [](std::span<char> o) {
                     return platform::touchLine(o, 5184000, UITouchPhaseStationary, "a", 0, 0);
                 },
                 "5184000 move a 0 0\n"},
        LineCase{"Cancel",
                 [](std::span<char> o) {
                     return platform::touchLine(o, 2, UITouchPhaseCancelled, "b", 1.5f, 2.25f);
                 },
                 "2 cancel b 1.5 2.25\n"},
        LineCase{"Hundredths",
                 [](std::span<char> o) {
                     return platform::touchLine(o, 7, UITouchPhaseMoved, "F1", 12.5f, 0.004999f,
                                                ScriptCoordinates::Hundredths);
                 },
                 "7 move F1 12.50 0.00\n"},
        LineCase{"HundredthsRoundToNearest",
                 [](std::span<char> o) {
                     return platform::touchLine(o, 7, UITouchPhaseMoved, "F1", 479.999f, 3.0f,
                                                ScriptCoordinates::Hundredths);
                 },
                 "7 move F1 480.00 3.00\n"},
        LineCase{"Activate", [](std::span<char> o) { return platform::activityLine(o, 3, true); },
                 "3 activate\n"},
        LineCase{"Resign", [](std::span<char> o) { return platform::activityLine(o, 4, false); },
                 "4 resign\n"},
        LineCase{"Seed", [](std::span<char> o) { return platform::seedLine(o, 4294967295u); },
                 "# seed 4294967295\n"},
        LineCase{"SeedZero", [](std::span<char> o) { return platform::seedLine(o, 0); },
                 "# seed 0\n"},
        // A line that does not fit is not cut short: a cut line would read
        // back as another event.
        LineCase{"TooLongForTheBufferIsEmpty",
                 [](std::span<char> o) {
                     // The full line takes 19 bytes with its line feed, so 18 is one too few and
                     // the result is empty.
                     return platform::touchLine(o.first(18), 12, UITouchPhaseBegan, "f3", 0.1f,
                                                320.0f);
                 },
                 ""},
        LineCase{"ExactlyFitting",
                 [](std::span<char> o) {
                     // All 19 bytes are used by the line itself, which shows that no room is
                     // needed for a terminating NUL.
                     return platform::touchLine(o.first(19), 12, UITouchPhaseBegan, "f3", 0.1f,
                                                320.0f);
                 },
                 "12 down f3 0.1 320\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A finger's name longer than a line's usual room is written whole.
TEST(ScriptWriter, LongFingerNamesAreWrittenWhole) {
    // The same name must come back on both lines; exactly() includes the finger's name, so a cut
    // one would show as a difference.
    const std::string name(1000, 'x');
    const Script script = parse("1 down " + name + " 1 2\n2 up " + name + " 1 2\n");
    EXPECT_EQ(exactly(writtenAndReadBack(script)), exactly(script));
}

}  // namespace
