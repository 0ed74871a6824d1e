// The headless player's command line and its touch script: parsed and checked
// up front, so a bad option or a bad line stops the program before anything
// runs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/UITouch.h"

namespace platform {

//! The most display frames a run may have: 24 hours at 60 frames a second.
//! Every count derived from it (audio frames at 24000 a second, pictures)
//! stays far inside an int.
constexpr int kMaxPlayerFrames = 24 * 60 * 60 * 60;

//! The largest script loadScript() reads, in bytes.
constexpr std::size_t kMaxScriptBytes = std::size_t(16) << 20;

//! A piece of input fit to echo in a message: in single quotes, control and
//! invalid UTF-8 bytes and backslashes escaped (\x1b, \\), and cut after 40
//! bytes with "…" and the whole length in bytes.
std::string quoteInput(std::string_view text);

//! One finger of a touch event, at landscape screen points (origin top left,
//! x right 0..480, y down 0..320), with the script line it came from.
struct ScriptTouch {
    std::string finger;
    float x = 0.0f;
    float y = 0.0f;
    int line = 0;
};

//! What the script delivers before display frame `frame`. A Touch event
//! carries its phase and its touches in line order; Resign and Activate carry
//! neither (phase stays UITouchPhaseBegan, touches stay empty).
struct ScriptEvent {
    int frame = 0;
    enum class Kind { Touch, Resign, Activate } kind = Kind::Touch;
    UITouchPhase phase = UITouchPhaseBegan;
    std::vector<ScriptTouch> touches;
};

//! A whole performance; `lastFrame` is the frame of the last event, 0 when
//! there is none.
struct Script {
    std::vector<ScriptEvent> events;
    int lastFrame = 0;
};

//! A script that cannot be read or is wrong; what() is "FILE:LINE: message",
//! or "FILE: message" when the file cannot be read at all.
class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

//! Reads a script: `FRAME down|move|up|cancel FINGER X Y` or
//! `FRAME resign|activate`, one a line (LF or CRLF), `#` comments, blank lines
//! skipped; frames from 1 to kMaxPlayerFrames. Consecutive touch lines with
//! the same frame and phase make one event. `fileName` only names the input in
//! error messages.
Script parseScript(std::istream& in, const std::string& fileName);

//! parseScript() on a file, which may also be a pipe or a device such as
//! /dev/stdin; a file that cannot be opened or read, a folder, and anything
//! larger than kMaxScriptBytes is a ScriptError naming it.
Script loadScript(const std::filesystem::path& path);

//! A command line that cannot be used; what() names the problem.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct PlayerOptions {
    bool headless = false;
    bool help = false;
    //! Unset: the built-in demo, resourcePath("demo", "script").
    std::optional<std::filesystem::path> script{};
    //! Display frames to run; unset until resolveFrames() fills the default.
    std::optional<int> frames{};
    std::filesystem::path out = "carombox-out";
    enum SnapshotMode { Last, All, List } snapshotMode = Last;
    //! For List: the frames to picture, ascending, each once.
    std::vector<int> snapshotFrames{};
    std::optional<unsigned> seed{};
    //! Where to write the performance as a video with its sound; the
    //! extension, .mp4 or .webm, chooses the format.
    std::optional<std::filesystem::path> video{};
    //! Pixels a screen point in the pictures and the video, 1 to 4.
    int scale = 1;
    //! The window starts muted and opens no sound device until unmuted.
    bool mute = false;
    //! Frames per audio buffer in the window; unset: what the toy asks for.
    std::optional<unsigned> buffer{};
    //! The window full screen on the kernel's display (KMS/DRM), with no
    //! window system.
    bool kiosk = false;
};

//! The largest --scale.
constexpr int kMaxPlayerScale = 4;

//! The audio buffer sizes --buffer takes, in frames.
inline constexpr unsigned kBufferSizes[] = {128, 256, 512, 1024};

//! Parses `carombox [--headless] [--script FILE] [--frames N] [--out DIR]
//! [--snapshots LIST] [--seed N] [--video FILE] [--scale N] [--mute] [--buffer N] [--help]`.
//! With --help or -h the other options' values are not checked. Throws UsageError.
PlayerOptions parsePlayerOptions(int argc, char** argv);

//! The --help text: every option and the script format.
std::string playerHelp(const char* program);

//! Fills the default frame count (the script's last frame plus 240, at most
//! kMaxPlayerFrames) and checks
//! the snapshot frames against the frame count. Throws UsageError.
void resolveFrames(PlayerOptions& options, const Script& script);

//! Whether display frame `frame` of a run whose final frame is `lastFrame` is
//! to be written as a picture.
bool wantsSnapshot(const PlayerOptions& options, int frame, int lastFrame);

}  // namespace platform
