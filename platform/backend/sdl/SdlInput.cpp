/*
 * Turns SDL's keyboard events into commands, and its mouse and touchscreen events into fingers in
 * screen points, delivered through backend::deliverTouches. The mouse handler keeps state between
 * events: whether the left finger is down, the list of pinned fingers, and which pin the right
 * button holds. liftFingers() drops the touches but remembers where the pins were, and
 * putPinsDown() brings them back. Both must work on the same list as the mouse handler, or markers
 * and touches would disagree.
 */
#include "platform/backend/sdl/SdlInput.h"

#include <algorithm>
#include <cmath>

#include "platform/backend/Backend.h"

namespace platform {
namespace {

// Finger ids tell touches apart, so each source has its own range: the mouse is 1, pins count up
// from nextPin_, and touchscreen finger 3 becomes 1000003.
constexpr int64_t kMouseFinger = 1;
constexpr int64_t kTouchFingerBase = 1'000'000;
// Measured in screen points, not pixels, so the reach grows with the picture: at a scale of 2 it
// covers 36 drawable pixels.
constexpr float kPinReach = 18.0f;  // points around a pinned finger a right-click finds it
constexpr float kClickSlop = 4.0f;  // points a right-click may move and stay a click

float distance(CGPoint a, CGPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

void send(UITouchPhase phase, int64_t id, CGPoint screen) {
    const UIWindow::Finger finger{id, screen};
    backend::deliverTouches(phase, {&finger, 1});
}

}  // namespace

const char* SdlInput::help() {
    return R"(
In the window:
  mouse left button    one finger, down while the button is held
  mouse right button   pins a finger that stays down (its marker shows it);
                       right-click a pinned finger to lift it, right-drag to
                       move it. Two right-clicks aim, a left click launches.
  touchscreen          every finger is a finger
  S                    opens and closes the settings
  P, Space             pauses and resumes
  M, mute key          mutes and unmutes
  R                    starts and stops recording a video (into $XDG_VIDEOS_DIR,
                       else ~/Videos)
  Up, Down             volume up and down (so do the volume keys)
  Escape               leaves full screen, closes the settings, or quits
  F11, Alt+Enter       full screen on and off
)";
}

SdlInput::Command SdlInput::command(const SDL_KeyboardEvent& key) {
    const SDL_Keycode k = key.keysym.sym;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    if (k == SDLK_UP || k == SDLK_VOLUMEUP) {
        return Command::VolumeUp;
    }
    if (k == SDLK_DOWN || k == SDLK_VOLUMEDOWN) {
        return Command::VolumeDown;
    }
    // The volume keys are matched above this, so holding one keeps changing the volume. Everything
    // below acts once a press; a held key would otherwise flip its toggle over and over.
    if (key.repeat) {
        return Command::None;
    }
    if (k == SDLK_F11 || (alt && (k == SDLK_RETURN || k == SDLK_KP_ENTER))) {
        return Command::FullScreen;
    }
    switch (k) {
        case SDLK_r:
            return Command::Record;
        case SDLK_m:
        case SDLK_AUDIOMUTE:
            return Command::Mute;
        case SDLK_p:
        case SDLK_SPACE:
            return Command::Pause;
        case SDLK_s:
            return Command::Settings;
        case SDLK_ESCAPE:
            return Command::Back;
        default:
            return Command::None;
    }
}

void SdlInput::mouse(const SDL_Event& e, const ScreenMap& map) {
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN: {
            // SDL also reports touchscreen contacts as mouse events under this id. touch() handles
            // the contact itself, so letting these through would put a second finger down.
            if (e.button.which == SDL_TOUCH_MOUSEID) {
                return;
            }
            const CGPoint at = map.fromWindow(float(e.button.x), float(e.button.y));
            if (e.button.button == SDL_BUTTON_LEFT && !leftDown_) {
                leftDown_ = true;
                send(UITouchPhaseBegan, kMouseFinger, at);
            } else if (e.button.button == SDL_BUTTON_RIGHT) {
                // The first pin in the list within reach wins, so where two overlap, the older one
                // is found.
                auto pin = std::find_if(pinned_.begin(), pinned_.end(), [&](const Pinned& p) {
                    return distance(p.at, at) <= kPinReach;
                });
                if (pin == pinned_.end()) {
                    pinned_.push_back({nextPin_++, at, true});
                    send(UITouchPhaseBegan, pinned_.back().id, at);
                    // The new pin is held at once, so one press can place and drag it.
                    // pressedExisting_ stays false so that releasing the button leaves it down.
                    dragging_ = pinned_.back().id;
                    pressedExisting_ = false;
                } else {
                    dragging_ = pin->id;
                    // Whether this press lifts the pin or moves it is settled later: motion beyond
                    // kClickSlop clears the flag, and the release lifts the pin only if it is
                    // still set.
                    pressedExisting_ = true;
                }
                pressAt_ = at;
            }
            return;
        }
        case SDL_MOUSEMOTION: {
            if (e.motion.which == SDL_TOUCH_MOUSEID) {
                return;
            }
            const CGPoint at = map.fromWindow(float(e.motion.x), float(e.motion.y));
            if (leftDown_) {
                send(UITouchPhaseMoved, kMouseFinger, at);
            }
            for (Pinned& p : pinned_) {
                // For a press at (100, 100), motion to (103, 100) is 3 points and ignored, while
                // (105, 100) is 5 points and takes the pin to the pointer. Without the slop, a
                // slightly shaky click would move the pin instead of lifting it.
                if (p.id == dragging_ && distance(at, pressAt_) > kClickSlop) {
                    p.at = at;
                    send(UITouchPhaseMoved, p.id, at);
                    pressedExisting_ = false;  // a drag, not a click
                }
            }
            return;
        }
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID) {
                return;
            }
            const CGPoint at = map.fromWindow(float(e.button.x), float(e.button.y));
            // Needs leftDown_, so a release that follows liftFingers() sends no end for a touch
            // already cancelled.
            if (e.button.button == SDL_BUTTON_LEFT && leftDown_) {
                leftDown_ = false;
                send(UITouchPhaseEnded, kMouseFinger, at);
            } else if (e.button.button == SDL_BUTTON_RIGHT && dragging_) {
                if (pressedExisting_) {
                    auto pin = std::find_if(pinned_.begin(), pinned_.end(),
                                            [&](const Pinned& p) { return p.id == dragging_; });
                    if (pin != pinned_.end()) {
                        // The finger ends where the pin stands, not at the pointer, which may be
                        // up to kPinReach away; ending it at the pointer would look like a last
                        // small move.
                        send(UITouchPhaseEnded, pin->id, pin->at);
                        pinned_.erase(pin);
                    }
                }
                // 0 means no pin is held, so a pin's id must never be 0.
                dragging_ = 0;
            }
            return;
        }
        default:
            return;
    }
}

// Keeps no state of its own: SDL's finger id, shifted by the base, ties a finger's down, motion
// and up together.
void SdlInput::touch(const SDL_Event& e, const ScreenMap& map) {
    const CGPoint at = map.fromTouch(e.tfinger.x, e.tfinger.y);
    const int64_t id = kTouchFingerBase + int64_t(e.tfinger.fingerId);
    switch (e.type) {
        case SDL_FINGERDOWN:
            send(UITouchPhaseBegan, id, at);
            break;
        case SDL_FINGERMOTION:
            send(UITouchPhaseMoved, id, at);
            break;
        case SDL_FINGERUP:
            send(UITouchPhaseEnded, id, at);
            break;
        default:
            break;
    }
}

// The pins stay in the list with their places, marked as not down, for putPinsDown() to restore.
// Clearing leftDown_ and dragging_ makes the rest of a press under way silent, so the button has
// to be pressed again.
void SdlInput::liftFingers() {
    backend::cancelTouches();
    for (Pinned& p : pinned_) {
        p.down = false;
    }
    leftDown_ = false;
    dragging_ = 0;
}

void SdlInput::putPinsDown() {
    for (Pinned& p : pinned_) {
        if (!p.down) {
            // The old id belongs to a cancelled touch, so the pin returns as a new finger at its
            // old place. Pins already down are skipped, and a second call in a row sends nothing.
            p.id = nextPin_++;
            p.down = true;
            send(UITouchPhaseBegan, p.id, p.at);
        }
    }
}

}  // namespace platform
