/*
 * Reads touch scripts into events and writes them back as text. loadScript() brings a file into
 * memory under the size limit and passes it to parseScript(), which feeds a ScriptParser line by
 * line; the parser checks each line against the state left by those before it and stops at the
 * first bad one by throwing. For writing, LineOut builds one line in a buffer the caller owns, and
 * scriptText() joins such lines into a whole script. ScriptFingers::of() turns the finger names of
 * an event into the numbers that the window uses.
 */
#include "platform/backend/common/TouchScript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include "platform/backend/common/CommandLine.h"
#include "platform/backend/common/FloatText.h"
#include "platform/backend/common/InputText.h"
#include "platform/ui/UIWindow.h"

namespace platform {
namespace {

// The command line's help states the limit in words.
static_assert(kMaxScriptBytes == 16 * 1024 * 1024);
// A seed line's message states the largest seed in words.
static_assert(std::numeric_limits<unsigned>::max() == 4294967295u);

// The fields are views into `line` and last only as long as its text does. A blank line gives no
// fields.
std::vector<std::string_view> splitFields(std::string_view line) {
    constexpr std::string_view kSpace = " \t\r\v\f";
    std::vector<std::string_view> fields;
    std::size_t at = line.find_first_not_of(kSpace);
    while (at != std::string_view::npos) {
        const std::size_t end = line.find_first_of(kSpace, at);
        fields.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
        // After the last field `end` is npos, and a search from there finds nothing, which ends
        // the loop.
        at = line.find_first_not_of(kSpace, end);
    }
    return fields;
}

// Compares with phaseWord(), the function that writes the words, so reading and writing cannot
// drift apart. The stationary phase is left out because its word is "move" too, which must read as
// moved.
std::optional<UITouchPhase> phaseNamed(std::string_view word) {
    for (const UITouchPhase phase :
         {UITouchPhaseBegan, UITouchPhaseMoved, UITouchPhaseEnded, UITouchPhaseCancelled}) {
        if (word == phaseWord(phase)) {
            return phase;
        }
    }
    return std::nullopt;
}

// Keeps what one line needs to know of those before it: the last frame, the fingers down and the
// event still open. Lines must come in file order, and finish() comes last, since it moves the
// script out.
class ScriptParser {
  public:
    explicit ScriptParser(const std::string& fileName) : name_(nameForMessage(fileName)) {}

    void parseLine(std::string_view text) {
        // Counted before anything can fail or return, so blank and comment lines count and a
        // message names the line an editor shows.
        ++line_;
        // A UTF-8 byte order mark would otherwise stick to the first field and spoil its frame
        // number, or hide a seed line.
        if (line_ == 1 && text.starts_with("\xEF\xBB\xBF")) {
            text.remove_prefix(3);
        }
        // Lines end at LF; a CR before it is part of a CRLF ending. Any other
        // CR ends a line in a file whose lines all end in CR alone.
        if (text.ends_with('\r')) {
            text.remove_suffix(1);
        }
        if (text.find('\r') != std::string_view::npos) {
            fail("line ends are CR only (old Mac style); use LF or CRLF");
        }
        const std::size_t hash = text.find('#');
        // Looked at before the cut below, because a seed line is itself a comment.
        if (hash != std::string_view::npos) {
            seedLine(text, hash);
        }
        // With no '#', `hash` is npos and the whole line stays.
        text = text.substr(0, hash);
        const std::vector<std::string_view> fields = splitFields(text);
        if (fields.empty()) {
            return;
        }
        if (fields.size() < 2) {
            fail(
                "missing fields: expected 'FRAME down|move|up|cancel FINGER X Y' or "
                "'FRAME resign|activate'");
        }
        // The whole field must be the number: "12x", "+3" and a value too large for int are all
        // refused here.
        const std::optional<int> frame = parseWhole<int>(fields[0]);
        if (!frame) {
            fail("bad frame number " + quoteInput(fields[0]));
        }
        if (*frame < 1) {
            fail("frame " + quoteInput(fields[0]) + " is before the first frame, 1");
        }
        if (*frame > kMaxPlayerFrames) {
            fail("frame " + quoteInput(fields[0]) + " is past the last frame a run can have, " +
                 std::to_string(kMaxPlayerFrames));
        }
        const std::string_view word = fields[1];
        // Resign and activate are told apart first because their lines end after the word, while a
        // touch line needs five fields.
        if (word == activityWord(false) || word == activityWord(true)) {
            if (fields.size() > 2) {
                fail("extra field " + quoteInput(fields[2]) + " after " + quoteInput(word));
            }
            checkOrder(*frame);
            ScriptEvent event;
            event.frame = *frame;
            event.kind = word == activityWord(true) ? ScriptEvent::Kind::Activate
                                                    : ScriptEvent::Kind::Resign;
            script_.events.push_back(std::move(event));
            // The next touch line starts an event of its own even in the same frame and phase:
            // down, resign, down, all in frame 5, make three events, so their order is kept.
            groupOpen_ = false;
            return;
        }
        const std::optional<UITouchPhase> phase = phaseNamed(word);
        if (!phase) {
            fail("unknown event " + quoteInput(word) +
                 " (expected down, move, up, cancel, resign or activate)");
        }
        if (fields.size() < 5) {
            fail("missing fields: expected 'FRAME " + std::string(word) + " FINGER X Y'");
        }
        if (fields.size() > 5) {
            fail("extra field " + quoteInput(fields[5]) + " after the y coordinate");
        }
        const float x = coordinate(fields[3], "x", kScreenWidth);
        const float y = coordinate(fields[4], "y", kScreenHeight);
        checkOrder(*frame);
        touch(*frame, *phase, std::string(fields[2]), x, y);
    }

    Script finish() { return std::move(script_); }

  private:
    // A whole-line comment whose first word is "seed" names the seed, and
    // must be "# seed N" with N an unsigned 32-bit number: a seed line that
    // is silently skipped would make the run unrepeatable. The first such
    // line counts. A comment after an event, or whose first word is another
    // ("# seeded by hand"), is only a comment.
    void seedLine(std::string_view text, std::size_t hash) {
        if (!splitFields(text.substr(0, hash)).empty()) {
            return;
        }
        const std::vector<std::string_view> words = splitFields(text.substr(hash + 1));
        if (words.empty() || words[0] != "seed") {
            return;
        }
        const std::optional<unsigned> seed =
            words.size() == 2 ? parseWhole<unsigned>(words[1]) : std::nullopt;
        if (!seed) {
            fail("bad seed line " + quoteInput(text) +
                 ": expected '# seed N', N a whole number from 0 to 4294967295 and nothing after "
                 "it");
        }
        // A later seed line has still been checked in full by now; only its number is dropped.
        if (!script_.seed) {
            script_.seed = seed;
        }
    }

    [[noreturn]] void fail(const std::string& message) const {
        throw ScriptError(name_ + ":" + std::to_string(line_) + ": " + message);
    }

    float coordinate(std::string_view field, const char* axis, float limit) const {
        const std::optional<float> value = readFloat(field);
        if (!value) {
            fail(std::string("bad ") + axis + " coordinate " + quoteInput(field));
        }
        // Both edges are on the screen, so 0 and the limit itself pass. SessionScript clamps to
        // this same range, which lets its lines read back.
        if (*value < 0.0f || *value > limit) {
            fail(std::string(axis) + " coordinate " + quoteInput(field) +
                 " is off the screen (0 to " + std::to_string(int(limit)) + ")");
        }
        return *value;
    }

    // An equal frame is fine, as several lines may share one. The frame is stored in the script,
    // so after the last line it is the frame of the last event.
    void checkOrder(int frame) {
        if (frame < script_.lastFrame) {
            fail("frame " + std::to_string(frame) + " goes backwards, after frame " +
                 std::to_string(script_.lastFrame));
        }
        script_.lastFrame = frame;
    }

    // Adds the line to the last event or opens a new one. "3 down a 1 1" and "3 down b 2 2" make
    // one event with two touches; "3 move a 1 5" after them opens a second.
    void touch(int frame, UITouchPhase phase, std::string finger, float x, float y) {
        // groupOpen_ must be tested first: it is true only after a touch event has been added, so
        // back() is not called on an empty list.
        const bool joins = groupOpen_ && script_.events.back().frame == frame &&
                           script_.events.back().phase == phase;
        // Comes before the checks on down_, so that a finger given twice in one event is reported
        // as that and not as already down, or as not down after two ups.
        if (joins && groupFingers_.contains(finger)) {
            fail("finger " + quoteInput(finger) + " appears twice in one event (frame " +
                 std::to_string(frame) + ", " + phaseWord(phase) + ")");
        }
        if (phase == UITouchPhaseBegan) {
            if (down_.contains(finger)) {
                fail("finger " + quoteInput(finger) + " is already down");
            }
            down_.insert(finger);
        } else {
            if (!down_.contains(finger)) {
                fail("finger " + quoteInput(finger) + " is not down");
            }
            // Up and cancel both release the name, which may then go down again.
            if (phase != UITouchPhaseMoved) {
                down_.erase(finger);
            }
        }
        if (!joins) {
            ScriptEvent event;
            event.frame = frame;
            event.phase = phase;
            script_.events.push_back(std::move(event));
            groupFingers_.clear();
            groupOpen_ = true;
        }
        // The set takes a copy; the next line moves the string away, so the two cannot change
        // places.
        groupFingers_.insert(finger);
        script_.events.back().touches.push_back({std::move(finger), x, y, line_});
    }

    const std::string name_;
    int line_ = 0;
    Script script_;
    // Fingers that have gone down and not yet up or been cancelled. finish() does not look at it,
    // so a script may end with fingers still down.
    std::unordered_set<std::string> down_;
    // Whether the last event is a touch event that a following line with the
    // same frame and phase joins, and the fingers it holds so far.
    bool groupOpen_ = false;
    // Means something only while groupOpen_ is true; it is cleared when the next touch event
    // opens.
    std::unordered_set<std::string> groupFingers_;
};

}  // namespace

Script parseScript(std::istream& in, const std::string& fileName) {
    ScriptParser parser(fileName);
    std::string line;
    while (std::getline(in, line)) {
        parser.parseLine(line);
    }
    // getline() ends the loop both at the end of the input and on a read error; only an error sets
    // the bad bit, so a script cut off by one is not taken as whole.
    if (in.bad()) {
        throw ScriptError(nameForMessage(fileName) + ": cannot read the file");
    }
    return parser.finish();
}

// Pipes and devices are read as far as the size limit, so that a generated
// script can come through a pipe or /dev/stdin while an endless source such
// as /dev/zero stops at the limit; a regular file past the limit is refused
// before it is read.
Script loadScript(const std::filesystem::path& path) {
    const std::string name = nameForMessage(path.string());
    const std::string tooLarge = name + ": larger than " + std::to_string(kMaxScriptBytes >> 20) +
                                 " MiB, the most a script may hold";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw ScriptError(name + ": cannot open: " + std::strerror(errno));
    }
    // Closes the descriptor on each return and throw below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw ScriptError(name + ": cannot read: " + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        throw ScriptError(name + ": cannot read: it is a folder");
    }
    // The size is taken from fstat() for a regular file only; for a pipe or device the loop below
    // does the counting.
    if (S_ISREG(info.st_mode) && std::uintmax_t(info.st_size) > kMaxScriptBytes) {
        throw ScriptError(tooLarge);
    }
    std::string text;
    constexpr std::size_t kChunk = 64 * 1024;
    // Runs on while the text is exactly at the limit: a script of that size then reads 0 bytes and
    // passes, while one byte more takes it over and is refused below.
    while (text.size() <= kMaxScriptBytes) {
        const std::size_t had = text.size();
        text.resize(had + kChunk);
        const ssize_t got = ::read(fd, text.data() + had, kChunk);
        if (got < 0 && errno == EINTR) {
            // An interrupted read gave nothing, so the chunk just added is taken off again; left
            // in, it would stand in the script as 64 KiB of zero bytes.
            text.resize(had);
            continue;
        }
        if (got < 0) {
            throw ScriptError(name + ": cannot read: " + std::strerror(errno));
        }
        // A pipe may give less than a chunk; the text is cut to what came, and the next read goes
        // on from there.
        text.resize(had + std::size_t(got));
        if (got == 0) {
            break;
        }
    }
    if (text.size() > kMaxScriptBytes) {
        throw ScriptError(tooLarge);
    }
    std::istringstream in(std::move(text));
    // The path goes in as it is, not as `name`: the parser escapes it for its messages, and a
    // second pass would double the backslashes.
    return parseScript(in, path.string());
}

namespace {

// Writes pieces one after another into a fixed buffer; once one does not
// fit, every later one fails too and the line comes out empty.
class LineOut {
  public:
    explicit LineOut(std::span<char> out) : at_(out.data()), end_(out.data() + out.size()) {
        start_ = at_;
    }

    LineOut& text(std::string_view s) {
        // An exact fit is enough, since no ending zero is written. A failed piece sets at_ to
        // null, which the later calls test before they write.
        if (at_ && std::size_t(end_ - at_) >= s.size()) {
            at_ = std::copy(s.begin(), s.end(), at_);
        } else {
            at_ = nullptr;
        }
        return *this;
    }

    template <std::integral Number>
    LineOut& number(Number value) {
        if (at_) {
            const auto [end, ec] = std::to_chars(at_, end_, value);
            at_ = ec == std::errc{} ? end : nullptr;
        }
        return *this;
    }

    LineOut& coordinate(float value, ScriptCoordinates form) {
        if (at_) {
            // writeFloat() returns null when the text does not fit, which is this class's own mark
            // for a failed line.
            at_ = writeFloat({at_, end_}, value, form == ScriptCoordinates::Hundredths);
        }
        return *this;
    }

    std::string_view line() const {
        // A line is given whole or not at all: in a buffer of 10 bytes "12 down f1" fits, the
        // blank after it does not, and the result is empty.
        return at_ ? std::string_view(start_, std::size_t(at_ - start_)) : std::string_view();
    }

  private:
    char* start_ = nullptr;
    char* at_;
    char* end_;
};

}  // namespace

// The result is a view into `out`, so it must be used or copied before the buffer is written
// again. It is empty when the line does not fit.
std::string_view touchLine(std::span<char> out, int frame, UITouchPhase phase,
                           std::string_view finger, float x, float y, ScriptCoordinates form) {
    LineOut line(out);
    line.number(frame).text(" ").text(phaseWord(phase)).text(" ").text(finger).text(" ");
    return line.coordinate(x, form).text(" ").coordinate(y, form).text("\n").line();
}

std::string_view activityLine(std::span<char> out, int frame, bool active) {
    // The LineOut is gone after this statement, but the view points into `out` and stays good.
    return LineOut(out).number(frame).text(" ").text(activityWord(active)).text("\n").line();
}

// The form must stay what ScriptParser::seedLine() takes, two words after the '#', or a written
// script would lose its seed or be refused.
std::string_view seedLine(std::span<char> out, unsigned seed) {
    return LineOut(out).text("# seed ").number(seed).text("\n").line();
}

// An event with several touches becomes one line for each, all with the same frame and word, which
// the parser joins into one event again.
std::string scriptText(const Script& script) {
    std::string text;
    std::vector<char> buffer(kScriptLineBytes);
    if (script.seed) {
        text += seedLine(buffer, *script.seed);
    }
    for (const ScriptEvent& event : script.events) {
        if (event.kind != ScriptEvent::Kind::Touch) {
            text += activityLine(buffer, event.frame, event.kind == ScriptEvent::Kind::Activate);
            continue;
        }
        for (const ScriptTouch& touch : event.touches) {
            // A finger name read from a script has no length limit of its own, so the buffer grows
            // by the name's size; a line that did not fit would come out empty and its touch would
            // be lost without an error.
            buffer.resize(std::max(buffer.size(), kScriptLineBytes + touch.finger.size()));
            text += touchLine(buffer, event.frame, event.phase, touch.finger, touch.x, touch.y);
        }
    }
    return text;
}

// Numbers go to names in order of first appearance, from 1: a, b, a give 1, 2, 1. ids_ outlives
// the call, so a finger has the same number in its down, move and up events as long as the same
// ScriptFingers is used.
std::vector<UIWindow::Finger> ScriptFingers::of(const ScriptEvent& event) {
    std::vector<UIWindow::Finger> fingers;
    fingers.reserve(event.touches.size());
    for (const ScriptTouch& t : event.touches) {
        // The size is read before the insertion, so the first name gets 0 + 1; for a known name
        // nothing is inserted and `it` points to its old number.
        const auto [it, added] = ids_.try_emplace(t.finger, int64_t(ids_.size()) + 1);
        fingers.push_back({it->second, {t.x, t.y}});
    }
    return fingers;
}

}  // namespace platform
