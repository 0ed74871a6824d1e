#include "platform/backend/sdl/SdlDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL_syswm.h>
#include <png.h>

#include "platform/backend/media/PictureReader.h"
#include "platform/gl/Compositor.h"
#include "platform/ui/NSBundle.h"
#include "platform/ui/NSLog.h"

namespace platform {
namespace {

// The display SDL is to use, for messages.
std::string displayName() {
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        if (const char* v = std::getenv(name); v && *v) {
            return std::string(name) + "=" + v;
        }
    }
    return "no display";
}

// The first DRM display device, empty when there is none.
std::string drmCard() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().rfind("card", 0) == 0) {
            return entry.path().string();
        }
    }
    return {};
}

// X11 with no window manager: nothing answers SDL's request for full screen,
// yet SDL takes the window for the display's size from then on, so the
// picture and the clicks would follow a size the window does not have. A
// window manager says it is there with _NET_SUPPORTING_WM_CHECK on the root.
bool withoutWindowManager(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) {
        return true;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found =
        XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        count == 1;
    if (data) {
        XFree(data);
    }
    return !found;
#else
    (void)window;
    return false;
#endif
}

class SdlContext final : public GLContextImpl {
  public:
    // `sharing` is the display's: whether all its contexts share textures.
    SdlContext(SDL_Window* window, SDL_GLContext context, std::shared_ptr<const bool> sharing)
        : window_(window), context_(context), sharing_(std::move(sharing)) {}
    ~SdlContext() override { SDL_GL_DeleteContext(context_); }
    bool makeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
    bool sharesTextures() const override { return sharing_ && *sharing_; }

  private:
    SDL_Window* window_;
    SDL_GLContext context_;
    std::shared_ptr<const bool> sharing_;  // null: made outside the share group
};

// The window's icon: the command centre sprite, our own art.
void setIcon(SDL_Window* window) {
    const std::string path = resourcePath("Command256", "png").string();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        NSLog("No window icon: cannot read %s", path.c_str());
        return;
    }
    image.format = PNG_FORMAT_RGBA;
    if (image.width > 1024 || image.height > 1024) {
        png_image_free(&image);
        return;
    }
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        NSLog("No window icon: cannot decode %s", path.c_str());
        png_image_free(&image);
        return;
    }
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), int(image.width), int(image.height), 32,
                                           int(image.width) * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
}

}  // namespace

SdlDisplay::SdlDisplay(Options options) : showWindow_(options.show), kiosk_(options.kiosk) {
    // EGL on X11 too, so GL extension entry points come from one place.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Only drivers that show a window on a screen, so an unreachable display
    // is an error rather than an invisible off-screen window; SDL_VIDEODRIVER
    // in the environment still chooses any other.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    if (options.kiosk) {
        // The screen itself, without a window system: the kernel's display
        // driver must be there.
        const std::string card = drmCard();
        if (card.empty()) {
            throw std::runtime_error(
                "--kiosk: no DRM display device (/dev/dri/card*); full screen without a "
                "desktop needs the kernel's display driver for the screen");
        }
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "kmsdrm", SDL_HINT_OVERRIDE);
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            const std::string why = SDL_GetError();
            SDL_Quit();
            throw std::runtime_error("--kiosk: cannot show the screen through KMS/DRM (" + card +
                                     "): " + why);
        }
    } else if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        const std::string why = SDL_GetError();
        SDL_Quit();
        throw std::runtime_error("cannot open the display (" + displayName() + "): " + why);
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);

    // Twice the field's size where the screen has room, else what fits.
    int width = 960, height = 640;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        const float fit =
            std::min({2.0f, usable.w * 0.95f / kScreenWidth, usable.h * 0.9f / kScreenHeight});
        width = int(kScreenWidth * std::max(fit, 1.0f));
        height = int(kScreenHeight * std::max(fit, 1.0f));
    }
    // Hidden until the first picture is drawn, so the first frame's shader
    // compilation happens before the window is seen.
    window_ = SDL_CreateWindow(
        "Carombox", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
        SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI |
            (options.kiosk ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_RESIZABLE));
    if (!window_) {
        const std::string why = SDL_GetError();
        SDL_Quit();
        throw std::runtime_error("cannot open a window: " + why);
    }
    SDL_SetWindowMinimumSize(window_, int(kScreenWidth / 2), int(kScreenHeight / 2));
    if (options.kiosk) {
        // Fingers on the touchscreen; no pointer drawn over the field.
        SDL_ShowCursor(SDL_DISABLE);
    }
    setIcon(window_);
    probe_ = SDL_GL_CreateContext(window_);
    if (!probe_) {
        const std::string why = SDL_GetError();
        SDL_DestroyWindow(window_);
        SDL_Quit();
        throw std::runtime_error("no OpenGL ES 1.1 for the window: " + why);
    }
    SDL_GL_SetSwapInterval(1);
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
        displayPeriod_ = 1.0 / mode.refresh_rate;
    }
}

SdlDisplay::~SdlDisplay() {
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(probe_);
    SDL_DestroyWindow(window_);
    SDL_EnableScreenSaver();
    SDL_Quit();
}

std::unique_ptr<GLContextImpl> SdlDisplay::createContext() {
    // Every context shares its textures with the window's first one, so the
    // toy's pictures reach the compositor without leaving the GPU.
    SDL_GLContext context = nullptr;
    if (*sharing_) {
        SDL_GL_MakeCurrent(window_, probe_);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
        context = SDL_GL_CreateContext(window_);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        contextSwitchedOutside();
        if (context) {
            return std::make_unique<SdlContext>(window_, context, sharing_);
        }
        NSLog("No shared OpenGL ES context (%s): the window's pictures go through the CPU",
              SDL_GetError());
        *sharing_ = false;
    }
    context = SDL_GL_CreateContext(window_);
    contextSwitchedOutside();
    if (!context) {
        return nullptr;
    }
    return std::make_unique<SdlContext>(window_, context, nullptr);
}

void SdlDisplay::clearCurrent() {
    SDL_GL_MakeCurrent(window_, nullptr);
}

void SdlDisplay::keepAwake(bool awake) {
    if (awake) {
        SDL_DisableScreenSaver();
    } else {
        SDL_EnableScreenSaver();
    }
}

SdlDisplay::Letterbox SdlDisplay::letterbox() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return fitField(w, h);
}

ScreenMap SdlDisplay::screenMap() const {
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    const Letterbox box = letterbox();
    ScreenMap map;
    map.pixelsPerX = ww > 0 ? float(dw) / ww : 1.0f;
    map.pixelsPerY = wh > 0 ? float(dh) / wh : 1.0f;
    map.left = float(box.x);
    map.top = float(dh - box.height) / 2;
    map.scale = box.scale;
    map.windowWidth = float(ww);
    map.windowHeight = float(wh);
    return map;
}

void SdlDisplay::followScale() const {
    const int scale = std::clamp(int(std::floor(letterbox().scale)), 1, kMaxLayerScale);
    if (UIWindow* window = UIWindow::keyWindow()) {
        // Every GL view's drawable follows the window's whole scale, so the
        // field is drawn at the pixels it is shown at.
        followContentsScale(*window, float(scale));
    }
}

bool SdlDisplay::fullScreen() const {
    return fullScreen_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void SdlDisplay::setFullScreen(bool on) {
    if (on == fullScreen()) {
        return;
    }
    if (!withoutWindowManager(window_)) {
        SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        return;
    }
    // With no window manager the window itself is moved over the display
    // and back, which the X server does at once.
    if (on) {
        SDL_Rect screen{};
        if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &screen) != 0) {
            return;
        }
        SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, screen.x, screen.y);
        SDL_SetWindowSize(window_, screen.w, screen.h);
    } else {
        SDL_SetWindowBordered(window_, SDL_TRUE);
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    }
    fullScreen_ = on;
}

void SdlDisplay::startClock() {
    start_ = SDL_GetPerformanceCounter();
}

void SdlDisplay::pace() {
    // Where vsync holds the swap to the display, the display paces us; where
    // it does not, refreshes follow a steady 60 Hz clock of absolute times,
    // so they never come faster and never drift.
    if (vsync_) {
        return;
    }
    using Clock = std::chrono::steady_clock;
    static constexpr auto kPeriod = std::chrono::nanoseconds(1'000'000'000 / 60);
    const auto now = Clock::now();
    if (next_ == Clock::time_point{}) {
        next_ = now;
    }
    if (now > next_ + 2 * kPeriod) {
        next_ = now;  // fell behind: start again rather than rush
    } else {
        std::this_thread::sleep_until(next_);
    }
    next_ += kPeriod;
}

void SdlDisplay::present(Compositor& compositor) {
    const double ticks = double(SDL_GetPerformanceFrequency());
    compositor.makeCurrent();
    const uint64_t before = SDL_GetPerformanceCounter();
    SDL_GL_SwapWindow(window_);
    compositor.restoreCurrent();
    if (!shown_ && showWindow_) {
        shown_ = true;
        SDL_ShowWindow(window_);
    }

    // A swap that waits for the display means vsync is honoured; llvmpipe
    // and virtual displays say yes to vsync but do not wait. Should the
    // frames come faster than the display later on, the clock takes over.
    const double after = double(SDL_GetPerformanceCounter() - start_) / ticks;
    if (frames_ < 30) {
        swapTime_ += double(SDL_GetPerformanceCounter() - before) / ticks;
        if (++frames_ == 30) {
            vsync_ = swapTime_ / 30 > 0.004;
        }
    } else if (vsync_) {
        fast_ = after - lastFrame_ < 0.95 * displayPeriod_ ? fast_ + 1 : 0;
        vsync_ = fast_ < 3;
    }
    lastFrame_ = after;
}

}  // namespace platform
