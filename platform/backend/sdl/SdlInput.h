// The desktop's input as fingers and commands. The mouse's left button is
// one finger while held; the right button pins a finger that stays down, a
// right-click on a pinned finger lifts it and a right-drag moves it. Every
// touchscreen finger is a finger. Mouse events that SDL makes from touches
// are ignored. Keys become commands, which the loop carries out.
//
// Fingers go to the key window in screen points, mapped through a
// ScreenMap, so the mapping needs no window of its own.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <span>
#include <vector>

#include "platform/backend/screen/PinnedFinger.h"
#include "platform/backend/sdl/SdlDisplay.h"
#include "platform/ui/CGGeometry.h"
#include "platform/ui/UITouch.h"

namespace platform {

class SdlInput {
  public:
    enum class Command {
        None,
        VolumeUp,    // Up, the volume-up key
        VolumeDown,  // Down, the volume-down key
        FullScreen,  // F11, Alt+Enter
        Record,      // R
        Mute,        // M, the mute key
        Pause,       // P, Space
        Settings,    // S
        Back,        // Escape: leaves full screen, closes a page, or quits
    };
    //! The mouse, the touchscreen and the keys, for --help.
    static const char* help();
    //! What a key press asks for. Held down, only the volume keys repeat.
    static Command command(const SDL_KeyboardEvent& key);

    using Pinned = PinnedFinger;

    void mouse(const SDL_Event& e, const ScreenMap& map);
    void touch(const SDL_Event& e, const ScreenMap& map);
    //! Every finger is cancelled; the pinned ones are kept, to be put down
    //! again where they were.
    void liftFingers();
    //! Pins kept through a lift go down again as new fingers at the same
    //! points.
    void putPinsDown();
    std::span<const Pinned> pins() const { return pinned_; }

  private:
    std::vector<Pinned> pinned_;
    int64_t nextPin_ = 1000;
    int64_t dragging_ = 0;          // the pinned finger a right-drag moves
    bool pressedExisting_ = false;  // the right press found a pinned finger
    CGPoint pressAt_;
    bool leftDown_ = false;
};

}  // namespace platform
