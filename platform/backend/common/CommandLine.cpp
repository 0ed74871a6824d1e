#include "platform/backend/common/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>

#include <cxxopts.hpp>

#include "platform/backend/common/InputText.h"
#include "platform/ui/UIWindow.h"

namespace platform {
namespace {

constexpr int kFramesAfterScript = 240;
// The help text states the frame limit and the screen's size in words.
static_assert(kMaxPlayerFrames == 5'184'000);
static_assert(kScreenWidth == 480.0f && kScreenHeight == 320.0f);

// cxxopts puts the argument it stumbled on, as it was given, between curly
// quotes; that part is quoted like any other input.
std::string cxxoptsMessage(std::string_view what) {
    constexpr std::string_view kOpen = "\u2018", kClose = "\u2019";
    const std::size_t open = what.find(kOpen);
    const std::size_t close = what.rfind(kClose);
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return nameForMessage(what);
    }
    const std::size_t inner = open + kOpen.size();
    return nameForMessage(what.substr(0, open)) + quoteInput(what.substr(inner, close - inner)) +
           nameForMessage(what.substr(close + kClose.size()));
}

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
A line '# seed N' sets the seed, as --seed N does unless --seed is given; N is
a whole number from 0 to 4294967295 and nothing may follow it. A line that
starts with '# seed' and holds anything else is a bad line.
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
exit status 2. audio.wav and the video are made under temporary names beside
their own and take those names only once both have opened, so a run that cannot
open one (status 1) leaves the files of an earlier run as they were.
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
    std::string ext = std::filesystem::path(file).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".mp4" || ext == ".webm") {
        return ext;
    }
    return std::nullopt;
}

void parseSnapshots(const std::string& text, CommandLine& options) {
    if (text == "last") {
        options.snapshotMode = CommandLine::Last;
        return;
    }
    if (text == "all") {
        options.snapshotMode = CommandLine::All;
        return;
    }
    std::vector<int> frames;
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::optional<int> frame = parseWhole<int>(item);
        if (!frame || *frame < 1) {
            throw UsageError("--snapshots: bad frame number " + quoteInput(item) + " in " +
                             quoteInput(text) +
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
    options.snapshotMode = CommandLine::List;
    options.snapshotFrames = std::move(frames);
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "carombox";
    cxxopts::Options cli = makeOptions(program);
    std::optional<cxxopts::ParseResult> parsed;
    try {
        parsed = cli.parse(std::max(argc, 1), argv);
    } catch (const cxxopts::exceptions::exception& e) {
        throw UsageError(cxxoptsMessage(e.what()));
    }
    const cxxopts::ParseResult& result = *parsed;

    CommandLine options;
    options.help = result["help"].as<bool>();
    options.headless = result["headless"].as<bool>();
    if (options.help) {
        return options;
    }
    if (!result.unmatched().empty()) {
        throw UsageError("unexpected argument " + quoteInput(result.unmatched().front()));
    }
    for (const char* name : {"headless", "script", "frames", "out", "snapshots", "seed", "video",
                             "scale", "mute", "buffer"}) {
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
        if (!n || *n < 1 || *n > kMaxPlayerFrames) {
            throw UsageError(
                "--frames: " + quoteInput(*frames) + " is not a whole number from 1 to " +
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
        const std::optional<unsigned> n = parseWhole<unsigned>(*seed);
        if (!n) {
            throw UsageError("--seed: " + quoteInput(*seed) + " is not an unsigned whole number");
        }
        options.seed = n;
    }
    if (const auto video = text("video")) {
        if (video->empty()) {
            throw UsageError("--video needs a file name");
        }
        if (!videoExtension(*video)) {
            throw UsageError("--video: " + quoteInput(*video) +
                             " does not end in .mp4 or .webm, the formats it can write");
        }
        options.video = *video;
    }
    if (const auto scale = text("scale")) {
        const std::optional<int> n = parseWhole<int>(*scale);
        if (!n || *n < 1 || *n > kMaxPlayerScale) {
            throw UsageError("--scale: " + quoteInput(*scale) +
                             " is not a whole number from 1 to " + std::to_string(kMaxPlayerScale));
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
        if (!n || std::find(std::begin(kBufferSizes), std::end(kBufferSizes), *n) ==
                      std::end(kBufferSizes)) {
            throw UsageError("--buffer: " + quoteInput(*buffer) +
                             " is not one of 128, 256, 512 and 1024 frames");
        }
        options.buffer = n;
    }
    return options;
}

std::string commandLineHelp(const char* program) {
    // cxxopts leaves a space at the end of each line it wraps.
    std::string help;
    std::istringstream lines(makeOptions(program).help() + kScriptHelp);
    for (std::string line; std::getline(lines, line);) {
        help += line.substr(0, line.find_last_not_of(' ') + 1) + '\n';
    }
    return help;
}

void resolveFrames(CommandLine& options, int scriptLastFrame) {
    if (!options.frames) {
        options.frames = scriptLastFrame > kMaxPlayerFrames - kFramesAfterScript
                             ? kMaxPlayerFrames
                             : scriptLastFrame + kFramesAfterScript;
    }
    if (*options.frames < 1 || *options.frames > kMaxPlayerFrames) {
        throw UsageError("--frames: " + std::to_string(*options.frames) +
                         " is not a whole number from 1 to " + std::to_string(kMaxPlayerFrames));
    }
    if (options.snapshotMode == CommandLine::List && !options.snapshotFrames.empty() &&
        options.snapshotFrames.back() > *options.frames) {
        throw UsageError("--snapshots: frame " + std::to_string(options.snapshotFrames.back()) +
                         " is beyond the last frame, " + std::to_string(*options.frames));
    }
}

bool wantsSnapshot(const CommandLine& options, int frame, int lastFrame) {
    switch (options.snapshotMode) {
        case CommandLine::All:
            return true;
        case CommandLine::List:
            return std::binary_search(options.snapshotFrames.begin(), options.snapshotFrames.end(),
                                      frame);
        case CommandLine::Last:
            break;
    }
    return frame == lastFrame;
}

}  // namespace platform
