// The desktop's display on SDL2: the window (its icon, full screen, the
// screen saver), the OpenGL ES-CM 1.1 contexts it hands out, the letterbox
// that shows the 480 x 320 screen at its 3:2 aspect in a window of any shape,
// and the pacing of refreshes: by vsync where the driver honours it, by a
// steady 60 Hz clock where it does not.
#pragma once

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/backend/common/Letterbox.h"
#include "platform/gl/EAGLContext.h"
#include "platform/ui/CGGeometry.h"
#include "platform/ui/UIWindow.h"

namespace platform {

class Compositor;

//! The drawable's pixels a point, up to which a GL view's drawable follows
//! the window's scale (and a recording's size).
inline constexpr int kMaxLayerScale = 4;

//! Window coordinates to screen points: the letterbox undone. A plain value,
//! so input maps without a window.
struct ScreenMap {
    float pixelsPerX = 1.0f, pixelsPerY = 1.0f;  // drawable pixels a window unit
    float left = 0.0f, top = 0.0f;               // the field's corner in pixels
    float scale = 1.0f;                          // pixels a point
    float windowWidth = kScreenWidth, windowHeight = kScreenHeight;

    //! A point in the window's units (the mouse's).
    CGPoint fromWindow(float x, float y) const {
        return {(x * pixelsPerX - left) / scale, (y * pixelsPerY - top) / scale};
    }
    //! A touch, 0 to 1 across the window.
    CGPoint fromTouch(float x, float y) const {
        return fromWindow(x * windowWidth, y * windowHeight);
    }
};

class SdlDisplay final : public GraphicsBackend {
  public:
    struct Options {
        bool show = true;    // false: stay hidden (benchmarks)
        bool kiosk = false;  // full screen on KMS/DRM, no window system
    };
    //! Opens the window, hidden until its first picture is presented; throws
    //! std::runtime_error naming the display when SDL's video or a GL ES 1.1
    //! context cannot be had.
    explicit SdlDisplay(Options options);
    ~SdlDisplay() override;
    SdlDisplay(const SdlDisplay&) = delete;
    SdlDisplay& operator=(const SdlDisplay&) = delete;

    std::unique_ptr<GLContextImpl> createContext() override;
    void clearCurrent() override;

    //! The screen saver is held off while the toy asks so.
    void keepAwake(bool awake);

    using Letterbox = platform::Letterbox;
    Letterbox letterbox() const;
    ScreenMap screenMap() const;
    //! Every GL view's drawable follows the window's whole scale (up to
    //! kMaxLayerScale), so the field is drawn at the pixels it is shown at.
    void followScale() const;

    bool kiosk() const { return kiosk_; }
    bool fullScreen() const;
    void setFullScreen(bool on);

    //! From the first refresh on, the display's clock runs.
    void startClock();
    //! Waits for the next refresh where vsync does not pace the swap.
    void pace();
    //! The display's time from one refresh to the next.
    double period() const { return vsync_ ? displayPeriod_ : 1.0 / 60; }
    //! Shows the picture the compositor drew (the window too, at the first),
    //! and learns from the swap's wait whether vsync paces it.
    void present(Compositor& compositor);

  private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext probe_ = nullptr;  // keeps GL loaded for the window's life
    // Whether the contexts handed out share textures (with probe_'s); false
    // for good once one could not be made so.
    std::shared_ptr<bool> sharing_ = std::make_shared<bool>(true);
    bool showWindow_ = true;
    bool shown_ = false;  // the window has been shown
    bool kiosk_ = false;
    bool fullScreen_ = false;  // the window covers the display by our own hand
    SDL_Rect windowed_{};      // where it was before

    std::chrono::steady_clock::time_point next_{};  // the unpaced clock's next refresh
    bool vsync_ = false;
    uint64_t frames_ = 0;
    uint64_t start_ = 0;  // performance counter at the first refresh
    double lastFrame_ = 0.0;
    double swapTime_ = 0.0;
    int fast_ = 0;  // frames in a row that came faster than the display
    double displayPeriod_ = 1.0 / 60;
};

}  // namespace platform
