// The desktop backend on SDL2: a resizable window showing the screen
// letterboxed at its 3:2 aspect, OpenGL ES-CM 1.1 contexts, the display link
// paced by vsync where the driver honours it and by a steady 60 Hz clock
// where it does not, the application's life cycle from the window, mouse,
// touchscreen and keys as fingers and buttons, and SDL2 audio.
//
// Mouse: the left button is one finger while held; the right button pins a
// finger that stays down, a right-click on a pinned finger lifts it and a
// right-drag moves it. Mouse events that SDL makes from touches are ignored,
// and no touches are made from the mouse.
//
// Over the screen the backend draws its own hint (until the first launch),
// a ring around each pinned finger, the pause, a mark while muted, and the
// volume for a moment after it changes; neither its recordings nor the
// headless player's pictures hold them. Pinned fingers are lifted by a pause
// or a lost focus and put down again at the same points when play resumes. Paused, unfocused or
// minimised, the loop sleeps until an event instead of drawing.
#pragma once

#include <SDL2/SDL.h>

#include <memory>
#include <vector>

#include "platform/backend/sdl/LiveRecorder.h"
#include "platform/backend/sdl/SdlAudio.h"
#include "platform/backend/sdl/SessionLog.h"
#include "platform/gl/Compositor.h"
#include "platform/gl/EAGLContext.h"
#include "platform/ui/AppBackend.h"
#include "platform/ui/UIWindow.h"

namespace platform {

class SdlApp final : public AppBackend, public GraphicsBackend, private Compositor::Overlay {
  public:
    struct Options {
        bool mute = false;       // start muted, with no sound device
        unsigned buffer = 0;     // frames per audio buffer; 0: the toy's
        bool showWindow = true;  // false: stay hidden (benchmarks)
        //! Writes the session down as a touch script for the player, seeded
        //! with `seed` (which the caller has given the toy).
        bool session = false;
        unsigned seed = 0;
        bool kiosk = false;  // full screen on KMS/DRM, no window system
    };
    //! Opens the window, hidden until its first picture is drawn; throws
    //! std::runtime_error naming the display when SDL's video or a GL ES 1.1
    //! context cannot be had. Only real video drivers are tried unless
    //! SDL_VIDEODRIVER names another.
    explicit SdlApp(Options options);
    SdlApp();
    ~SdlApp() override;

    int run(UIApplication& app) override;
    //! One turn of the main loop: pending events, one display refresh, the
    //! picture on the window. False once the application is to end.
    bool step(UIApplication& app);
    void setIdleTimerDisabled(bool disabled) override;

    std::unique_ptr<GLContextImpl> createContext() override;
    void clearCurrent() override;

    //! The keys, for --help.
    static const char* keysHelp();

    //! What the backend shows and does, for tests and benchmarks.
    bool paused() const { return paused_; }
    bool hintShown() const;
    bool idle() const;
    SdlAudio& audio() { return audio_; }
    bool recording() const { return recorder_.recording(); }
    const LiveRecorder& recorder() const { return recorder_; }
    //! R: starts recording into the videos folder, or stops.
    void toggleRecording();

  private:
    struct Letterbox {
        int x = 0, y = 0, width = int(kScreenWidth),
            height = int(kScreenHeight);  // GL viewport, pixels
        float scale = 1.0f;               // pixels a point
    };
    Letterbox letterbox() const;
    CGPoint toScreen(float windowX, float windowY) const;
    void handle(const SDL_Event& e, UIApplication& app, bool& running);
    void mouse(const SDL_Event& e);
    void touch(const SDL_Event& e);
    void key(const SDL_Event& e, bool& running);
    void send(UITouchPhase phase, int64_t id, CGPoint screen);
    void followScale();
    void pace();
    void liftFingers();
    void putPinsDown();
    bool fieldShown() const;
    bool fullScreen() const;
    void setFullScreen(bool on);
    void updateActive(UIApplication& app);
    void changeVolume(int steps);
    void toggleMute();
    void notice(const char* text);
    double now() const;
    void draw(Painter& painter) override;
    void record(const Letterbox& box);

    SDL_Window* window_ = nullptr;
    SDL_GLContext probe_ = nullptr;  // keeps GL loaded for the window's life
    SdlAudio audio_;
    std::unique_ptr<Compositor> compositor_;
    LiveRecorder recorder_;
    SessionLog session_;
    bool wantSession_ = false;
    unsigned seed_ = 0;
    uint64_t refreshes_ = 0;  // display refreshes so far
    double clock_ = 0.0;      // the display's time, a refresh period a refresh

    struct Pinned {
        int64_t id;
        CGPoint at;
        bool down;  // false while lifted by a pause or a lost focus
    };
    std::vector<Pinned> pinned_;
    int64_t nextPin_ = 1000;
    int64_t dragging_ = 0;          // the pinned finger a right-drag moves
    bool pressedExisting_ = false;  // the right press found a pinned finger
    CGPoint pressAt_;
    bool leftDown_ = false;
    bool active_ = true;
    bool away_ = false;    // unfocused or minimised
    bool paused_ = false;  // P or Space
    bool dirty_ = true;    // something to draw while idle
    bool shown_ = false;   // the window has been shown
    bool showWindow_ = true;
    bool kiosk_ = false;
    bool fullScreen_ = false;  // the window covers the display by our own hand
    SDL_Rect windowed_{};      // where it was before
    bool touchSeen_ = false;
    bool launched_ = false;  // the first launch has sounded
    static constexpr int kVolumeSteps = 10;
    int volumeStep_ = kVolumeSteps;
    char notice_[64] = {};
    double noticeUntil_ = 0.0;  // now() when the notice goes

    bool vsync_ = false;
    uint64_t frames_ = 0;
    uint64_t start_ = 0;  // performance counter at the first refresh
    double lastFrame_ = 0.0;
    double lastPull_ = 0.0;  // now() of the last pull of a device-less sound
    double swapTime_ = 0.0;
    int fast_ = 0;  // frames in a row that came faster than the display
    double displayPeriod_ = 1.0 / 60;
};

}  // namespace platform
