/*
 * Turns the program's arguments into a CommandLine, or into a UsageError that says which value is
 * wrong. parseCommandLine() rewrites a bare --midi-out, lets cxxopts split the words, then checks
 * the values as text, first one by one and then against each other. What depends on the script's
 * length waits for resolveFrames(), which the caller runs once the script's last frame is known;
 * it settles the run's length and checks the span and the snapshot list against it.
 * wantsSnapshot() then answers for each frame, relying on the list being sorted.
 */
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

// The help text states the frame limit and the screen's size in words.
static_assert(kMaxPlayerFrames == 5'184'000);
static_assert(kScreenWidth == 480.0f && kScreenHeight == 320.0f);

// cxxopts puts the argument it stumbled on, as it was given, between curly
// quotes; that part is quoted like any other input.
std::string cxxoptsMessage(std::string_view what) {
    // Takes the first opening and the last closing quote, so an argument that itself holds such
    // quotes stays in one piece. The sizes of the two marks count bytes, not characters, which is
    // what substr() needs. A message without a proper pair is shown whole as plain text.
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
    "[--video FILE] [--midi FILE] [--scale N] [--from WHEN] [--to WHEN] [--mute] [--buffer N] "
    "[--kiosk] "
    "[--no-session] [--pitch-scale NAME | --scl FILE [--kbm FILE]] [--pitch-root NOTE] "
    "[--pitch-snap nearest|down|up] [--osc-out HOST:PORT] [--midi-out [PORT]] [--link BASE]";

constexpr const char* kScriptHelp = R"(
Without --headless, and with a display, the toy opens a window. --headless
forces the player, which plays a scripted performance with no window and writes
PNG pictures of the chosen frames and the sound as a WAV file into the output
folder; the player is chosen by itself when there is no display. The display
runs at 60 frames a second. --mute, --buffer and --no-session are for the
window; the player records the toy's sound as it is, at full scale.

--from and --to write only part of the run: the video, the sound and the
pictures of those frames, both included, while the toy still plays from frame
1, so they are exactly the frames of the whole run. WHEN is a frame number
(1 to 5184000), or a time at 60 frames a second: seconds with a fraction
(83.5), M:SS or H:MM:SS, each with an optional fraction (1:23.5). A time t
starts with the frame on screen at t, frame floor(60 t) + 1, and ends with the
last frame that starts before t, frame ceil(60 t): --from 1.0 --to 2.0 is
frames 61 to 120, one second. The sound of frame N is its 400 samples from
(N - 1) x 400 at 24000 Hz, so the WAV holds samples (FROM - 1) x 400 up to
TO x 400; without --to it runs on to the end of the sound, as without --from.
Picture and sound of the video start at the span's first frame. The run ends
at --to, which may lie past the default length; --frames may not be smaller.
--snapshots last is the span's last frame, all is every frame of the span, and
a listed frame must lie in the span. A --from after --to or beyond the last
frame is a usage error.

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

--pitch-scale or --scl keeps the string on a scale: whatever the aim sets, the
string sounds the scale's note nearest to it (--pitch-snap nearest), the one
below (down) or the one above (up). The built-in scales are chromatic, major,
minor (natural minor), major-pentatonic and minor-pentatonic, on --pitch-root
(default C). A Scala file (.scl) has its 1/1 on --pitch-root (default C4,
261.63 Hz); with a keyboard mapping (.kbm) the mapping's keys and reference
frequency give the notes. The window also reads these settings from
$XDG_CONFIG_HOME/carombox/instrument.conf (see the README); its command line
wins. A malformed Scala file is a usage error naming the file and line.

A bad option or a bad script line stops the program before anything runs, with
exit status 2. audio.wav and the video are made under temporary names beside
their own and take those names only once both have opened, so a run that cannot
open one (status 1) leaves the files of an earlier run as they were.
)";

// Both parseCommandLine() and commandLineHelp() build their options here, so an option added here
// is parsed and shown in the help alike. It must still be read in parseCommandLine() to have an
// effect, and a new option with a value belongs in the list there that refuses repeats.
cxxopts::Options makeOptions(const char* program) {
    cxxopts::Options options(program,
                             "Carombox: fingers aim and launch buildings, and every "
                             "launch plucks a string.\n");
    options.custom_help(kUsage);
    // Values are taken as text and checked here, for messages that say what is wrong.
    auto add = options.add_options();
    // An option declared without a value is a flag: it reads as false when it is not given, so
    // parseCommandLine() can ask for it without counting first.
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
    add("midi",
        "Also write the performance as a Standard MIDI File (MPE: a note with its own pitch "
        "bend for every launch, the collisions as CC74 and shaker notes), at the display "
        "frames' exact times",
        cxxopts::value<std::string>(), "FILE");
    add("scale", "Pixels a screen point in the pictures and the video, 1 to 4 (default: 1)",
        cxxopts::value<std::string>(), "N");
    add("from",
        "Write only from this frame on: a frame number, or a time such as 83.5 or 1:23.5 "
        "(below) (default: 1)",
        cxxopts::value<std::string>(), "WHEN");
    add("to",
        "Write only up to this frame, and end the run there: a frame number (included), or a "
        "time (below) (default: the last frame)",
        cxxopts::value<std::string>(), "WHEN");
    add("mute", "Start the window muted, opening no sound device until M unmutes it");
    add("buffer",
        "Frames per audio buffer in the window: 128 or 256 for lower latency, 512, or 1024 "
        "(default: 512)",
        cxxopts::value<std::string>(), "N");
    add("kiosk",
        "The window full screen on the screen itself (SDL's KMS/DRM driver), for a device with "
        "a touchscreen and no desktop");
    add("no-session",
        "Write no session for this run of the window (sessions otherwise go to "
        "$XDG_DATA_HOME/carombox/sessions, the newest 200 or 200 MB kept)");
    add("pitch-scale",
        "Keep the string's pitch on a built-in scale: chromatic, major, minor, "
        "major-pentatonic or minor-pentatonic (default: the continuous pitch)",
        cxxopts::value<std::string>(), "NAME");
    add("scl", "Keep the string's pitch on a Scala scale file", cxxopts::value<std::string>(),
        "FILE");
    add("kbm", "A Scala keyboard mapping for --scl", cxxopts::value<std::string>(), "FILE");
    add("pitch-root",
        "The scale's root: a note (C, F#, Bb, A3) or a frequency in Hz (default: C; C4 for "
        "--scl)",
        cxxopts::value<std::string>(), "NOTE");
    add("pitch-snap", "To the nearest note of the scale, down or up (default: nearest)",
        cxxopts::value<std::string>(), "nearest|down|up");
    add("osc-out",
        "Send what is played as OSC messages over UDP to HOST:PORT (/carombox/launch, "
        "/carombox/collide, /carombox/aim, /carombox/retire; see the README)",
        cxxopts::value<std::string>(), "HOST:PORT");
    add("link",
        "Print the address that plays the script (with --seed, else its '# seed' line) in "
        "the browser version served at BASE, such as https://example.org/carombox/, and exit",
        cxxopts::value<std::string>(), "BASE");
    // Declared as needing a value, although the help shows PORT as optional: parseCommandLine()
    // turns a bare --midi-out into --midi-out= before cxxopts sees it.
    add("midi-out",
        "Play what is played live as MIDI (MPE, as --midi writes it) to the first MIDI input "
        "port whose name contains PORT, or without PORT on a port of its own named Carombox "
        "(JACK when its server runs, else ALSA); the player then keeps real time",
        cxxopts::value<std::string>(), "PORT");
    add("h,help", "Print this help and exit");
    return options;
}

// The video file's extension in lower case when it names a format the
// player writes.
std::optional<std::string> videoExtension(const std::string& file) {
    // The standard library gives a name such as ".mp4" no extension, so it is refused here and
    // explained by badVideoName(). "Show.MP4" passes as ".mp4". The lambda takes an unsigned char
    // because tolower() is undefined for negative values, which bytes of a UTF-8 name can be.
    std::string ext = std::filesystem::path(file).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".mp4" || ext == ".webm") {
        return ext;
    }
    return std::nullopt;
}

// What is wrong with a --video name that videoExtension() refuses: a name
// that is nothing but an extension (".mp4", "dir/.webm") or a folder has no
// file name, anything else the wrong extension.
std::string badVideoName(const std::string& file) {
    // A file name is shown whole, so that the part at fault is seen.
    const std::string shown = "--video: '" + nameForMessage(file) + "'";
    // A path that ends in a slash has an empty filename, so "dir/" is reported as a folder along
    // with "." and "..". The disk is not asked: an existing folder called "clips" gets the message
    // about the extension.
    std::string name = std::filesystem::path(file).filename().string();
    if (name.empty() || name == "." || name == "..") {
        return shown + " names a folder, not a file";
    }
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (name == ".mp4" || name == ".webm") {
        return shown + " has no file name before " + name;
    }
    return shown + " does not end in .mp4 or .webm, the formats it can write";
}

// A run of at most `maxDigits` ASCII digits as a number.
std::optional<int64_t> digits(std::string_view s, std::size_t maxDigits) {
    // The limit on length is also what keeps the sum below from overflowing: callers allow at most
    // 10 digits, far less than an int64_t holds. An empty text, a sign or a space gives nullopt
    // rather than zero.
    if (s.empty() || s.size() > maxDigits ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (const char c : s) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// --from or --to as a frame: a usage error unless WHEN is a frame or a time
// within a run.
std::optional<int> spanFrame(const std::optional<std::string>& when, const char* option, bool end) {
    // An option that was not given stays without a value, which later code tells apart from frame
    // 1 or the last frame.
    if (!when) {
        return std::nullopt;
    }
    const std::optional<int64_t> frame = frameAt(*when, end);
    const std::string said = std::string("--") + option + ": " + quoteInput(*when);
    if (!frame) {
        throw UsageError(said +
                         " is neither a frame number nor a time such as 83.5, 1:23.5 or 1:02:03");
    }
    // Reached by the frame number 0 and by --to 0.0, since no frame starts before time zero.
    // --from 0.0 is fine and means frame 1.
    if (*frame < 1) {
        throw UsageError(said + " is before the first frame, 1");
    }
    if (*frame > kMaxPlayerFrames) {
        throw UsageError(said + " is past the last frame a run can have, " +
                         std::to_string(kMaxPlayerFrames) + " (24 hours at 60 frames a second)");
    }
    // frameAt() may return numbers too big for an int; the two checks above make this cast exact.
    return int(*frame);
}

// Replaces the snapshot mode and, for a list, its frames. "3,1,3" becomes the list 1, 3. The mode
// and the list are set only after the whole text has been read, so a bad item leaves the options
// as they were.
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
        // With no comma left, the length is npos and the item is all that remains; the check
        // further down then ends the loop. At least one frame is therefore in the list when the
        // loop ends normally.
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
    // resolveFrames() looks only at the first and last entry and wantsSnapshot() searches by
    // halves, so both depend on this order.
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    options.snapshotMode = CommandLine::List;
    options.snapshotFrames = std::move(frames);
}

}  // namespace

// The order of the steps decides which error a user sees when several apply: what cxxopts refuses,
// then stray words, then repeats, then single values, with checks between options placed after the
// values they need. Nothing is opened or read here; file names and addresses are only stored.
CommandLine parseCommandLine(int argc, char** argv) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "carombox";
    cxxopts::Options cli = makeOptions(program);
    // --midi-out may go without its PORT: the word after it is its PORT
    // unless it is an option (the program takes no other words), and alone
    // it is --midi-out= (the program's own port), as cxxopts reads it.
    std::vector<std::string> words(argv, argv + std::max(argc, 0));
    // Starts at 1 to leave the program's name alone. "--midi-out synth --mute" becomes
    // "--midi-out=synth --mute", and "--midi-out --mute" becomes "--midi-out= --mute". After the
    // erase the next index is already the word behind PORT. A port name that begins with '-' has
    // to be written with '=' by the user, as it would be taken for an option here.
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] != "--midi-out") {
            continue;
        }
        if (i + 1 < words.size() && !words[i + 1].starts_with('-')) {
            words[i] += "=" + words[i + 1];
            words.erase(words.begin() + std::ptrdiff_t(i) + 1);
        } else {
            words[i] += "=";
        }
    }
    std::vector<char*> args;
    // The pointers lead into the strings of words, so words must not be changed from here until
    // cxxopts has parsed. The closing null pointer mirrors argv and is not part of the count
    // passed on.
    args.reserve(words.size() + 1);
    for (std::string& w : words) {
        args.push_back(w.data());
    }
    args.push_back(nullptr);
    // Optional so that the result can be assigned inside the try block and still be used after it.
    std::optional<cxxopts::ParseResult> parsed;
    try {
        parsed = cli.parse(std::max(int(words.size()), 1), argc > 0 ? args.data() : argv);
    } catch (const cxxopts::exceptions::exception& e) {
        throw UsageError(cxxoptsMessage(e.what()));
    }
    const cxxopts::ParseResult& result = *parsed;

    CommandLine options;
    options.help = result["help"].as<bool>();
    options.headless = result["headless"].as<bool>();
    // Leaves before the values are checked, so "--help --frames abc" prints the help instead of an
    // error. The other fields then hold their defaults.
    if (options.help) {
        return options;
    }
    // No positional arguments are declared, so a word that belongs to no option ends up here, such
    // as a script name given without --script.
    if (!result.unmatched().empty()) {
        throw UsageError("unexpected argument " + quoteInput(result.unmatched().front()));
    }
    // Refuses "--seed 1 --seed 2" instead of letting one of the two win unnoticed. Names here have
    // to match those in makeOptions().
    for (const char* name :
         {"headless",   "script",     "frames",      "out",  "snapshots", "seed",
          "video",      "midi",       "scale",       "from", "to",        "mute",
          "buffer",     "no-session", "pitch-scale", "scl",  "kbm",       "pitch-root",
          "pitch-snap", "osc-out",    "midi-out",    "link"}) {
        if (result.count(name) > 1) {
            throw UsageError(std::string("--") + name + " is given more than once");
        }
    }
    // Keeps "not given" (nullopt) apart from "given but empty", which the checks below treat
    // differently: an empty --script is an error, an empty --midi-out a valid choice.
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
    // Only the range is checked here. Without --frames the field stays empty, and resolveFrames()
    // works out the length from the script.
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
    // Stored only when given, since an empty seed means that the script's own '# seed' line
    // counts.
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
        // Checked now, so that a name in a format the player cannot write stops the program at
        // once and not after the performance has begun.
        if (!videoExtension(*video)) {
            throw UsageError(badVideoName(*video));
        }
        options.video = *video;
    }
    if (const auto midi = text("midi")) {
        if (midi->empty()) {
            throw UsageError("--midi needs a file name");
        }
        options.midi = *midi;
    }
    if (const auto scale = text("scale")) {
        const std::optional<int> n = parseWhole<int>(*scale);
        if (!n || *n < 1 || *n > kMaxPlayerScale) {
            throw UsageError("--scale: " + quoteInput(*scale) +
                             " is not a whole number from 1 to " + std::to_string(kMaxPlayerScale));
        }
        options.scale = *n;
    }
    // The same time gives different frames at the two ends: 1.0 is frame 61 as --from and frame 60
    // as --to. So "--from 1.0 --to 1.0" is an empty span and is refused by the next check, while
    // "--from 61 --to 61" is one frame.
    options.from = spanFrame(text("from"), "from", false);
    options.to = spanFrame(text("to"), "to", true);
    if (options.from && options.to && *options.from > *options.to) {
        throw UsageError("--from: frame " + std::to_string(*options.from) +
                         " is after --to, frame " + std::to_string(*options.to));
    }
    options.mute = result["mute"].as<bool>();
    options.kiosk = result["kiosk"].as<bool>();
    options.noSession = result["no-session"].as<bool>();
    if (options.kiosk && options.headless) {
        throw UsageError("--kiosk shows the window, --headless plays without one");
    }
    if (const auto buffer = text("buffer")) {
        // The list of sizes in the message is written out by hand and has to follow kBufferSizes
        // when that changes.
        const std::optional<unsigned> n = parseWhole<unsigned>(*buffer);
        if (!n || std::find(std::begin(kBufferSizes), std::end(kBufferSizes), *n) ==
                      std::end(kBufferSizes)) {
            throw UsageError("--buffer: " + quoteInput(*buffer) +
                             " is not one of 128, 256, 512 and 1024 frames");
        }
        options.buffer = n;
    }
    // Kept as text: the only value checked in this file is that of --pitch-snap, in
    // checkPitchOptions(). An unknown scale name or root passes through this function.
    options.pitchScale = text("pitch-scale");
    options.pitchRoot = text("pitch-root");
    options.pitchSnap = text("pitch-snap");
    // Each pair joins an option's name to the field it fills, and the pointers lead straight into
    // options. Writing out std::pair for the first gives the loop its element type, so the second
    // can be plain braces.
    for (const auto& [name, file] : {std::pair{"scl", &options.scl}, {"kbm", &options.kbm}}) {
        if (const auto path = text(name)) {
            if (path->empty()) {
                throw UsageError(std::string("--") + name + " needs a file name");
            }
            *file = *path;
        }
    }
    // Comes after all five pitch options are stored, as it judges them against each other.
    checkPitchOptions(options);
    // The form HOST:PORT is not checked here; the OscOut constructor does that and throws the same
    // UsageError.
    options.oscOut = text("osc-out");
    options.link = text("link");
    if (options.link && options.link->empty()) {
        throw UsageError("--link needs the page's address");
    }
    // An empty string asks for a port of the program's own, and nullopt for no MIDI output at all,
    // so callers must test whether the option has a value and not whether its text is empty.
    options.midiOut = text("midi-out");
    return options;
}

// Checks how the pitch options fit together: one scale at most, a keyboard mapping only with a
// Scala file, and a root or a snap only with some scale. It reads nothing but the options and
// changes none.
void checkPitchOptions(const CommandLine& options) {
    if (options.pitchScale && options.scl) {
        throw UsageError("--pitch-scale and --scl each choose the scale: give one");
    }
    if (options.kbm && !options.scl) {
        throw UsageError("--kbm maps the keys of a Scala scale: it needs --scl");
    }
    const bool scale = options.pitchScale || options.scl;
    if (options.pitchRoot && !scale) {
        throw UsageError("--pitch-root is the root of a scale: it needs --pitch-scale or --scl");
    }
    if (options.pitchSnap && !scale) {
        throw UsageError("--pitch-snap snaps to a scale: it needs --pitch-scale or --scl");
    }
    // Comes after the check for a scale, so "--pitch-snap sideways" alone is first told that it
    // needs a scale.
    if (options.pitchSnap && *options.pitchSnap != "nearest" && *options.pitchSnap != "down" &&
        *options.pitchSnap != "up") {
        throw UsageError("--pitch-snap: " + quoteInput(*options.pitchSnap) +
                         " is not nearest, down or up");
    }
}

std::string commandLineHelp(const char* program) {
    // cxxopts leaves a space at the end of each line it wraps.
    std::string help;
    std::istringstream lines(makeOptions(program).help() + kScriptHelp);
    for (std::string line; std::getline(lines, line);) {
        // On a blank line the search finds nothing and returns npos; adding 1 wraps to 0, so the
        // line stays empty and only its newline is written.
        help += line.substr(0, line.find_last_not_of(' ') + 1) + '\n';
    }
    return help;
}

// Reads WHEN as a frame or as a time, and gives nullopt when it is neither. The result may lie
// outside any run, even at 0 or below the first frame; spanFrame() checks the range. With `end` a
// time is rounded for the end of a span, otherwise for its start.
std::optional<int64_t> frameAt(std::string_view when, bool end) {
    // A colon or a dot makes it a time: "90" is frame 90, but "90.0" is ninety seconds and starts
    // at frame 5401. For a frame number `end` makes no difference, as both ends are included.
    if (when.find_first_of(":.") == std::string_view::npos) {
        return digits(when, 10);
    }
    // A time: [[H:]MM:]SS or plain seconds, then an optional fraction.
    std::vector<std::string_view> parts;
    // "1:02:03.5" gives the parts "1", "02" and "03.5". An empty part, as in "1::3", is kept here
    // and refused later because it holds no digits.
    for (std::size_t at = 0;;) {
        const std::size_t colon = when.find(':', at);
        parts.push_back(when.substr(at, colon == std::string_view::npos ? colon : colon - at));
        if (colon == std::string_view::npos) {
            break;
        }
        at = colon + 1;
    }
    if (parts.size() > 3) {
        return std::nullopt;
    }
    const std::string_view last = parts.back();
    // Only the last part may have a fraction. A dot further left, as in "1.5:30", stays in its
    // part and fails in digits().
    const std::size_t dot = last.find('.');
    const std::string_view whole = last.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view{} : last.substr(dot + 1);
    std::optional<int64_t> seconds;
    if (parts.size() == 1) {
        // Plain seconds may go past 59, so "83.5" is allowed. ".5" is refused, as the whole part
        // is empty.
        seconds = digits(whole, 9);
    } else {
        // After a colon the seconds, and the minutes after the hours, are two
        // digits under 60; the first field has as many digits as it needs.
        const auto underSixty = [](std::string_view s) -> std::optional<int64_t> {
            const std::optional<int64_t> v = s.size() == 2 ? digits(s, 2) : std::nullopt;
            return v && *v < 60 ? v : std::nullopt;
        };
        const std::optional<int64_t> s = underSixty(whole);
        // In M:SS the minutes are the first field and may be large: "90:00" is 5400 seconds. In
        // H:MM:SS they sit in the middle and must be two digits under 60, so "1:90:00" is refused.
        const std::optional<int64_t> m =
            parts.size() == 3 ? underSixty(parts[1]) : digits(parts[0], 9);
        const std::optional<int64_t> h =
            parts.size() == 3 ? digits(parts[0], 9) : std::optional<int64_t>(0);
        if (s && m && h) {
            seconds = (*h * 60 + *m) * 60 + *s;
        }
    }
    // No dot means a fraction of zero, while a dot with nothing after it ("5.") is refused below.
    // More than nine digits are refused too, so nothing finer than a nanosecond is silently cut
    // off.
    const std::optional<int64_t> nanos = fraction.empty() ? 0 : digits(fraction, 9);
    if (!seconds || !nanos || (dot != std::string_view::npos && fraction.empty())) {
        return std::nullopt;
    }
    // Far past any run, and small enough that the sums below cannot overflow.
    constexpr int64_t kBeyond = 1'000'000'000;
    // Fills the fraction up to nine digits: "5" is one digit, the loop runs eight times, and 5
    // times 100,000,000 is 500,000,000 nanoseconds.
    int64_t scale = 1;
    for (std::size_t i = fraction.size(); i < 9; ++i) {
        scale *= 10;
    }
    const int64_t ns = std::min(*seconds, kBeyond) * 1'000'000'000 + *nanos * scale;
    // Sixtieths of a second, exactly: a frame's start is a whole number of them.
    constexpr int64_t kNanos = 1'000'000'000;
    // Whole seconds and the rest are multiplied apart, because ns * 60 could overflow for the
    // largest times let through. 83.5 seconds gives 83 * 60 + 30 = 5010. Integers keep this exact,
    // where a floating-point product could land just beside a frame's start and shift the span by
    // one.
    const int64_t sixtieths = ns / kNanos * 60 + (ns % kNanos) * 60 / kNanos;
    const bool onAStart = (ns % kNanos) * 60 % kNanos == 0;
    // Rounds up for an end and takes the next frame for a start. 83.5 lies on a start, so --to
    // gives 5010 and --from 5011, and two spans that meet there neither overlap nor leave a gap.
    // 0.02 seconds is 1.2 sixtieths, inside frame 2, and gives 2 for both.
    return end ? sixtieths + (onAStart ? 0 : 1) : sixtieths + 1;
}

// Settles the run's length, so options.frames has a value when this returns. The steps build on
// each other: --to sets the length before the default is considered, and the span and the pictures
// are checked against the final length.
void resolveFrames(CommandLine& options, int scriptLastFrame) {
    if (options.to) {
        if (options.frames && *options.to > *options.frames) {
            throw UsageError("--to: frame " + std::to_string(*options.to) +
                             " is beyond the last frame, " + std::to_string(*options.frames) +
                             " (--frames)");
        }
        // --to ends the run itself: with --frames 600 and --to 300 it stops at 300. Without
        // --frames it may also make the run longer than the default.
        options.frames = options.to;
    }
    if (!options.frames) {
        // Compares by subtracting from the limit, so that a script ending near the largest int
        // cannot overflow the sum. With the 240 frames the help names, a script that ends at frame
        // 52 runs to 292.
        options.frames = scriptLastFrame > kMaxPlayerFrames - kFramesAfterScript
                             ? kMaxPlayerFrames
                             : scriptLastFrame + kFramesAfterScript;
    }
    // A length worked out from scriptLastFrame has passed none of the checks in
    // parseCommandLine(), so the range is tested again here.
    if (*options.frames < 1 || *options.frames > kMaxPlayerFrames) {
        throw UsageError("--frames: " + std::to_string(*options.frames) +
                         " is not a whole number from 1 to " + std::to_string(kMaxPlayerFrames));
    }
    if (options.from && *options.from > *options.frames) {
        throw UsageError("--from: frame " + std::to_string(*options.from) +
                         " is beyond the last frame, " + std::to_string(*options.frames));
    }
    // The list is sorted, so its last entry stands for the upper limit and its first for the lower
    // one. A frame outside the span is an error and not skipped, as its picture would otherwise be
    // missing without a word.
    if (options.snapshotMode == CommandLine::List && !options.snapshotFrames.empty()) {
        if (options.snapshotFrames.back() > *options.frames) {
            throw UsageError("--snapshots: frame " + std::to_string(options.snapshotFrames.back()) +
                             " is beyond the last frame, " + std::to_string(*options.frames));
        }
        if (options.snapshotFrames.front() < firstWrittenFrame(options)) {
            throw UsageError("--snapshots: frame " +
                             std::to_string(options.snapshotFrames.front()) +
                             " is before --from, frame " + std::to_string(*options.from));
        }
    }
}

// Frames before the span are refused first, whatever the mode, because the toy still plays them.
// The caller passes the last frame, which should be the length that resolveFrames() settled.
bool wantsSnapshot(const CommandLine& options, int frame, int lastFrame) {
    if (frame < firstWrittenFrame(options)) {
        return false;
    }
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
