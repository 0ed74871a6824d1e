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
#pragma once

#include <SDL2/SDL.h>

#include <memory>
#include <vector>

#include "platform/backend/sdl/SdlAudio.h"
#include "platform/gl/EAGLContext.h"
#include "platform/ui/AppBackend.h"
#include "platform/ui/UIWindow.h"

namespace platform {

class Compositor;

class SdlApp final : public AppBackend, public GraphicsBackend {
  public:
    //! Opens the window; throws std::runtime_error when SDL's video or a GL
    //! ES 1.1 context cannot be had.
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

  private:
    struct Letterbox {
        int x = 0, y = 0, width = 480, height = 320;  // GL viewport, pixels
        float scale = 1.0f;                           // pixels a point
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

    SDL_Window* window_ = nullptr;
    SDL_GLContext probe_ = nullptr;  // keeps GL loaded for the window's life
    SdlAudio audio_;
    std::unique_ptr<Compositor> compositor_;

    struct Pinned {
        int64_t id;
        CGPoint at;
    };
    std::vector<Pinned> pinned_;
    int64_t nextPin_ = 1000;
    int64_t dragging_ = 0;          // the pinned finger a right-drag moves
    bool pressedExisting_ = false;  // the right press found a pinned finger
    CGPoint pressAt_;
    bool leftDown_ = false;
    bool active_ = true;

    bool vsync_ = false;
    uint64_t frames_ = 0;
    uint64_t start_ = 0;  // performance counter at the first refresh
    double lastFrame_ = 0.0;
    double swapTime_ = 0.0;
    int fast_ = 0;  // frames in a row that came faster than the display
    double displayPeriod_ = 1.0 / 60;
};

}  // namespace platform
