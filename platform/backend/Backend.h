// A backend's contract: everything a backend hands the floors below it, so
// that the application and the toy run on it. A new backend is a folder of
// its own under platform/backend/, a library of its own in CMakeLists.txt
// (standing on carombox_contract, common and media), and one branch in the
// launcher (Launch.cpp) that makes it; nothing else changes. What it must do:
//
//  - Run the loop: an AppBackend (platform/ui/AppBackend.h). run() turns the
//    application's main loop until it ends, calling displayRefresh(t) once a
//    display refresh with the display's time; finish() writes what is left
//    once the application's objects are gone.
//  - Graphics: a GraphicsBackend, installed with installGraphics() before the
//    application launches. Every GL context comes from it (the toy's through
//    EAGLContext, the compositor's), and the toy's renderbuffer is read back
//    at each present; a Compositor turns the window into the picture.
//  - Audio output: an AudioOutput, installed with installAudioOutput() before
//    the application launches. MoAudio opens and starts it with the toy's
//    callback, which a device thread (or the backend's clock) then calls.
//  - Touch delivery: fingers in screen points (480 x 320, landscape) go to
//    deliverTouches(); cancelTouches() when input goes away (focus lost, a
//    pause). The window hit-tests them; the kit installs itself as the
//    views' unhandled-touch handler (UIView::setUnhandledTouchesHandler)
//    when the toy registers, so a backend never installs that hook.
//  - Seeding: seedToy() before the application launches makes a performance
//    repeat exactly (the player's --seed, a session written down to play
//    again). Without it the toy draws from the clock.
//  - The launcher: the backends never register themselves. Launch.cpp
//    parses the command line, makes one backend and registers itself with
//    registerLauncher(); UIApplicationMain calls it.
//
// What a backend may do besides:
//  - observeWindows(): sees every finger and button press the window takes,
//    as it takes it (the desktop writes its session log from these).
//  - listenToToy(): hears what happens on the field (launches, collisions,
//    retirements) on the main thread inside the frame step; a listener
//    copies what it needs and returns, allocating nothing. A backend that
//    lets the toy be heard calls endToyFrame() after every display refresh,
//    so that the listeners count time in the toy's frames.
//
// Every install is undone by installing nullptr when the backend goes, audio
// output before graphics.
#pragma once

#include <span>

#include "platform/gl/EAGLContext.h"
#include "platform/kit/MoAudio.h"
#include "platform/kit/MoTouch.h"
#include "platform/kit/ToyEvents.h"
#include "platform/ui/AppBackend.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"

namespace platform::backend {

//! Where every GL context comes from (not owned); nullptr: none.
inline void installGraphics(GraphicsBackend* graphics) {
    setGraphicsBackend(graphics);
}

//! The device MoAudio drives (not owned); nullptr: none.
inline void installAudioOutput(AudioOutput* output) {
    setAudioOutput(output);
}

//! One touch event of the key window: every listed finger in one phase. A
//! finger keeps its id from its first event to its last.
inline void deliverTouches(UITouchPhase phase, std::span<const UIWindow::Finger> fingers) {
    if (UIWindow* window = UIWindow::keyWindow()) {
        window->sendTouches(phase, fingers);
    }
}

//! Cancels every finger still down in the key window.
inline void cancelTouches() {
    if (UIWindow* window = UIWindow::keyWindow()) {
        window->cancelAllTouches();
    }
}

//! Seeds the toy's and the sound's random streams when the toy registers.
inline void seedToy(unsigned seed) {
    MoTouch::seedRandomAtNextRegistration(seed);
}

//! Sees what every window takes (not owned); nullptr: none.
inline void observeWindows(UIWindow::Observer* observer) {
    UIWindow::setObserver(observer);
}

//! Hears the toy's events until stopListeningToToy; false when too many
//! listen already.
inline bool listenToToy(ToyEventListener* listener) {
    return toyEvents::listen(listener);
}
inline void stopListeningToToy(ToyEventListener* listener) {
    toyEvents::stopListening(listener);
}
//! After display refresh `frame` (counted from 1): its events have all been told.
inline void endToyFrame(int frame) {
    toyEvents::endFrame(frame);
}

//! The launcher's own: makes the backend from the command line.
inline void registerLauncher(Launcher launcher) {
    setLauncher(launcher);
}

}  // namespace platform::backend
