#include "platform/backend/sdl/SdlApp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include <SDL2/SDL_syswm.h>
#include <png.h>
#include <signal.h>

#include "platform/backend/sdl/UserFiles.h"
#include "platform/gl/CAEAGLLayer.h"
#include "platform/gl/FramebufferObject.h"
#include "platform/ui/NSBundle.h"
#include "platform/ui/NSLog.h"
#include "platform/ui/Painter.h"
#include "platform/ui/UIApplication.h"

namespace platform {
namespace {

constexpr int64_t kMouseFinger = 1;
constexpr int64_t kTouchFingerBase = 1'000'000;
constexpr float kPinReach = 18.0f;  // points around a pinned finger a right-click finds it
constexpr float kPinRing = 20.0f;   // points from a pinned finger to its ring
constexpr float kClickSlop = 4.0f;  // points a right-click may move and stay a click
constexpr int kMaxLayerScale = 4;
constexpr double kNoticeSeconds = 1.5;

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
    SdlContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~SdlContext() override { SDL_GL_DeleteContext(context_); }
    bool makeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }

  private:
    SDL_Window* window_;
    SDL_GLContext context_;
};

float distance(CGPoint a, CGPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Every GL view's drawable follows the window's whole scale, so the field is
// drawn at the pixels it is shown at.
void setLayerScale(UIView& view, int scale) {
    if (auto* layer = dynamic_cast<CAEAGLLayer*>(view.layer());
        layer && layer->contentsScale() != float(scale)) {
        layer->setContentsScale(float(scale));
        view.setNeedsLayout();
    }
    for (const Ref<UIView>& sub : view.subviews()) {
        setLayerScale(*sub, scale);
    }
}

// A hang-up (the terminal closed) ends the program as SIGTERM does: SDL turns
// that into a quit, which finishes a recording. raise() is safe in a handler.
extern "C" void onHangUp(int) {
    raise(SIGTERM);
}

struct sigaction g_hangUpBefore {};
bool g_hangUpCaught = false;

// Only where a hang-up would end the program: under nohup it stays ignored.
void catchHangUp() {
    struct sigaction now {};
    if (sigaction(SIGHUP, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = onHangUp;
    sigemptyset(&action.sa_mask);
    g_hangUpCaught = sigaction(SIGHUP, &action, &g_hangUpBefore) == 0;
}

void releaseHangUp() {
    if (g_hangUpCaught) {
        sigaction(SIGHUP, &g_hangUpBefore, nullptr);
        g_hangUpCaught = false;
    }
}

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

const char* SdlApp::keysHelp() {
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

SdlApp::SdlApp(Options options) : showWindow_(options.showWindow), kiosk_(options.kiosk) {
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
    setGraphicsBackend(this);
    wantSession_ = options.session;
    seed_ = options.seed;
    audio_.configure(options.buffer, options.mute);
    volumeStep_ = kVolumeSteps;
    setAudioOutput(&audio_);
    catchHangUp();
}

SdlApp::SdlApp() : SdlApp(Options{}) {}

SdlApp::~SdlApp() {
    UIWindow::setObserver(nullptr);
    recorder_.stop();
    compositor_.reset();
    setAudioOutput(nullptr);
    setGraphicsBackend(nullptr);
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(probe_);
    SDL_DestroyWindow(window_);
    SDL_EnableScreenSaver();
    SDL_Quit();
    releaseHangUp();
}

std::unique_ptr<GLContextImpl> SdlApp::createContext() {
    SDL_GLContext context = SDL_GL_CreateContext(window_);
    if (!context) {
        return nullptr;
    }
    return std::make_unique<SdlContext>(window_, context);
}

void SdlApp::clearCurrent() {
    SDL_GL_MakeCurrent(window_, nullptr);
}

void SdlApp::setIdleTimerDisabled(bool disabled) {
    if (disabled) {
        SDL_DisableScreenSaver();
    } else {
        SDL_EnableScreenSaver();
    }
}

SdlApp::Letterbox SdlApp::letterbox() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    Letterbox box;
    box.scale = std::max(std::min(w / kScreenWidth, h / kScreenHeight), 0.01f);
    box.width = int(std::lround(kScreenWidth * box.scale));
    box.height = int(std::lround(kScreenHeight * box.scale));
    box.x = (w - box.width) / 2;
    box.y = (h - box.height) / 2;
    return box;
}

CGPoint SdlApp::toScreen(float windowX, float windowY) const {
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    const Letterbox box = letterbox();
    const float px = windowX * (ww > 0 ? float(dw) / ww : 1.0f);
    const float py = windowY * (wh > 0 ? float(dh) / wh : 1.0f);
    const float top = float(dh - box.height) / 2;
    return {(px - box.x) / box.scale, (py - top) / box.scale};
}

void SdlApp::send(UITouchPhase phase, int64_t id, CGPoint screen) {
    if (UIWindow* window = UIWindow::keyWindow()) {
        const UIWindow::Finger finger{id, screen};
        window->sendTouches(phase, {&finger, 1});
    }
}

void SdlApp::mouse(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN: {
            if (e.button.which == SDL_TOUCH_MOUSEID) {
                return;
            }
            const CGPoint at = toScreen(float(e.button.x), float(e.button.y));
            if (e.button.button == SDL_BUTTON_LEFT && !leftDown_) {
                leftDown_ = true;
                send(UITouchPhaseBegan, kMouseFinger, at);
            } else if (e.button.button == SDL_BUTTON_RIGHT) {
                auto pin = std::find_if(pinned_.begin(), pinned_.end(), [&](const Pinned& p) {
                    return distance(p.at, at) <= kPinReach;
                });
                if (pin == pinned_.end()) {
                    pinned_.push_back({nextPin_++, at, true});
                    send(UITouchPhaseBegan, pinned_.back().id, at);
                    dragging_ = pinned_.back().id;
                    pressedExisting_ = false;
                } else {
                    dragging_ = pin->id;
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
            const CGPoint at = toScreen(float(e.motion.x), float(e.motion.y));
            if (leftDown_) {
                send(UITouchPhaseMoved, kMouseFinger, at);
            }
            for (Pinned& p : pinned_) {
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
            const CGPoint at = toScreen(float(e.button.x), float(e.button.y));
            if (e.button.button == SDL_BUTTON_LEFT && leftDown_) {
                leftDown_ = false;
                send(UITouchPhaseEnded, kMouseFinger, at);
            } else if (e.button.button == SDL_BUTTON_RIGHT && dragging_) {
                if (pressedExisting_) {
                    auto pin = std::find_if(pinned_.begin(), pinned_.end(),
                                            [&](const Pinned& p) { return p.id == dragging_; });
                    if (pin != pinned_.end()) {
                        send(UITouchPhaseEnded, pin->id, pin->at);
                        pinned_.erase(pin);
                    }
                }
                dragging_ = 0;
            }
            return;
        }
        default:
            return;
    }
}

void SdlApp::touch(const SDL_Event& e) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    const CGPoint at = toScreen(e.tfinger.x * float(w), e.tfinger.y * float(h));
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

void SdlApp::key(const SDL_Event& e, bool& running) {
    const SDL_Keycode k = e.key.keysym.sym;
    const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
    if (k == SDLK_UP || k == SDLK_VOLUMEUP) {
        changeVolume(1);
        return;
    }
    if (k == SDLK_DOWN || k == SDLK_VOLUMEDOWN) {
        changeVolume(-1);
        return;
    }
    if (e.key.repeat) {
        return;
    }
    if (k == SDLK_F11 || (alt && (k == SDLK_RETURN || k == SDLK_KP_ENTER))) {
        setFullScreen(!fullScreen());
        return;
    }
    if (k == SDLK_r) {
        toggleRecording();
        return;
    }
    if (k == SDLK_m || k == SDLK_AUDIOMUTE) {
        toggleMute();
        return;
    }
    if (k == SDLK_p || k == SDLK_SPACE) {
        paused_ = !paused_;
        if (paused_) {
            liftFingers();
        }
        return;
    }
    if (k != SDLK_s && k != SDLK_ESCAPE) {
        return;
    }
    UIWindow* window = UIWindow::keyWindow();
    if (!window) {
        running = running && k != SDLK_ESCAPE;
        return;
    }
    if (window->transition()) {
        return;  // the page the key was meant for is turning: dropped
    }
    if (k == SDLK_ESCAPE && fullScreen() && !kiosk_) {
        setFullScreen(false);
        return;
    }
    if (window->sendKeyEquivalent(k == SDLK_s ? "s" : "escape")) {
        return;
    }
    // Escape quits only from the field, never from a page above it.
    if (k == SDLK_ESCAPE && fieldShown()) {
        running = false;
    }
}

bool SdlApp::fullScreen() const {
    return fullScreen_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void SdlApp::setFullScreen(bool on) {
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

// Paused or away, every finger is cancelled; the pinned ones are kept, to be
// put down again where they were when play resumes.
void SdlApp::liftFingers() {
    if (UIWindow* window = UIWindow::keyWindow()) {
        window->cancelAllTouches();
    }
    for (Pinned& p : pinned_) {
        p.down = false;
    }
    leftDown_ = false;
    dragging_ = 0;
}

// Pins kept through a pause or a lost focus go down again as new fingers at
// the same points, once the field is shown and active.
void SdlApp::putPinsDown() {
    if (!active_ || !fieldShown()) {
        return;
    }
    for (Pinned& p : pinned_) {
        if (!p.down) {
            p.id = nextPin_++;
            p.down = true;
            send(UITouchPhaseBegan, p.id, p.at);
        }
    }
}

// Paused or away, the application resigns; back and running, it is active
// again: the same path as a call coming in and going.
void SdlApp::updateActive(UIApplication& app) {
    const bool active = !paused_ && !away_;
    if (active == active_) {
        return;
    }
    active_ = active;
    session_.activity(active);
    if (active) {
        app.becomeActive();
    } else {
        app.resignActive();
    }
}

void SdlApp::changeVolume(int steps) {
    volumeStep_ = std::clamp(volumeStep_ + steps, 0, kVolumeSteps);
    audio_.setVolume(float(volumeStep_) / kVolumeSteps);
    if (audio_.muted() && !audio_.setMuted(false)) {
        notice("No sound device");
        return;
    }
    char text[sizeof notice_];
    std::snprintf(text, sizeof text, "Volume %d%%", volumeStep_ * 100 / kVolumeSteps);
    notice(text);
}

void SdlApp::toggleMute() {
    if (!audio_.setMuted(!audio_.muted())) {
        notice("No sound device");
    } else if (audio_.muted()) {
        notice("Muted");
    } else {
        char text[sizeof notice_];
        std::snprintf(text, sizeof text, "Volume %d%%", volumeStep_ * 100 / kVolumeSteps);
        notice(text);
    }
}

void SdlApp::toggleRecording() {
    if (recorder_.recording()) {
        notice(recorder_.stop() ? "Recording saved" : "Recording failed");
        return;
    }
    // The window's picture at its pixels, up to four times the field's.
    const Letterbox box = letterbox();
    const bool started =
        compositor_ && recorder_.start(userFolder("XDG_VIDEOS_DIR", "Videos", ""), *compositor_,
                                       box.width, box.height, audio_, now());
    notice(started ? "Recording" : "Cannot record");
}

// The picture just composed, before any overlay, into the recording.
void SdlApp::record(const Letterbox& box) {
    if (recorder_.failed()) {
        recorder_.stop();
        notice("Recording failed");
    } else if (UIWindow* window = UIWindow::keyWindow()) {
        recorder_.record(*window, clock_, {box.x, box.y, box.width, box.height});
    }
}

void SdlApp::notice(const char* text) {
    std::snprintf(notice_, sizeof notice_, "%s", text);
    noticeUntil_ = now() + kNoticeSeconds;
    dirty_ = true;
}

double SdlApp::now() const {
    return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
}

bool SdlApp::hintShown() const {
    // The hint speaks of the field, so it shows only while the field does,
    // not over the settings page or during the flip to it.
    return !launched_ && fieldShown();
}

bool SdlApp::fieldShown() const {
    const UIWindow* window = UIWindow::keyWindow();
    if (!window || window->transition()) {
        return false;
    }
    return std::any_of(window->subviews().begin(), window->subviews().end(),
                       [](const Ref<UIView>& v) { return dynamic_cast<CAEAGLLayer*>(v->layer()); });
}

bool SdlApp::idle() const {
    const UIWindow* window = UIWindow::keyWindow();
    return !active_ && !dirty_ && !(window && window->transition());
}

void SdlApp::draw(Painter& painter) {
    constexpr UIColor kBox{0.1f, 0.1f, 0.14f, 0.72f};
    constexpr UIColor kText{1.0f, 1.0f, 1.0f, 0.95f};
    constexpr UIColor kKeys{0.75f, 0.85f, 1.0f, 0.95f};
    if (fieldShown()) {
        // A pinned finger is held: a ring around it tells it from a building.
        for (const Pinned& p : pinned_) {
            painter.strokeCircle(p.at, kPinRing, 3, {0.0f, 0.0f, 0.0f, 0.5f});
            painter.strokeCircle(p.at, kPinRing, 1.5f, {1.0f, 1.0f, 1.0f, 0.95f});
        }
    }
    if (hintShown()) {
        // The first screen says how to play, until the first launch.
        painter.fillRoundedRect({{70, 18}, {340, 78}}, 10, kBox);
        if (touchSeen_) {
            painter.drawText("Hold two fingers down to aim,", {{70, 24}, {340, 20}}, 14, kText,
                             TextAlignment::Center);
            painter.drawText("then tap with a third to launch", {{70, 44}, {340, 20}}, 14, kText,
                             TextAlignment::Center);
        } else {
            painter.drawText("Right-click two spots to aim,", {{70, 24}, {340, 20}}, 14, kText,
                             TextAlignment::Center);
            painter.drawText("then left-click to launch", {{70, 44}, {340, 20}}, 14, kText,
                             TextAlignment::Center);
        }
        painter.drawText("S settings   P pause   M mute", {{70, 68}, {340, 20}}, 12, kKeys,
                         TextAlignment::Center);
    }
    if (paused_) {
        painter.fillRoundedRect({{130, 136}, {220, 48}}, 10, kBox);
        painter.drawText("Paused", {{130, 138}, {220, 24}}, 18, kText, TextAlignment::Center);
        painter.drawText("P or Space to resume", {{130, 160}, {220, 20}}, 12, kKeys,
                         TextAlignment::Center);
    }
    if (recorder_.recording()) {
        // Shown, never recorded: it is drawn after the picture is read back.
        painter.fillRoundedRect({{8, 8}, {58, 22}}, 6, kBox);
        painter.fillRoundedRect({{14, 13}, {12, 12}}, 6, {0.9f, 0.1f, 0.1f, 1.0f});
        painter.drawText("REC", {{28, 9}, {36, 20}}, 13, kText, TextAlignment::Left);
    }
    if (audio_.muted()) {
        // Stays while muted, in the corner below REC, clear of the hint and
        // the info button; never recorded.
        painter.fillRoundedRect({{8, 290}, {68, 22}}, 6, kBox);
        painter.drawText("Muted", {{8, 291}, {68, 20}}, 13, kText, TextAlignment::Center);
    }
    const double left = noticeUntil_ - now();
    if (left > 0.0) {
        // Fades out over its last third of a second.
        const float fade = float(std::min(left / 0.3, 1.0));
        painter.fillRoundedRect({{170, 262}, {140, 34}}, 8,
                                {kBox.r, kBox.g, kBox.b, kBox.a * fade});
        painter.drawText(notice_, {{170, 262}, {140, 34}}, 16,
                         {kText.r, kText.g, kText.b, kText.a * fade}, TextAlignment::Center);
    }
}

void SdlApp::handle(const SDL_Event& e, UIApplication& app, bool& running) {
    dirty_ = true;
    switch (e.type) {
        case SDL_QUIT:
            running = false;
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST:
                case SDL_WINDOWEVENT_MINIMIZED:
                    // Nothing stays stuck down while the window is away.
                    liftFingers();
                    away_ = true;
                    updateActive(app);
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_RESTORED:
                    away_ = false;
                    updateActive(app);
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    running = false;
                    break;
                default:
                    break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION:
            // Paused, the picture holds still and takes no fingers.
            if (!paused_) {
                mouse(e);
            }
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            if (e.type == SDL_FINGERDOWN && !touchSeen_) {
                touchSeen_ = true;
            }
            if (!paused_) {
                touch(e);
            }
            break;
        case SDL_KEYDOWN:
            key(e, running);
            updateActive(app);
            break;
        default:
            break;
    }
}

void SdlApp::followScale() {
    const int scale = std::clamp(int(std::floor(letterbox().scale)), 1, kMaxLayerScale);
    if (UIWindow* window = UIWindow::keyWindow()) {
        setLayerScale(*window, scale);
        if (const UIWindow::Transition* t = window->transition()) {
            setLayerScale(*t->from, scale);
            setLayerScale(*t->to, scale);
        }
    }
}

void SdlApp::pace() {
    // Where vsync holds the swap to the display, the display paces us; where
    // it does not, refreshes follow a steady 60 Hz clock of absolute times,
    // so they never come faster and never drift.
    if (vsync_) {
        return;
    }
    using Clock = std::chrono::steady_clock;
    static constexpr auto kPeriod = std::chrono::nanoseconds(1'000'000'000 / 60);
    static Clock::time_point next = Clock::now();
    const auto now = Clock::now();
    if (now > next + 2 * kPeriod) {
        next = now;  // fell behind: start again rather than rush
    } else {
        std::this_thread::sleep_until(next);
    }
    next += kPeriod;
}

int SdlApp::run(UIApplication& app) {
    while (step(app)) {
    }
    // Closing the window or a signal (SDL turns SIGINT and SIGTERM into a
    // quit, and a hang-up is made a SIGTERM) finishes the recording.
    recorder_.stop();
    return compositor_ && compositor_->valid() ? 0 : 1;
}

bool SdlApp::step(UIApplication& app) {
    if (!compositor_) {
        // The session is written from the first refresh on: a run that
        // stopped before it leaves no file.
        if (wantSession_ &&
            session_.open(userFolder("XDG_DATA_HOME", ".local/share", "carombox/sessions"),
                          seed_)) {
            UIWindow::setObserver(&session_);
        }
        compositor_ = std::make_unique<Compositor>();
        // The margins of a window that is not 3:2 show where the field ends.
        compositor_->setMarginColor({0.16f, 0.16f, 0.18f, 1.0f});
        start_ = SDL_GetPerformanceCounter();
        lastPull_ = now();
    }
    if (!compositor_->valid()) {
        return false;
    }
    bool running = true;
    SDL_Event e;
    // What the player does from here on comes before the next refresh.
    session_.setFrame(refreshes_ + 1);
    bool woken = false;
    if (idle()) {
        // Nothing moves: sleep until an event, or until a notice is to go.
        const double left = noticeUntil_ - now();
        const int timeout = left > 0.0 ? int(std::ceil(left * 1000.0)) : -1;
        woken = SDL_WaitEventTimeout(&e, timeout) != 0;
        dirty_ = dirty_ || !woken;
    }
    // Without a sound device the toy's sound is pulled here, up to the input
    // about to be handled: what it sounds starts at the next pull, as at a
    // device's next buffer.
    const double pullAt = now();
    audio_.pull(pullAt - lastPull_);
    lastPull_ = pullAt;
    if (woken) {
        handle(e, app, running);
    }
    while (SDL_PollEvent(&e)) {
        handle(e, app, running);
    }
    recorder_.tick(now());
    if (!running) {
        return false;
    }
    // A notice still showing, or one that has just gone, is drawn again.
    if (noticeUntil_ > 0.0 && now() >= noticeUntil_) {
        noticeUntil_ = 0.0;
        dirty_ = true;
    }
    dirty_ = dirty_ || noticeUntil_ > 0.0;
    pace();
    const double ticks = double(SDL_GetPerformanceFrequency());
    // The display's time advances a refresh period a refresh, as the
    // player's does, so a session played again turns the same frames.
    const double t = clock_;
    followScale();
    putPinsDown();
    displayRefresh(t);
    ++refreshes_;
    clock_ += vsync_ ? displayPeriod_ : 1.0 / 60;

    if (!launched_ && audio_.heardSound()) {
        launched_ = true;  // only a launch makes the first sound
    }

    if (UIWindow* window = UIWindow::keyWindow()) {
        const Letterbox box = letterbox();
        compositor_->compose(*window, t, box.x, box.y, box.width, box.height, box.scale);
        record(box);
        compositor_->drawOverlay(*this, box.x, box.y, box.width, box.height, box.scale);
    }
    dirty_ = false;
    compositor_->makeCurrent();
    const uint64_t before = SDL_GetPerformanceCounter();
    SDL_GL_SwapWindow(window_);
    compositor_->restoreCurrent();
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
    return true;
}

}  // namespace platform
