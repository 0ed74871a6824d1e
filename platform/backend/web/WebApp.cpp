/*
 * Runs the toy on a browser page. The constructor makes the canvas's GL context, registers this
 * object for graphics, sound and toy events, and hooks the page's input; run() then makes the
 * compositor and gives step() to the browser, which follows the canvas size, refreshes the toy as
 * often as is due and draws the picture. Input handlers run between frames: they turn mouse and
 * touch points into fingers for the key window, and set flags that updateActive() folds into
 * active_, which gates both the toy and its input. The toy and the compositor share one GL state,
 * kept apart by switchTo().
 */
#include "platform/backend/web/WebApp.h"

#include <EGL/egl.h>
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/gl/CAEAGLLayer.h"
#include "platform/gl/FramebufferObject.h"
#include "platform/ui/UIApplication.h"

namespace platform {
namespace {

constexpr const char* kCanvas = "#canvas";
// Finger ids share one number space: the mouse is 1, pins count up from 1000, and a touch's
// identifier is added to 1,000,000. 0 is left free to mean that no pin is being dragged.
constexpr int64_t kMouseFinger = 1;
constexpr int64_t kTouchFingerBase = 1'000'000;
// Both distances are in the field's points, as toScreen() gives them, not in pixels: at a
// letterbox scale of 2, a reach of 18 covers 36 canvas pixels.
constexpr float kPinReach = 18.0f;
constexpr float kClickSlop = 4.0f;
constexpr int kMaxLayerScale = 4;

// A context of the toy's or the compositor's: both are the canvas's one
// context, told apart only by what making them current resets.
class WebContext final : public GLContextImpl {
  public:
    WebContext(WebApp& app, bool toy) : app_(app), toy_(toy) {}
    bool makeCurrent() override {
        // The one real context stays current from the constructor on, so there is only state to
        // reset. This object's address serves as its identity and is merely compared.
        app_.switchTo(this, toy_);
        return true;
    }

  private:
    WebApp& app_;
    bool toy_;
};

float distance(CGPoint a, CGPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Walks the whole tree under the view. It runs on each active frame, so a layer already at the
// scale is left alone and asks for no new layout.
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

void stepThunk(void* self) {
    static_cast<WebApp*>(self)->step();
}

// What the page shows, for its tests and benchmarks: frames drawn, whether
// the hint shows, how many buildings fly.
EM_JS(void, web_page_state, (unsigned frames, bool hint, int flying), {
    Module.caromboxFrames = frames;
    Module.caromboxHint = !!hint;
    Module.caromboxFlying = flying;
});

double nowSeconds() {
    return emscripten_get_now() / 1000.0;
}

}  // namespace

WebApp::WebApp() {
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        throw std::runtime_error("no EGL display for the canvas");
    }
    // No alpha and no multisampling: the page shows the picture as drawn.
    const EGLint configAttribs[] = {EGL_RED_SIZE,   8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE,    8,
                                    EGL_ALPHA_SIZE, 0, EGL_DEPTH_SIZE, 0, EGL_STENCIL_SIZE, 0,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count == 0) {
        throw std::runtime_error("no EGL configuration for the canvas");
    }
    EGLSurface surface = eglCreateWindowSurface(display, config, 0, nullptr);
    // WebGL 2: WebGL 1 has no RGBA8 renderbuffer for the toy's drawable.
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    // A failed surface or context is caught here, before eglMakeCurrent() is tried with it.
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, surface, surface, context)) {
        throw std::runtime_error("this browser gives no WebGL 2 context");
    }
    display_ = display;
    surface_ = surface;
    context_ = context;
    // The global registrations wait until the GL checks above have passed: a constructor that
    // throws gets no destructor call, which is where they are undone.
    setGraphicsBackend(this);
    setAudioOutput(&audio_);
    setWebAudio(&audio_);
    seed_ = session_.begin(audio_);
    backend::listenToToy(this);

    emscripten_set_touchstart_callback(kCanvas, this, true, onTouch);
    emscripten_set_touchmove_callback(kCanvas, this, true, onTouch);
    emscripten_set_touchend_callback(kCanvas, this, true, onTouch);
    emscripten_set_touchcancel_callback(kCanvas, this, true, onTouch);
    emscripten_set_mousedown_callback(kCanvas, this, true, onMouse);
    // Moves and releases are heard on the window, presses on the canvas alone: a drag that leaves
    // the canvas is still followed, and its release still ends the finger.
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, onMouse);
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, onMouse);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, onKey);
    emscripten_set_visibilitychange_callback(this, true, onVisibility);
}

WebApp::~WebApp() {
    backend::stopListeningToToy(this);
    // The compositor goes while this is still the graphics backend. The audio pointers are cleared
    // in the body because audio_ itself is destroyed after it.
    compositor_.reset();
    setWebAudio(nullptr);
    setAudioOutput(nullptr);
    setGraphicsBackend(nullptr);
}

std::unique_ptr<GLContextImpl> WebApp::createContext() {
    // Every context is the toy's but the one asked for while run() makes its
    // compositor (the toy's view makes its own at launch, before run()).
    return std::make_unique<WebContext>(*this, !makingCompositor_);
}

void WebApp::clearCurrent() {
    // With no context remembered, the next switchTo() does its full reset, whichever context asks.
    current_ = nullptr;
}

void WebApp::switchTo(const void* context, bool toy) {
    // Asking again for the current context must change nothing, or the state its owner has set up
    // since would be lost.
    if (context == current_) {
        return;
    }
    current_ = context;
    if (!toy) {
        // The compositor draws on the canvas itself.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    // What the toy's own context would still hold: GL's defaults where the
    // compositor's painter changed them. The toy sets the rest each frame.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // The matrix mode ends at GL's default, so matrix calls that follow do not land on the texture
    // matrix.
    glMatrixMode(GL_MODELVIEW);
}

WebApp::Letterbox WebApp::letterbox() const {
    return fitField(width_, height_);
}

CGPoint WebApp::toScreen(double cssX, double cssY) const {
    const Letterbox box = letterbox();
    // Page units become canvas pixels, then field points: on a canvas 1000 pixels wide shown at
    // 500, x 100 is pixel 200; with a margin of 20 and a scale of 2 that is point 90.
    const double px = cssX * width_ / cssWidth_;
    const double py = cssY * height_ / cssHeight_;
    // The spare height is split evenly above and below, and an odd one keeps its half: 701 less
    // 600 gives 50.5.
    const double top = double(height_ - box.height) / 2;
    return {float((px - box.x) / box.scale), float((py - top) / box.scale)};
}

// The canvas follows the page's size at the screen's pixels.
void WebApp::followSize() {
    double w = 0.0, h = 0.0;
    emscripten_get_element_css_size(kCanvas, &w, &h);
    // A canvas with no measurable size keeps the last one. Before the first good measurement
    // width_ is 0, and step() draws nothing.
    if (w < 1.0 || h < 1.0) {
        return;
    }
    const double ratio = emscripten_get_device_pixel_ratio();
    const int pw = int(std::lround(w * ratio)), ph = int(std::lround(h * ratio));
    cssWidth_ = w;
    cssHeight_ = h;
    // Setting a canvas's size clears it, even to the same numbers, so it is done only on a change.
    if (pw != width_ || ph != height_) {
        emscripten_set_canvas_element_size(kCanvas, pw, ph);
        width_ = pw;
        height_ = ph;
    }
    // A square page counts as landscape.
    const bool portrait = h > w;
    if (portrait != portrait_) {
        portrait_ = portrait;
        if (portrait) {
            liftFingers();
        }
        updateActive();
    }
}

// The toy draws at a whole number of pixels a point, at least the screen's,
// so the field is never shown enlarged from fewer pixels.
void WebApp::followScale() {
    // The 0.01 keeps a hair's excess from costing a whole step: 2.005 gives 2, while 2.3 gives 3.
    // Above 4 the clamp holds it at 4.
    const int scale = std::clamp(int(std::ceil(letterbox().scale - 0.01f)), 1, kMaxLayerScale);
    if (UIWindow* window = UIWindow::keyWindow()) {
        setLayerScale(*window, scale);
        // During a transition the two views it holds are scaled as well; meeting one twice does no
        // harm, since the second visit finds nothing to change.
        if (const UIWindow::Transition* t = window->transition()) {
            setLayerScale(*t->from, scale);
            setLayerScale(*t->to, scale);
        }
    }
}

void WebApp::send(UITouchPhase phase, int64_t id, CGPoint screen) {
    // Without a key window the touch is dropped.
    if (UIWindow* window = UIWindow::keyWindow()) {
        const UIWindow::Finger finger{id, screen};
        window->sendTouches(phase, {&finger, 1});
    }
}

EM_BOOL WebApp::onTouch(int type, const EmscriptenTouchEvent* e, void* data) {
    auto& self = *static_cast<WebApp*>(data);
    self.overlay_.sawTouch();
    // Touches that are dropped still return true, so the browser makes no mouse events from them
    // either.
    if (self.paused_ || !self.active_ || self.session_.replaying()) {
        return true;
    }
    const UITouchPhase phase = type == EMSCRIPTEN_EVENT_TOUCHSTART  ? UITouchPhaseBegan
                               : type == EMSCRIPTEN_EVENT_TOUCHMOVE ? UITouchPhaseMoved
                               : type == EMSCRIPTEN_EVENT_TOUCHEND  ? UITouchPhaseEnded
                                                                    : UITouchPhaseCancelled;
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        // The list also holds fingers that this event is not about. Without the test, lifting one
        // finger would end the others too.
        if (t.isChanged) {
            self.send(phase, kTouchFingerBase + t.identifier,
                      self.toScreen(double(t.targetX), double(t.targetY)));
        }
    }
    return true;  // no mouse events made from the touch
}

EM_BOOL WebApp::onMouse(int type, const EmscriptenMouseEvent* e, void* data) {
    auto& self = *static_cast<WebApp*>(data);
    if (self.paused_ || !self.active_ || self.session_.replaying()) {
        return false;
    }
    const CGPoint at = self.toScreen(double(e->targetX), double(e->targetY));
    switch (type) {
        case EMSCRIPTEN_EVENT_MOUSEDOWN:
            if (e->button == 0 && !self.leftDown_) {
                self.leftDown_ = true;
                self.send(UITouchPhaseBegan, kMouseFinger, at);
            } else if (e->button == 2) {
                // The first pin within reach, in the order they were pinned, is taken, even if a
                // later one is nearer.
                auto pin =
                    std::find_if(self.pinned_.begin(), self.pinned_.end(),
                                 [&](const Pinned& p) { return distance(p.at, at) <= kPinReach; });
                if (pin == self.pinned_.end()) {
                    // A new pin goes down at once and is also the one being dragged, so the same
                    // press can move it. With pressedExisting_ false, the release leaves it down.
                    self.pinned_.push_back({self.nextPin_++, at, true});
                    self.send(UITouchPhaseBegan, self.pinned_.back().id, at);
                    self.dragging_ = self.pinned_.back().id;
                    self.pressedExisting_ = false;
                } else {
                    self.dragging_ = pin->id;
                    self.pressedExisting_ = true;
                }
                self.pressAt_ = at;
            }
            return true;
        case EMSCRIPTEN_EVENT_MOUSEMOVE:
            if (self.leftDown_) {
                self.send(UITouchPhaseMoved, kMouseFinger, at);
            }
            for (Pinned& p : self.pinned_) {
                // The slop is measured from the press, not from the pin. Press at x 110 on a pin
                // at 100: at 113 nothing moves, at 115 the pin jumps to the pointer, and the
                // cleared pressedExisting_ keeps the release from lifting it. With dragging_ at 0
                // no pin matches, as their ids start at 1000.
                if (p.id == self.dragging_ && distance(at, self.pressAt_) > kClickSlop) {
                    p.at = at;
                    self.send(UITouchPhaseMoved, p.id, at);
                    self.pressedExisting_ = false;
                }
            }
            return false;
        case EMSCRIPTEN_EVENT_MOUSEUP:
            if (e->button == 0 && self.leftDown_) {
                self.leftDown_ = false;
                self.send(UITouchPhaseEnded, kMouseFinger, at);
            } else if (e->button == 2 && self.dragging_) {
                // Still set only if the press found a pin and did not drag it: a plain
                // right-click, which lifts the pin where it stands and not at the pointer.
                if (self.pressedExisting_) {
                    auto pin =
                        std::find_if(self.pinned_.begin(), self.pinned_.end(),
                                     [&](const Pinned& p) { return p.id == self.dragging_; });
                    if (pin != self.pinned_.end()) {
                        self.send(UITouchPhaseEnded, pin->id, pin->at);
                        self.pinned_.erase(pin);
                    }
                }
                self.dragging_ = 0;
            }
            return false;
        default:
            return false;
    }
}

EM_BOOL WebApp::onKey(int, const EmscriptenKeyboardEvent* e, void* data) {
    auto& self = *static_cast<WebApp*>(data);
    const auto is = [&](const char* key) { return std::strcmp(e->key, key) == 0; };
    if (e->ctrlKey || e->metaKey || e->altKey) {
        return false;  // the browser's own shortcuts
    }
    // The volume keys come before the repeat test, so holding one goes on stepping; the keys below
    // act once a press.
    if (is("ArrowUp") || is("AudioVolumeUp")) {
        self.changeVolume(1);
        return true;
    }
    if (is("ArrowDown") || is("AudioVolumeDown")) {
        self.changeVolume(-1);
        return true;
    }
    if (e->repeat) {
        return false;
    }
    if (is("m") || is("M") || is("AudioVolumeMute")) {
        self.toggleMute();
        return true;
    }
    if (is("p") || is("P") || is(" ")) {
        self.paused_ = !self.paused_;
        if (self.paused_) {
            self.liftFingers();
        }
        self.updateActive();
        return true;
    }
    const bool settings = is("s") || is("S");
    if (!settings && !is("Escape")) {
        return false;
    }
    UIWindow* window = UIWindow::keyWindow();
    if (!window || window->transition() || self.session_.replaying()) {
        return true;  // the page the key was meant for is turning, or not ours: dropped
    }
    // A page cannot be quit: Escape closes the settings, and the browser
    // itself leaves full screen with it.
    window->sendKeyEquivalent(settings ? "s" : "escape");
    // S is kept from the browser, Escape is passed on to it.
    return settings;
}

EM_BOOL WebApp::onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* data) {
    auto& self = *static_cast<WebApp*>(data);
    self.hidden_ = e->hidden != 0;
    if (self.hidden_) {
        // Fingers are lifted before updateActive(), so the window has its cancellations before the
        // app is told that it resigns.
        self.liftFingers();
    }
    self.updateActive();
    return false;
}

void WebApp::liftFingers() {
    // A link's performance keeps its fingers: it only holds still.
    if (UIWindow* window = UIWindow::keyWindow(); window && !session_.replaying()) {
        window->cancelAllTouches();
    }
    // Pins keep their points and are only marked as up; putPinsDown() brings them back.
    for (Pinned& p : pinned_) {
        p.down = false;
    }
    // With these cleared, the moves and the release that still come from a held button do nothing.
    leftDown_ = false;
    dragging_ = 0;
}

void WebApp::putPinsDown() {
    // Pins wait until the toy is active and its field shows with no transition under way. step()
    // asks on each active frame, so they go down on the first that allows it.
    if (!active_ || !fieldShown()) {
        return;
    }
    for (Pinned& p : pinned_) {
        if (!p.down) {
            // The old finger was cancelled, so the pin returns under a fresh id. No drag can lose
            // it by that, as liftFingers() has cleared dragging_.
            p.id = nextPin_++;
            p.down = true;
            send(UITouchPhaseBegan, p.id, p.at);
        }
    }
}

void WebApp::updateActive() {
    const bool active = !paused_ && !hidden_ && !portrait_;
    // Before run() there is no app to tell. active_ then stays as it was, so a later call still
    // sees the difference.
    if (active == active_ || !app_) {
        return;
    }
    active_ = active;
    // During a replay active_ alone changes, which stops the refreshes in step(); neither the
    // session nor the app is told.
    if (session_.replaying()) {
        return;
    }
    session_.activity(active);
    if (active) {
        app_->becomeActive();
    } else {
        app_->resignActive();
    }
}

void WebApp::changeVolume(int steps) {
    // Steps run from 0 to 10: step 7 sets a volume of 0.7 and shows 70%. Either direction also
    // ends a mute, even at the end of the range.
    volumeStep_ = std::clamp(volumeStep_ + steps, 0, kVolumeSteps);
    audio_.setVolume(float(volumeStep_) / kVolumeSteps);
    audio_.setMuted(false);
    char text[32];
    std::snprintf(text, sizeof text, "Volume %d%%", volumeStep_ * 100 / kVolumeSteps);
    notice(text);
}

void WebApp::toggleMute() {
    // Muting leaves volumeStep_ alone, so the volume named on unmuting is the one from before.
    audio_.setMuted(!audio_.muted());
    if (audio_.muted()) {
        notice("Muted");
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "Volume %d%%", volumeStep_ * 100 / kVolumeSteps);
    notice(text);
}

void WebApp::notice(const char* text) {
    overlay_.notice(text, nowSeconds());
}

bool WebApp::fieldShown() const {
    const UIWindow* window = UIWindow::keyWindow();
    if (!window || window->transition()) {
        return false;
    }
    // The field is known by its GL layer, looked for only among the window's direct subviews. The
    // cast gives null for other layers, which counts as false.
    return std::any_of(window->subviews().begin(), window->subviews().end(),
                       [](const Ref<UIView>& v) { return dynamic_cast<CAEAGLLayer*>(v->layer()); });
}

void WebApp::toyEvent(const ToyEvent& event) {
    if (event.kind == ToyEvent::Kind::Launch) {
        ++flying_;
    } else if (event.kind == ToyEvent::Kind::Retire) {
        --flying_;
    }
}

int WebApp::run(UIApplication& app) {
    app_ = &app;
    // The flag is up just while the compositor is built, so createContext() marks that context as
    // not the toy's.
    makingCompositor_ = true;
    compositor_ = std::make_unique<Compositor>();
    makingCompositor_ = false;
    if (!compositor_->valid()) {
        return 1;
    }
    compositor_->setMarginColor({0.16f, 0.16f, 0.18f, 1.0f});
    // The browser calls step() at each animation frame from here on; this
    // call does not return (the page's runtime stays alive).
    emscripten_set_main_loop_arg(stepThunk, this, 0, 1);
    return 0;
}

void WebApp::step() {
    // The size comes first, since a turn to portrait found here can clear active_ for this same
    // frame.
    followSize();
    if (!app_ || width_ == 0) {
        return;
    }
    // Paused, hidden or held upright, the picture holds still.
    if (active_) {
        followScale();
        putPinsDown();
        // None or several refreshes may be due at one animation frame; the picture is still
        // composed once, after them.
        for (int due = session_.framesDue(nowSeconds()); due > 0; --due) {
            session_.refresh(*app_);
        }
        // The compositor's time is taken only while active, so it stands still in a pause.
        clock_ = session_.time();
    }
    // A performance from a link plays without the hint over it.
    const bool field = fieldShown() && !session_.replaying();
    // The overlay gets the page's running time instead of clock_, which does not advance while
    // paused.
    overlay_.show({.field = field,
                   .paused = paused_,
                   .muted = audio_.muted(),
                   .pins = pinned_,
                   .now = nowSeconds()});
    if (UIWindow* window = UIWindow::keyWindow()) {
        const Letterbox box = letterbox();
        compositor_->compose(*window, clock_, box.x, box.y, box.width, box.height, box.scale,
                             &overlay_);
    }
    ++frames_;
    web_page_state(frames_, overlay_.hintShown(field), flying_);
}

}  // namespace platform
