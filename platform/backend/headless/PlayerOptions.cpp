#include "platform/backend/headless/PlayerOptions.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include <cxxopts.hpp>

namespace platform {
namespace {

constexpr float kScreenWidth = 480.0f;
constexpr float kScreenHeight = 320.0f;
constexpr int kFramesAfterScript = 240;

// Whole-token parses: leading or trailing junk, signs where none belong,
// overflow, NaN and infinities are all refused.
template <typename Int>
std::optional<Int> parseWhole(std::string_view s) {
    Int value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<float> parseFinite(std::string_view s) {
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string inQuotes(std::string_view s) {
    return "'" + std::string(s) + "'";
}

std::vector<std::string_view> splitFields(std::string_view line) {
    constexpr std::string_view kSpace = " \t\r\v\f";
    std::vector<std::string_view> fields;
    std::size_t at = line.find_first_not_of(kSpace);
    while (at != std::string_view::npos) {
        const std::size_t end = line.find_first_of(kSpace, at);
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

class ScriptParser {
  public:
    explicit ScriptParser(const std::string& fileName) : fileName_(fileName) {}

    void parseLine(std::string_view text) {
        ++line_;
        if (line_ == 1 && text.starts_with("\xEF\xBB\xBF")) {
            text.remove_prefix(3);
        }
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
        checkOrder(*frame);
        touch(*frame, *phase, std::string(fields[2]), x, y);
    }

    Script finish() { return std::move(script_); }

  private:
    [[noreturn]] void fail(const std::string& message) const {
        throw ScriptError(fileName_ + ":" + std::to_string(line_) + ": " + message);
    }

    float coordinate(std::string_view field, const char* axis, float limit) const {
        const std::optional<float> value = parseFinite(field);
        if (!value) {
            fail(std::string("bad ") + axis + " coordinate " + inQuotes(field));
        }
        if (*value < 0.0f || *value > limit) {
            fail(std::string(axis) + " coordinate " + inQuotes(field) +
                 " is off the screen (0 to " + std::to_string(int(limit)) + ")");
        }
        return *value;
    }

    void checkOrder(int frame) {
        if (frame < script_.lastFrame) {
            fail("frame " + std::to_string(frame) + " goes backwards, after frame " +
                 std::to_string(script_.lastFrame));
        }
        script_.lastFrame = frame;
    }

    void touch(int frame, UITouchPhase phase, std::string finger, float x, float y) {
        const bool joins = groupOpen_ && script_.events.back().frame == frame &&
                           script_.events.back().phase == phase;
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
        groupFingers_.insert(finger);
        script_.events.back().touches.push_back({std::move(finger), x, y, line_});
    }

    const std::string& fileName_;
    int line_ = 0;
    Script script_;
    std::unordered_set<std::string> down_;
    // Whether the last event is a touch event that a following line with the
    // same frame and phase joins, and the fingers it holds so far.
    bool groupOpen_ = false;
    std::unordered_set<std::string> groupFingers_;
};

constexpr const char* kUsage =
    "[--headless] [--script FILE] [--frames N] [--out DIR] [--snapshots LIST] [--seed N]";

constexpr const char* kScriptHelp = R"(
Without --headless, and with a display, the toy opens a window. --headless
forces the player, which plays a scripted performance with no window and writes
PNG pictures of the chosen frames and the sound as a WAV file into the output
folder; the player is chosen by itself when there is no display. The display
runs at 60 frames a second.

Script format: UTF-8 text, one event a line; '#' starts a comment anywhere on a
line, and blank lines are skipped.
  FRAME down|move|up|cancel FINGER X Y
  FRAME resign|activate
FRAME, a whole number from 1, is the display frame before which the event is
delivered; a line's frame is never smaller than the line before's. FINGER is
any word naming a finger. X and Y are landscape screen points, origin top
left, x to the right from 0 to 480, y down from 0 to 320; fractions are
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
    add("frames", "Display frames to run, at least 1 (default: the script's last frame + 240)",
        cxxopts::value<std::string>(), "N");
    add("out", "Folder for the pictures and the sound (default: carombox-out)",
        cxxopts::value<std::string>(), "DIR");
    add("snapshots",
        "Frames to write as pictures: 'last', 'all', or frame numbers from 1 separated by "
        "commas, none beyond the last frame (default: last)",
        cxxopts::value<std::string>(), "LIST");
    add("seed", "Seed for the random choices, an unsigned whole number",
        cxxopts::value<std::string>(), "N");
    add("h,help", "Print this help and exit");
    return options;
}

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
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    options.snapshotMode = PlayerOptions::List;
    options.snapshotFrames = std::move(frames);
}

}  // namespace

Script parseScript(std::istream& in, const std::string& fileName) {
    ScriptParser parser(fileName);
    std::string line;
    while (std::getline(in, line)) {
        parser.parseLine(line);
    }
    if (in.bad()) {
        throw ScriptError(fileName + ": cannot read the file");
    }
    return parser.finish();
}

Script loadScript(const std::filesystem::path& path) {
    const std::string name = path.string();
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        throw ScriptError(name + ": cannot read: it is a folder");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ScriptError(name + ": cannot open: " + std::strerror(errno));
    }
    return parseScript(in, name);
}

PlayerOptions parsePlayerOptions(int argc, char** argv) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "carombox";
    cxxopts::Options cli = makeOptions(program);
    std::optional<cxxopts::ParseResult> parsed;
    try {
        parsed = cli.parse(std::max(argc, 1), argv);
    } catch (const cxxopts::exceptions::exception& e) {
        throw UsageError(e.what());
    }
    const cxxopts::ParseResult& result = *parsed;

    PlayerOptions options;
    options.help = result["help"].as<bool>();
    options.headless = result["headless"].as<bool>();
    if (options.help) {
        return options;
    }
    if (!result.unmatched().empty()) {
        throw UsageError("unexpected argument " + inQuotes(result.unmatched().front()));
    }
    for (const char* name : {"headless", "script", "frames", "out", "snapshots", "seed"}) {
        if (result.count(name) > 1) {
            throw UsageError(std::string("--") + name + " is given more than once");
        }
    }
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
        if (!n || *n < 1) {
            throw UsageError("--frames: " + inQuotes(*frames) +
                             " is not a whole number of frames from 1");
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
        const std::optional<unsigned> n = parseWhole<unsigned>(*seed);
        if (!n) {
            throw UsageError("--seed: " + inQuotes(*seed) + " is not an unsigned whole number");
        }
        options.seed = n;
    }
    return options;
}

std::string playerHelp(const char* program) {
    // cxxopts leaves a space at the end of each line it wraps.
    std::string help;
    std::istringstream lines(makeOptions(program).help() + kScriptHelp);
    for (std::string line; std::getline(lines, line);) {
        help += line.substr(0, line.find_last_not_of(' ') + 1) + '\n';
    }
    return help;
}

void resolveFrames(PlayerOptions& options, const Script& script) {
    if (!options.frames) {
        options.frames = script.lastFrame > INT_MAX - kFramesAfterScript
                             ? INT_MAX
                             : script.lastFrame + kFramesAfterScript;
    }
    if (options.snapshotMode == PlayerOptions::List && !options.snapshotFrames.empty() &&
        options.snapshotFrames.back() > *options.frames) {
        throw UsageError("--snapshots: frame " + std::to_string(options.snapshotFrames.back()) +
                         " is beyond the last frame, " + std::to_string(*options.frames));
    }
}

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
