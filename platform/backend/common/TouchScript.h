// The touch script: a performance as text, one event a line. The headless
// player reads one, checked up front so that a bad line stops the program
// before anything runs; the window writes its sessions as one. This is the
// format's one reader and one writer.
#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"

namespace platform {

//! The script's word for a touch phase: down, move, up or cancel. A touch
//! that stayed still is written as a move.
constexpr const char* phaseWord(UITouchPhase phase) {
    switch (phase) {
        case UITouchPhaseBegan:
            return "down";
        case UITouchPhaseMoved:
        case UITouchPhaseStationary:
            return "move";
        case UITouchPhaseEnded:
            return "up";
        default:
            return "cancel";
    }
}

//! The script's word for the application becoming active (true) or
//! resigning (false).
constexpr const char* activityWord(bool active) {
    return active ? "activate" : "resign";
}

//! The largest script loadScript() reads, in bytes.
constexpr std::size_t kMaxScriptBytes = std::size_t(16) << 20;

//! One finger of a touch event, at landscape screen points (origin top left,
//! x right 0..kScreenWidth, y down 0..kScreenHeight), with the script line it
//! came from.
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

//! The fingers of a script's touch event as the player names them: each
//! finger name is one finger for the whole run, numbered from 1 in the order
//! the names first come.
class ScriptFingers {
  public:
    std::vector<UIWindow::Finger> of(const ScriptEvent& event);

  private:
    std::map<std::string, int64_t> ids_;
};

//! A whole performance; `lastFrame` is the frame of the last event, 0 when
//! there is none.
struct Script {
    std::vector<ScriptEvent> events;
    int lastFrame = 0;
    //! From the first line "# seed N": the seed the run starts from unless
    //! --seed gives another.
    std::optional<unsigned> seed{};
};

//! A script that cannot be read or is wrong; what() is "FILE:LINE: message",
//! or "FILE: message" when the file cannot be read at all.
class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

//! Reads a script: `FRAME down|move|up|cancel FINGER X Y` or
//! `FRAME resign|activate`, one a line (LF or CRLF), `#` comments, blank lines
//! skipped, a whole-line comment `# seed N` taken as the seed (a whole-line
//! comment whose first word is `seed` and that holds no valid seed is an
//! error); frames from 1 to kMaxPlayerFrames. Consecutive touch lines with the same frame and phase
//! make one event. `fileName` only names the input in
//! error messages.
Script parseScript(std::istream& in, const std::string& fileName);

//! parseScript() on a file, which may also be a pipe or a device such as
//! /dev/stdin; a file that cannot be opened or read, a folder, and anything
//! larger than kMaxScriptBytes is a ScriptError naming it.
Script loadScript(const std::filesystem::path& path);

//! How a touch line writes its coordinates: in the shortest text that reads
//! back to the same float, or rounded to two decimals.
enum class ScriptCoordinates { Shortest, Hundredths };

//! Room enough for any line below whose finger name has at most 64 bytes.
constexpr std::size_t kScriptLineBytes = 160;

//! The line `FRAME WORD FINGER X Y` and its newline, written into `out`
//! without allocating; returns the part of `out` it fills, or an empty view
//! when the line does not fit. The writers write what they are given: that
//! the script makes sense (frames in order, fingers down before they move)
//! is the caller's to keep.
std::string_view touchLine(std::span<char> out, int frame, UITouchPhase phase,
                           std::string_view finger, float x, float y,
                           ScriptCoordinates form = ScriptCoordinates::Shortest);
//! The line `FRAME activate` or `FRAME resign` and its newline.
std::string_view activityLine(std::span<char> out, int frame, bool active);
//! The line `# seed N` and its newline.
std::string_view seedLine(std::span<char> out, unsigned seed);

//! A whole script as text: its seed line if it has a seed, then its events,
//! one touch a line, coordinates in their shortest form. Read back, it gives
//! the same seed and events (but for the line numbers), provided no two
//! touch events in a row share their frame and phase, which the reader would
//! join into one, as it never gives them.
std::string scriptText(const Script& script);

}  // namespace platform
