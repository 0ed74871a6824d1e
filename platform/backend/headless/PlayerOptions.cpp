/*
 * Turns the command line and the touch script into checked values, or throws UsageError or
 * ScriptError with the offending input quoted in printable form. parsePlayerOptions() handles the
 * arguments, while loadScript() reads a file or pipe and passes its text through parseScript() to
 * a ScriptParser, line by line. resolveFrames() needs the results of both, since the default run
 * length and the check of the snapshot list depend on the script's last frame. After that
 * wantsSnapshot() can answer for each frame of the run.
 */
#include "platform/backend/headless/PlayerOptions.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include <cxxopts.hpp>

namespace platform {
namespace {

// Landscape points. Both limits are inclusive, so a touch at x 480 or y 320 is accepted.
constexpr float kScreenWidth = 480.0f;
constexpr float kScreenHeight = 320.0f;
// Four seconds at 60 frames a second, so that what the last touch set going can still be seen and
// heard.
constexpr int kFramesAfterScript = 240;
// The help text states both limits in words.
static_assert(kMaxPlayerFrames == 5'184'000);
static_assert(kMaxScriptBytes == 16 * 1024 * 1024);

// Whole-token parses: leading or trailing junk, signs where none belong,
// overflow, NaN and infinities are all refused.
template <typename Int>
std::optional<Int> parseWhole(std::string_view s) {
    Int value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars stops at the first character it cannot use, so "12x" leaves end short of the end
    // of the text. It takes a minus for a signed Int, which is why callers that parse an int also
    // check its range.
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// A number too small for a float's subnormals, such as 1e-320, is out of
// range to from_chars just as 1e60 is; it is taken as the float it rounds to.
std::optional<float> parseFinite(std::string_view s) {
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Checked before the range error: from_chars moves end past the whole number even when the
    // value does not fit, so junk after an out-of-range number is still refused.
    if (s.empty() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    if (ec == std::errc::result_out_of_range) {
        // from_chars has checked the form; strtod, in the C locale whatever
        // the process's locale, tells a tiny value from a huge one.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
        // strtod needs a terminated string, which a view into a line does not give, hence the
        // copy.
        const double wide = strtod_l(std::string(s).c_str(), nullptr, cLocale);
        // Only magnitudes out of a float's range get here, so 1 divides the tiny from the huge:
        // 1e-320 passes and becomes 0, 1e60 is refused. Written as a negation, the test would
        // refuse a NaN too.
        if (!(std::fabs(wide) < 1.0)) {
            return std::nullopt;
        }
        value = static_cast<float>(wide);
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    // from_chars accepts the words "inf" and "nan" as numbers without an error, so they are turned
    // away here.
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The length of the well-formed UTF-8 character at the start of `s` when it
// is printable as it is, or 0 for a control character (C0, DEL or C1) or a
// byte that starts no well-formed character.
std::size_t printableCharacter(std::string_view s) {
    // Reading past the end gives 0, which is never a continuation byte, so a character cut off by
    // the end of the text counts as malformed without further length checks.
    const auto byte = [&](std::size_t i) -> unsigned {
        return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u;
    };
    const auto follows = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xbf) {
        return byte(i) >= low && byte(i) <= high;
    };
    const unsigned lead = byte(0);
    if (lead >= 0x20 && lead < 0x7f) {
        return 1;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
        // U+0080 to U+009F, the C1 controls, are encoded as C2 80 to C2 9F; after C2 the second
        // byte must therefore be at least A0. Leads C0 and C1 could only start overlong forms and
        // fall through to 0.
        return follows(1, lead == 0xc2 ? 0xa0 : 0x80) ? 2 : 0;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F
        // would be a surrogate; neither is well-formed UTF-8.
        return follows(1, lead == 0xe0 ? 0xa0 : 0x80, lead == 0xed ? 0x9f : 0xbf) && follows(2) ? 3
                                                                                                : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        // The same for four bytes: F0 needs at least 90 to avoid an overlong form, and F4 at most
        // 8F to stay within U+10FFFF.
        return follows(1, lead == 0xf0 ? 0x90 : 0x80, lead == 0xf4 ? 0x8f : 0xbf) && follows(2) &&
                       follows(3)
                   ? 4
                   : 0;
    }
    return 0;
}

// `s` between `quote`s with control bytes, invalid bytes and backslashes
// escaped, so that it cannot drive a terminal; cut after `limit` bytes of the
// input, never inside a character, with "…" and the whole length.
std::string escaped(std::string_view s, std::size_t limit, std::string_view quote) {
    std::string out(quote);
    std::size_t at = 0;
    while (at < s.size()) {
        const std::size_t length = printableCharacter(s.substr(at));
        // The limit counts input bytes, not the longer escaped output, and an invalid byte counts
        // as one. With a limit of 40 and 39 bytes taken, a two-byte character does not fit and the
        // text is cut at 39.
        if (at + std::max<std::size_t>(length, 1) > limit) {
            break;
        }
        if (length == 0) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(s[at]));
            out += hex;
            ++at;
        } else {
            // Doubling a real backslash keeps a typed "\x1b" apart from an escaped byte 1B: the
            // first prints as "\\x1b", the second as "\x1b".
            out += s[at] == '\\' ? std::string_view("\\\\") : s.substr(at, length);
            at += length;
        }
    }
    // Input left over means the loop stopped at the limit. The size goes after the closing quote,
    // so it cannot be taken for part of the input.
    if (at < s.size()) {
        out += "\u2026";
        out += quote;
        out += " (" + std::to_string(s.size()) + " bytes)";
    } else {
        out += quote;
    }
    return out;
}

constexpr std::size_t kQuotedBytes = 40;
// File names and whole messages that carry input, cut where a name could no
// longer be a real path.
constexpr std::size_t kNameBytes = 4096;

std::string inQuotes(std::string_view s) {
    return quoteInput(s);
}

// For names and message text that need no quotes around them; the escaping is the same as for
// quoted input.
std::string nameForMessage(std::string_view s) {
    return escaped(s, kNameBytes, "");
}

// cxxopts puts the argument it stumbled on, as it was given, between curly
// quotes; that part is quoted like any other input.
std::string cxxoptsMessage(std::string_view what) {
    constexpr std::string_view kOpen = "\u2018", kClose = "\u2019";
    const std::size_t open = what.find(kOpen);
    // Searched from the end, so that a closing curly quote inside the argument itself does not end
    // the quoted part early.
    const std::size_t close = what.rfind(kClose);
    // Without a proper pair the whole message is escaped, so input it may carry is still made
    // printable.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return nameForMessage(what);
    }
    const std::size_t inner = open + kOpen.size();
    return nameForMessage(what.substr(0, open)) + quoteInput(what.substr(inner, close - inner)) +
           nameForMessage(what.substr(close + kClose.size()));
}

// Runs of blanks count as one separator and give no empty fields. The fields are views into `line`
// and must not outlive its text.
std::vector<std::string_view> splitFields(std::string_view line) {
    constexpr std::string_view kSpace = " \t\r\v\f";
    std::vector<std::string_view> fields;
    std::size_t at = line.find_first_not_of(kSpace);
    while (at != std::string_view::npos) {
        const std::size_t end = line.find_first_of(kSpace, at);
        // With no blank after the field, npos serves as the length and takes the rest of the line;
        // the next search from npos then finds nothing and ends the loop.
        fields.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
        at = line.find_first_not_of(kSpace, end);
    }
    return fields;
}

std::optional<UITouchPhase> phaseNamed(std::string_view word) {
    if (word == "down") {
        return UITouchPhaseBegan;
    }
    if (word == "move") {
        return UITouchPhaseMoved;
    }
    if (word == "up") {
        return UITouchPhaseEnded;
    }
    if (word == "cancel") {
        return UITouchPhaseCancelled;
    }
    return std::nullopt;
}

// The reverse of phaseNamed(), for messages; the default stands for cancel, the one other phase
// the parser produces.
const char* phaseWord(UITouchPhase phase) {
    switch (phase) {
        case UITouchPhaseBegan:
            return "down";
        case UITouchPhaseMoved:
            return "move";
        case UITouchPhaseEnded:
            return "up";
        default:
            return "cancel";
    }
}

// Checks a script one line at a time and collects its events. parseLine() must get the lines in
// file order, blank ones too, because frame order, the fingers that are down and the grouping of
// touches carry over from line to line. The first bad line throws, and finish() hands over the
// result once all lines are in.
class ScriptParser {
  public:
    explicit ScriptParser(const std::string& fileName) : name_(nameForMessage(fileName)) {}

    void parseLine(std::string_view text) {
        // Counted before anything can return or throw, so blank and comment lines keep the numbers
        // in messages in step with the file.
        ++line_;
        // A UTF-8 byte order mark is allowed at the very start only; left in place, it would
        // become part of the first frame number and make it unreadable.
        if (line_ == 1 && text.starts_with("\xEF\xBB\xBF")) {
            text.remove_prefix(3);
        }
        // Lines end at LF; a CR before it is part of a CRLF ending. Any other
        // CR ends a line in a file whose lines all end in CR alone.
        if (text.ends_with('\r')) {
            text.remove_suffix(1);
        }
        // Must come after the one CR of a CRLF ending is gone, and before the comment is cut: in a
        // CR-only file the whole text arrives as one line, and a '#' near its start would silently
        // swallow the rest.
        if (text.find('\r') != std::string_view::npos) {
            fail("line ends are CR only (old Mac style); use LF or CRLF");
        }
        // With no '#' the search gives npos and substr keeps the whole line. A finger's name can
        // therefore not contain '#'.
        text = text.substr(0, text.find('#'));
        const std::vector<std::string_view> fields = splitFields(text);
        if (fields.empty()) {
            return;
        }
        if (fields.size() < 2) {
            fail(
                "missing fields: expected 'FRAME down|move|up|cancel FINGER X Y' or "
                "'FRAME resign|activate'");
        }
        const std::optional<int> frame = parseWhole<int>(fields[0]);
        if (!frame) {
            fail("bad frame number " + inQuotes(fields[0]));
        }
        if (*frame < 1) {
            fail("frame " + inQuotes(fields[0]) + " is before the first frame, 1");
        }
        // Caps each event at the longest run allowed, which also keeps the later sum in
        // resolveFrames() far from overflow.
        if (*frame > kMaxPlayerFrames) {
            fail("frame " + inQuotes(fields[0]) + " is past the last frame a run can have, " +
                 std::to_string(kMaxPlayerFrames));
        }
        const std::string_view word = fields[1];
        if (word == "resign" || word == "activate") {
            if (fields.size() > 2) {
                fail("extra field " + inQuotes(fields[2]) + " after " + inQuotes(word));
            }
            checkOrder(*frame);
            ScriptEvent event;
            event.frame = *frame;
            event.kind = word == "resign" ? ScriptEvent::Kind::Resign : ScriptEvent::Kind::Activate;
            script_.events.push_back(std::move(event));
            // Closes the current group, so touches on either side of a life-cycle event stay
            // separate: "10 down L", "10 resign", "10 down R" gives three events, not two.
            groupOpen_ = false;
            return;
        }
        const std::optional<UITouchPhase> phase = phaseNamed(word);
        if (!phase) {
            fail("unknown event " + inQuotes(word) +
                 " (expected down, move, up, cancel, resign or activate)");
        }
        if (fields.size() < 5) {
            fail("missing fields: expected 'FRAME " + std::string(word) + " FINGER X Y'");
        }
        if (fields.size() > 5) {
            fail("extra field " + inQuotes(fields[5]) + " after the y coordinate");
        }
        const float x = coordinate(fields[3], "x", kScreenWidth);
        const float y = coordinate(fields[4], "y", kScreenHeight);
        // Runs after the field checks, because it also records the frame as the script's last one.
        checkOrder(*frame);
        touch(*frame, *phase, std::string(fields[2]), x, y);
    }

    // Moves the script out, so it is called once, after the last line.
    Script finish() { return std::move(script_); }

  private:
    [[noreturn]] void fail(const std::string& message) const {
        throw ScriptError(name_ + ":" + std::to_string(line_) + ": " + message);
    }

    float coordinate(std::string_view field, const char* axis, float limit) const {
        const std::optional<float> value = parseFinite(field);
        if (!value) {
            fail(std::string("bad ") + axis + " coordinate " + inQuotes(field));
        }
        // Rejects rather than clamps, so a typing mistake in a script does not turn into a touch
        // at the edge of the screen.
        if (*value < 0.0f || *value > limit) {
            fail(std::string(axis) + " coordinate " + inQuotes(field) +
                 " is off the screen (0 to " + std::to_string(int(limit)) + ")");
        }
        return *value;
    }

    void checkOrder(int frame) {
        // Equal frames pass, since several events may share one. Afterwards lastFrame is the frame
        // of the latest event, from which resolveFrames() derives the default length of the run.
        if (frame < script_.lastFrame) {
            fail("frame " + std::to_string(frame) + " goes backwards, after frame " +
                 std::to_string(script_.lastFrame));
        }
        script_.lastFrame = frame;
    }

    void touch(int frame, UITouchPhase phase, std::string finger, float x, float y) {
        // groupOpen_ is tested first: while it is true the last event exists and is a touch event,
        // so back() is valid and its phase has a meaning. "10 down A", "10 down B", "10 move A"
        // gives two events: a down with A and B, and a move with A alone.
        const bool joins = groupOpen_ && script_.events.back().frame == frame &&
                           script_.events.back().phase == phase;
        // Comes before the tests on down_, so a finger named twice in one down event is reported
        // as a repeat and not as already down. It is also what catches a repeat in a move, which
        // leaves down_ unchanged.
        if (joins && groupFingers_.contains(finger)) {
            fail("finger " + inQuotes(finger) + " appears twice in one event (frame " +
                 std::to_string(frame) + ", " + phaseWord(phase) + ")");
        }
        if (phase == UITouchPhaseBegan) {
            if (down_.contains(finger)) {
                fail("finger " + inQuotes(finger) + " is already down");
            }
            down_.insert(finger);
        } else {
            if (!down_.contains(finger)) {
                fail("finger " + inQuotes(finger) + " is not down");
            }
            // A move keeps the finger down; up and cancel release it, and the same name may then
            // come down again.
            if (phase != UITouchPhaseMoved) {
                down_.erase(finger);
            }
        }
        if (!joins) {
            ScriptEvent event;
            event.frame = frame;
            event.phase = phase;
            script_.events.push_back(std::move(event));
            // The repeat check covers one event only, so each new event starts with no fingers.
            groupFingers_.clear();
            groupOpen_ = true;
        }
        groupFingers_.insert(finger);
        // The name is copied into the set first and moved into the touch only now; the other way
        // round the set would get a moved-from string. The line number goes along with each touch.
        script_.events.back().touches.push_back({std::move(finger), x, y, line_});
    }

    const std::string name_;
    int line_ = 0;
    Script script_;
    // The fingers on the screen after the lines read so far, whichever event put them there.
    std::unordered_set<std::string> down_;
    // Whether the last event is a touch event that a following line with the
    // same frame and phase joins, and the fingers it holds so far.
    bool groupOpen_ = false;
    std::unordered_set<std::string> groupFingers_;
};

constexpr const char* kUsage =
    "[--headless] [--script FILE] [--frames N] [--out DIR] [--snapshots LIST] [--seed N] "
    "[--video FILE] [--scale N] [--mute] [--buffer N] [--kiosk]";

constexpr const char* kScriptHelp = R"(
Without --headless, and with a display, the toy opens a window. --headless
forces the player, which plays a scripted performance with no window and writes
PNG pictures of the chosen frames and the sound as a WAV file into the output
folder; the player is chosen by itself when there is no display. The display
runs at 60 frames a second. --mute and --buffer are for the window; the player
records the toy's sound as it is, at full scale.

Script format: UTF-8 text of at most 16 MiB, one event a line, lines ending in
LF or CRLF; '#' starts a comment anywhere on a line, and blank lines are
skipped. The script may come through a pipe, e.g. --script /dev/stdin.
  FRAME down|move|up|cancel FINGER X Y
  FRAME resign|activate
FRAME, a whole number from 1 to 5184000, is the display frame before which the
event is delivered; a line's frame is never smaller than the line before's.
FINGER is any word naming a finger. X and Y are landscape screen points, origin
top left, x to the right from 0 to 480, y down from 0 to 320; fractions are
allowed. A finger comes down before it moves, lifts (up) or is cancelled, and
may come down again after it has lifted; fingers still down at the end stay
down. Consecutive lines with the same FRAME and the same word (down, move, up
or cancel) are one event holding those touches in line order, and may name a
finger only once. resign (the toy loses the screen, as when a call comes in)
and activate (it gets it back) are events of their own. Touches land on
whatever is under them, as on the phone: the info button in the bottom right
corner opens the settings. The playfield takes one finger at a time until its
first touch event, so put the first two fingers down in different frames.

Example: two aiming fingers, then a third that launches a building.
  10 down L 150 160
  12 down R 330 160
  40 down B 40 280   # a third finger picks up a building
  52 up   B 40 280   # and lifting it launches it toward the aim

A bad option or a bad script line stops the program before anything runs, with
exit status 2.
)";

// Used for parsing and for the help text alike, so both always show the same options.
cxxopts::Options makeOptions(const char* program) {
    cxxopts::Options options(program,
                             "Carombox: fingers aim and launch buildings, and every "
                             "launch plucks a string.\n");
    options.custom_help(kUsage);
    // Values are taken as text and checked here, for messages that say what is wrong.
    auto add = options.add_options();
    add("headless", "Play a scripted performance without a window");
    add("script", "Touch script to play (default: the built-in demo)",
        cxxopts::value<std::string>(), "FILE");
    add("frames",
        "Display frames to run, 1 to 5184000 (24 hours) (default: the script's last frame + "
        "240, at most 5184000)",
        cxxopts::value<std::string>(), "N");
    add("out", "Folder for the pictures and the sound (default: carombox-out)",
        cxxopts::value<std::string>(), "DIR");
    add("snapshots",
        "Frames to write as pictures: 'last', 'all', or frame numbers from 1 separated by "
        "commas, none beyond the last frame (default: last)",
        cxxopts::value<std::string>(), "LIST");
    add("seed", "Seed for the random choices, an unsigned whole number",
        cxxopts::value<std::string>(), "N");
    add("video",
        "Also write the performance as a video with its sound, 60 frames a second: FILE.mp4 "
        "(H.264 and AAC) or FILE.webm (VP9 and Opus)",
        cxxopts::value<std::string>(), "FILE");
    add("scale", "Pixels a screen point in the pictures and the video, 1 to 4 (default: 1)",
        cxxopts::value<std::string>(), "N");
    add("mute", "Start the window muted, opening no sound device until M unmutes it");
    add("buffer",
        "Frames per audio buffer in the window: 128 or 256 for lower latency, 512, or 1024 "
        "(default: 512)",
        cxxopts::value<std::string>(), "N");
    add("kiosk",
        "The window full screen on the screen itself (SDL's KMS/DRM driver), for a device with "
        "a touchscreen and no desktop");
    add("h,help", "Print this help and exit");
    return options;
}

// The video file's extension in lower case when it names a format the
// player writes.
std::optional<std::string> videoExtension(const std::string& file) {
    // extension() takes the part from the last dot, so "a.b.MP4" gives ".mp4" once in lower case.
    // A file named just ".mp4" counts as a name without an extension and is refused.
    std::string ext = std::filesystem::path(file).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".mp4" || ext == ".webm") {
        return ext;
    }
    return std::nullopt;
}

// Leaves `options` untouched when it throws. "3,1,3" becomes the list 1, 3.
void parseSnapshots(const std::string& text, PlayerOptions& options) {
    if (text == "last") {
        options.snapshotMode = PlayerOptions::Last;
        return;
    }
    if (text == "all") {
        options.snapshotMode = PlayerOptions::All;
        return;
    }
    std::vector<int> frames;
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        // Without a comma the item is the whole rest. An empty item, as in "1,,3" or after a last
        // comma, fails to parse and is refused.
        const std::string_view item = rest.substr(0, comma);
        const std::optional<int> frame = parseWhole<int>(item);
        if (!frame || *frame < 1) {
            throw UsageError("--snapshots: bad frame number " + inQuotes(item) + " in " +
                             inQuotes(text) +
                             " (expected 'last', 'all' or frame numbers from 1 separated by "
                             "commas)");
        }
        frames.push_back(*frame);
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    // The list must be sorted: wantsSnapshot() does a binary search in it, and resolveFrames()
    // takes its last entry as the largest.
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    options.snapshotMode = PlayerOptions::List;
    options.snapshotFrames = std::move(frames);
}

}  // namespace

std::string quoteInput(std::string_view text) {
    return escaped(text, kQuotedBytes, "'");
}

Script parseScript(std::istream& in, const std::string& fileName) {
    ScriptParser parser(fileName);
    std::string line;
    while (std::getline(in, line)) {
        parser.parseLine(line);
    }
    // getline ends the loop at the end of the text and on a read error alike; only bad() tells
    // them apart, so that a partly read script is not played as a whole one.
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
    // Closes the descriptor on each way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks about the open descriptor and not the path, so the answer holds for the very file that
    // is read, even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        throw ScriptError(name + ": cannot read: " + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        throw ScriptError(name + ": cannot read: it is a folder");
    }
    if (S_ISREG(info.st_mode) && std::uintmax_t(info.st_size) > kMaxScriptBytes) {
        throw ScriptError(tooLarge);
    }
    std::string text;
    constexpr std::size_t kChunk = 64 * 1024;
    // Goes on at exactly the limit, because only a further read can tell a script that ends there
    // from one that goes on. The text never grows past the limit by more than one chunk.
    while (text.size() <= kMaxScriptBytes) {
        const std::size_t had = text.size();
        text.resize(had + kChunk);
        const ssize_t got = ::read(fd, text.data() + had, kChunk);
        if (got < 0 && errno == EINTR) {
            // A signal interrupted the read before any data came; the room just added is taken
            // back so that no zero bytes stay in the text.
            text.resize(had);
            continue;
        }
        if (got < 0) {
            throw ScriptError(name + ": cannot read: " + std::strerror(errno));
        }
        // Pipes often give less than a chunk, so the text is cut to what arrived. At the end of
        // the input this removes the whole added chunk.
        text.resize(had + std::size_t(got));
        if (got == 0) {
            break;
        }
    }
    // Catches pipes and devices, whose size is not known beforehand, and a regular file that grew
    // after the check above.
    if (text.size() > kMaxScriptBytes) {
        throw ScriptError(tooLarge);
    }
    std::istringstream in(std::move(text));
    return parseScript(in, path.string());
}

PlayerOptions parsePlayerOptions(int argc, char** argv) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "carombox";
    cxxopts::Options cli = makeOptions(program);
    // Optional only so that the result can be made inside the try and used after it.
    std::optional<cxxopts::ParseResult> parsed;
    try {
        parsed = cli.parse(std::max(argc, 1), argv);
    } catch (const cxxopts::exceptions::exception& e) {
        throw UsageError(cxxoptsMessage(e.what()));
    }
    const cxxopts::ParseResult& result = *parsed;

    PlayerOptions options;
    options.help = result["help"].as<bool>();
    options.headless = result["headless"].as<bool>();
    // A request for help skips the checks below, so it works next to a bad value; an option
    // cxxopts itself rejects has already thrown.
    if (options.help) {
        return options;
    }
    if (!result.unmatched().empty()) {
        throw UsageError("unexpected argument " + inQuotes(result.unmatched().front()));
    }
    for (const char* name : {"headless", "script", "frames", "out", "snapshots", "seed", "video",
                             "scale", "mute", "buffer"}) {
        if (result.count(name) > 1) {
            throw UsageError(std::string("--") + name + " is given more than once");
        }
    }
    // Keeps an option that was not given (nullopt) apart from one given with an empty value, which
    // the checks below refuse with their own message.
    const auto text = [&](const char* name) -> std::optional<std::string> {
        if (result.count(name) == 0) {
            return std::nullopt;
        }
        return result[name].as<std::string>();
    };

    if (const auto script = text("script")) {
        if (script->empty()) {
            throw UsageError("--script needs a file name");
        }
        options.script = *script;
    }
    if (const auto frames = text("frames")) {
        const std::optional<int> n = parseWhole<int>(*frames);
        // The range test also turns away negative numbers, which parse well as an int.
        if (!n || *n < 1 || *n > kMaxPlayerFrames) {
            throw UsageError(
                "--frames: " + inQuotes(*frames) + " is not a whole number from 1 to " +
                std::to_string(kMaxPlayerFrames) + " (24 hours at 60 frames a second)");
        }
        options.frames = n;
    }
    if (const auto out = text("out")) {
        if (out->empty()) {
            throw UsageError("--out needs a folder name");
        }
        options.out = *out;
    }
    if (const auto snapshots = text("snapshots")) {
        parseSnapshots(*snapshots, options);
    }
    if (const auto seed = text("seed")) {
        // Parsed as unsigned, for which from_chars accepts no minus: "-1" is refused instead of
        // wrapping round to a large seed.
        const std::optional<unsigned> n = parseWhole<unsigned>(*seed);
        if (!n) {
            throw UsageError("--seed: " + inQuotes(*seed) + " is not an unsigned whole number");
        }
        options.seed = n;
    }
    if (const auto video = text("video")) {
        if (video->empty()) {
            throw UsageError("--video needs a file name");
        }
        // Only the extension is checked here, so a wrong format is reported before the run; the
        // name is kept as it was typed.
        if (!videoExtension(*video)) {
            throw UsageError("--video: " + inQuotes(*video) +
                             " does not end in .mp4 or .webm, the formats it can write");
        }
        options.video = *video;
    }
    if (const auto scale = text("scale")) {
        const std::optional<int> n = parseWhole<int>(*scale);
        if (!n || *n < 1 || *n > kMaxPlayerScale) {
            throw UsageError("--scale: " + inQuotes(*scale) + " is not a whole number from 1 to " +
                             std::to_string(kMaxPlayerScale));
        }
        options.scale = *n;
    }
    options.mute = result["mute"].as<bool>();
    options.kiosk = result["kiosk"].as<bool>();
    if (options.kiosk && options.headless) {
        throw UsageError("--kiosk shows the window, --headless plays without one");
    }
    if (const auto buffer = text("buffer")) {
        const std::optional<unsigned> n = parseWhole<unsigned>(*buffer);
        // Membership, not a range: 300 lies between two allowed sizes and is still refused.
        if (!n || std::find(std::begin(kBufferSizes), std::end(kBufferSizes), *n) ==
                      std::end(kBufferSizes)) {
            throw UsageError("--buffer: " + inQuotes(*buffer) +
                             " is not one of 128, 256, 512 and 1024 frames");
        }
        options.buffer = n;
    }
    return options;
}

std::string playerHelp(const char* program) {
    // cxxopts leaves a space at the end of each line it wraps.
    std::string help;
    std::istringstream lines(makeOptions(program).help() + kScriptHelp);
    for (std::string line; std::getline(lines, line);) {
        // On a line that is empty or all spaces the search gives npos, and npos + 1 wraps to 0, so
        // the line comes out empty.
        help += line.substr(0, line.find_last_not_of(' ') + 1) + '\n';
    }
    return help;
}

// Call it once the script is loaded and before the run starts; afterwards options.frames holds a
// value.
void resolveFrames(PlayerOptions& options, const Script& script) {
    if (!options.frames) {
        // Compares against the maximum less 240 so that the result never passes the maximum: a
        // last frame of 52 gives 292, and one above 5183760 gives 5184000.
        options.frames = script.lastFrame > kMaxPlayerFrames - kFramesAfterScript
                             ? kMaxPlayerFrames
                             : script.lastFrame + kFramesAfterScript;
    }
    // Covers counts put into `options` by other means than parsePlayerOptions(), which has its own
    // check.
    if (*options.frames < 1 || *options.frames > kMaxPlayerFrames) {
        throw UsageError("--frames: " + std::to_string(*options.frames) +
                         " is not a whole number from 1 to " + std::to_string(kMaxPlayerFrames));
    }
    // Can only be decided here, where the length of the run is known. The emptiness test guards
    // back(), and the sorted order makes back() the highest frame asked for.
    if (options.snapshotMode == PlayerOptions::List && !options.snapshotFrames.empty() &&
        options.snapshotFrames.back() > *options.frames) {
        throw UsageError("--snapshots: frame " + std::to_string(options.snapshotFrames.back()) +
                         " is beyond the last frame, " + std::to_string(*options.frames));
    }
}

// In the Last mode the answer depends on `lastFrame` as the caller gives it, not on
// options.frames; the other two modes ignore it.
bool wantsSnapshot(const PlayerOptions& options, int frame, int lastFrame) {
    switch (options.snapshotMode) {
        case PlayerOptions::All:
            return true;
        case PlayerOptions::List:
            return std::binary_search(options.snapshotFrames.begin(), options.snapshotFrames.end(),
                                      frame);
        case PlayerOptions::Last:
            break;
    }
    return frame == lastFrame;
}

}  // namespace platform
