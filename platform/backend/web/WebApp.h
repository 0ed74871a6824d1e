// The browser backend: the toy on a page, compiled to WebAssembly. One WebGL 2
// context on the page's canvas (emscripten's fixed-function emulation, made
// through EGL) serves both the toy's context and the compositor's, the run
// loop turns once an animation frame, touches, the mouse and keys come from
// the page's events, and the sound goes through Web Audio (WebAudio.h).
//
// The canvas covers the page at the screen's own pixels (the device pixel
// ratio); the field keeps its 3:2 shape in it, with margins, and is drawn at
// those pixels. Every finger on a touchscreen is a finger; the mouse and the
// keys do what they do in the desktop window: the left button is one finger,
// the right button pins one (right-click a pin to lift it, right-drag to move
// it), S opens and closes the settings, P or Space pauses, M mutes, Up and
// Down change the volume, Escape closes the settings. A hidden page or one
// held in portrait lifts every finger and pauses the toy, as a window's lost
// focus does; the page shows a rotate message in portrait (index.html).
// What is played is written down, and a performance in the page's address
// is played, as WebSession.h tells.
#pragma once

#include <emscripten/html5.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/backend/Backend.h"
#include "platform/backend/common/Letterbox.h"
#include "platform/backend/screen/ScreenOverlay.h"
#include "platform/backend/web/WebAudio.h"
#include "platform/backend/web/WebSession.h"
#include "platform/gl/Compositor.h"
#include "platform/gl/EAGLContext.h"
#include "platform/ui/AppBackend.h"
#include "platform/ui/UIWindow.h"

namespace platform {

class WebApp final : public AppBackend, public GraphicsBackend, private ToyEventListener {
  public:
    //! Makes the canvas's GL context; throws std::runtime_error when the
    //! browser gives no WebGL 2.
    WebApp();
    ~WebApp() override;

    //! The seed the toy starts from: a link's, or a fresh one.
    unsigned seed() const { return seed_; }

    //! Hands the loop to the browser: returns only where the page's loop
    //! cannot be set up.
    int run(UIApplication& app) override;
    //! One animation frame: the toy's refresh and the picture.
    void step();

    std::unique_ptr<GLContextImpl> createContext() override;
    void clearCurrent() override;

    //! Which of the two contexts sharing the canvas's was made current last;
    //! switching to the toy's resets what the compositor changed.
    void switchTo(const void* context, bool toy);

  private:
    using Letterbox = platform::Letterbox;
    Letterbox letterbox() const;
    CGPoint toScreen(double cssX, double cssY) const;
    void followSize();
    void followScale();
    void send(UITouchPhase phase, int64_t id, CGPoint screen);
    void liftFingers();
    void putPinsDown();
    bool fieldShown() const;
    void updateActive();
    void changeVolume(int steps);
    void toggleMute();
    void notice(const char* text);
    void toyEvent(const ToyEvent& event) override;

    static EM_BOOL onTouch(int type, const EmscriptenTouchEvent* e, void* self);
    static EM_BOOL onMouse(int type, const EmscriptenMouseEvent* e, void* self);
    static EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* e, void* self);
    static EM_BOOL onVisibility(int type, const EmscriptenVisibilityChangeEvent* e, void* self);

    void* display_ = nullptr;  // EGL's
    void* surface_ = nullptr;
    void* context_ = nullptr;
    const void* current_ = nullptr;
    bool makingCompositor_ = false;  // the context asked for is the compositor's
    WebAudio audio_;
    // What is played, written down; a link's performance, played.
    WebSession session_;
    unsigned seed_ = 0;
    std::unique_ptr<Compositor> compositor_;
    UIApplication* app_ = nullptr;
    int width_ = 0, height_ = 0;  // the canvas, pixels
    double cssWidth_ = 1.0, cssHeight_ = 1.0;
    double clock_ = 0.0;
    uint32_t frames_ = 0;
    int flying_ = 0;  // buildings launched and not yet retired

    ScreenOverlay overlay_;
    using Pinned = PinnedFinger;
    std::vector<Pinned> pinned_;
    int64_t nextPin_ = 1000;
    int64_t dragging_ = 0;
    bool pressedExisting_ = false;
    CGPoint pressAt_;
    bool leftDown_ = false;
    bool active_ = true;
    bool hidden_ = false;
    bool portrait_ = false;
    bool paused_ = false;
    static constexpr int kVolumeSteps = 10;
    int volumeStep_ = kVolumeSteps;
};

}  // namespace platform
