// The program's command line, shared by the window and the headless player:
// its options, parsed and checked up front so that a bad one stops the
// program before anything runs, and its --help text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

//! The most display frames a run may have: 24 hours at 60 frames a second.
//! Every count derived from it (audio frames at 24000 a second, pictures)
//! stays far inside an int.
constexpr int kMaxPlayerFrames = 24 * 60 * 60 * 60;
//! A run without --frames plays this many frames past the script's last
//! (so that the last sounds ring out); the page plays a link as long.
constexpr int kFramesAfterScript = 240;

//! A command line that cannot be used; what() names the problem.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

//! The program's options, for the window and the headless player alike.
struct CommandLine {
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
    //! Where to write the performance as a Standard MIDI File.
    std::optional<std::filesystem::path> midi{};
    //! Pixels a screen point in the pictures and the video, 1 to 4.
    int scale = 1;
    //! The display frames the player writes (video, sound and pictures),
    //! both included; the run still plays from frame 1 so that they are the
    //! frames of the whole run. Unset: from frame 1, to the last frame.
    //! resolveFrames() makes --to the run's last frame.
    std::optional<int> from{};
    std::optional<int> to{};
    //! The window starts muted and opens no sound device until unmuted.
    bool mute = false;
    //! Frames per audio buffer in the window; unset: what the toy asks for.
    std::optional<unsigned> buffer{};
    //! The window full screen on the kernel's display (KMS/DRM), with no
    //! window system.
    bool kiosk = false;
    //! The window writes no session log.
    bool noSession = false;
    //! The string's pitch on a scale: a built-in scale's name (--pitch-scale)
    //! or a Scala file (--scl) with an optional keyboard mapping (--kbm), on a
    //! root (--pitch-root), snapped nearest, down or up (--pitch-snap).
    //! All unset: the continuous pitch.
    std::optional<std::string> pitchScale{};
    std::optional<std::filesystem::path> scl{};
    std::optional<std::filesystem::path> kbm{};
    std::optional<std::string> pitchRoot{};
    std::optional<std::string> pitchSnap{};
    //! Where to send the performance as OSC messages: HOST:PORT, checked
    //! when the sender is made.
    std::optional<std::string> oscOut{};
    //! Print the address that plays the script in the page served at this
    //! base address, and exit.
    std::optional<std::string> link{};
    //! Where to play the performance live as MIDI (MPE): the first MIDI input
    //! port whose name contains this text, or, when it is empty, a port of
    //! the program's own that synthesizers connect to.
    std::optional<std::string> midiOut{};

    bool operator==(const CommandLine&) const = default;
};

//! The largest --scale.
constexpr int kMaxPlayerScale = 4;

//! The audio buffer sizes --buffer takes, in frames.
inline constexpr unsigned kBufferSizes[] = {128, 256, 512, 1024};

//! Parses `carombox [--headless] [--script FILE] [--frames N] [--out DIR]
//! [--snapshots LIST] [--seed N] [--video FILE] [--midi FILE] [--scale N] [--from WHEN] [--to WHEN]
//! [--mute] [--buffer N] [--kiosk] [--no-session] [--pitch-scale NAME | --scl FILE [--kbm FILE]]
//! [--pitch-root NOTE] [--pitch-snap nearest|down|up] [--osc-out HOST:PORT] [--midi-out [PORT]]
//! [--link BASE] [--help]`. `--midi-out` takes the next argument as its PORT unless that starts
//! with '-'.
//! With --help or -h the other options' values are not checked. Throws UsageError.
CommandLine parseCommandLine(int argc, char** argv);

//! The --help text: every option and the script format.
std::string commandLineHelp(const char* program);

//! Where --from or --to WHEN falls: a frame number as it is, or a time in
//! seconds at 60 frames a second (`83.5`, `1:23.5`, `1:02:03`). A time t
//! starts (`end` false) with the frame on screen at t, floor(60 t) + 1, and
//! ends (`end` true) with the last frame that starts before t, ceil(60 t).
//! Unset when WHEN is neither form; may lie outside 1..kMaxPlayerFrames.
std::optional<int64_t> frameAt(std::string_view when, bool end);

//! Fills the default frame count (--to, else the script's last frame plus
//! 240, at most kMaxPlayerFrames), makes --to the last frame, and checks
//! --from, --to and the snapshot frames against it. Throws UsageError.
void resolveFrames(CommandLine& options, int scriptLastFrame);

//! The first display frame the player writes: --from, else 1.
inline int firstWrittenFrame(const CommandLine& options) {
    return options.from.value_or(1);
}

//! Whether display frame `frame` of a run whose final frame is `lastFrame` is
//! to be written as a picture.
bool wantsSnapshot(const CommandLine& options, int frame, int lastFrame);

//! Checks that the pitch options go together: one scale, --kbm only with
//! --scl, a root or a snap only with a scale, a snap that is nearest, down or
//! up. Throws UsageError.
void checkPitchOptions(const CommandLine& options);

}  // namespace platform
