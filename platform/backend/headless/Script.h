// The headless player's touch script: read and checked up front, so that a
// bad line stops the program before anything runs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/backend/common/ScriptWords.h"
#include "platform/ui/UITouch.h"

namespace platform {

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

}  // namespace platform
