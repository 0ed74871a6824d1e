// MoTouch: every touch event of a view that handles no touches itself, handed
// to the registered callbacks on the main thread.
#pragma once

#include <vector>

#include "platform/ui/UITouch.h"

class UIView;

//! One touch the kit follows, from its first event to its end.
struct MoTouchTrack {
    UITouch* touch = nullptr;
};

using MoTouchCallback = void (*)(NSSet* touches, UIView* view,
                                 const std::vector<MoTouchTrack>& tracks, void* data);

namespace MoTouch {

//! Registers a callback for every later touch event. The kit then takes the
//! touches that a GL view leaves unhandled (it installs itself as the view
//! layer's unhandled-touch handler); touches on any other view that handles
//! none (a settings page's background, a label) go nowhere, so they never
//! reach a field that is not on screen.
void addCallback(MoTouchCallback callback, void* data);

//! The kit's entry for each touch event of a view that handles none itself:
//! turns multiple-touch delivery on for the view, updates the kit's tracks,
//! then calls every callback with the event's touches.
void handleTouches(UIView* view, NSSet* touches);

//! Makes a performance repeat exactly: seeds rand() with `seed` when the next
//! callback registers, which seeds both the toy's and the sound's streams
//! (MoRandom.h). The toy registers its callback right after building its
//! voices, whose construction reseeds rand() from the clock, so seeding there
//! fixes every random choice that follows. The player and the window call it
//! with the command line's --seed before the application launches.
void seedRandomAtNextRegistration(unsigned seed);

}  // namespace MoTouch
