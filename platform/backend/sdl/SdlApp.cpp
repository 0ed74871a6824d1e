#include "platform/backend/sdl/SdlApp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <signal.h>

#include "platform/backend/sdl/UserFiles.h"
#include "platform/gl/CAEAGLLayer.h"
#include "platform/gl/FramebufferObject.h"
#include "platform/ui/UIApplication.h"

namespace platform {
namespace {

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

// The field is on screen: no page above it, none turning.
bool fieldShown() {
    const UIWindow* window = UIWindow::keyWindow();
    if (!window || window->transition()) {
        return false;
    }
    return std::any_of(window->subviews().begin(), window->subviews().end(),
                       [](const Ref<UIView>& v) { return dynamic_cast<CAEAGLLayer*>(v->layer()); });
}

}  // namespace

const char* SdlApp::keysHelp() {
    return SdlInput::help();
}

SdlApp::SdlApp(Options options) : display_({.show = options.showWindow, .kiosk = options.kiosk}) {
    backend::installGraphics(&display_);
    if (options.session) {
        sessionSeed_ = options.seed.value_or(0);
    }
    if (options.seed) {
        backend::seedToy(*options.seed);
    }
    audio_.configure(options.buffer, options.mute);
    backend::installAudioOutput(&audio_);
    catchHangUp();
}

SdlApp::SdlApp() : SdlApp(Options{}) {}

SdlApp::~SdlApp() {
    backend::observeWindows(nullptr);
    recorder_.stop();
    compositor_.reset();
    backend::installAudioOutput(nullptr);
    backend::installGraphics(nullptr);
    releaseHangUp();
}

void SdlApp::setIdleTimerDisabled(bool disabled) {
    display_.keepAwake(disabled);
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
        begin();
    }
    if (!compositor_->valid()) {
        return false;
    }
    // What the player does from here on comes before the next refresh.
    session_.setFrame(refreshes_ + 1);
    const bool running = takeEvents(app);
    recorder_.tick(now());
    if (!running) {
        return false;
    }
    const double t = refresh();
    compose(t);
    display_.present(*compositor_);
    return true;
}

// The first turn: the session is written from here on (a run that stopped
// before it leaves no file), the compositor is made and the clocks start.
void SdlApp::begin() {
    if (sessionSeed_ &&
        session_.open(userFolder("XDG_DATA_HOME", ".local/share", "carombox/sessions"),
                      *sessionSeed_)) {
        backend::observeWindows(&session_);
    }
    compositor_ = std::make_unique<Compositor>();
    // The margins of a window that is not 3:2 show where the field ends.
    compositor_->setMarginColor({0.16f, 0.16f, 0.18f, 1.0f});
    display_.startClock();
    lastPull_ = now();
}

// Every event waiting, after sleeping for the first while nothing moves.
// False once the application is to end.
bool SdlApp::takeEvents(UIApplication& app) {
    bool running = true;
    SDL_Event e;
    bool woken = false;
    if (idle()) {
        // Nothing moves: sleep until an event, or until a notice is to go.
        const double left = overlay_.noticeLeft(now());
        const int timeout = left > 0.0 ? int(std::ceil(left * 1000.0)) : -1;
        woken = SDL_WaitEventTimeout(&e, timeout) != 0;
        dirty_ = dirty_ || !woken;
    }
    pullSound();
    if (woken) {
        handle(e, app, running);
    }
    while (SDL_PollEvent(&e)) {
        handle(e, app, running);
    }
    return running;
}

// Without a sound device the toy's sound is pulled here, up to the input
// about to be handled: what it sounds starts at the next pull, as at a
// device's next buffer.
void SdlApp::pullSound() {
    const double at = now();
    audio_.pull(at - lastPull_);
    lastPull_ = at;
}

// One display refresh at the display's pace; returns its time.
double SdlApp::refresh() {
    // A notice still showing, or one that has just gone, is drawn again.
    if (overlay_.changing(now())) {
        dirty_ = true;
    }
    display_.pace();
    // The display's time advances a refresh period a refresh, as the
    // player's does, so a session played again turns the same frames.
    const double t = clock_;
    display_.followScale();
    if (active_ && fieldShown()) {
        input_.putPinsDown();
    }
    displayRefresh(t);
    ++refreshes_;
    backend::endToyFrame(int(refreshes_));
    clock_ += display_.period();
    return t;
}

// The window's picture at time t, the recording's frame taken from it before
// the overlay is drawn over it.
void SdlApp::compose(double t) {
    if (UIWindow* window = UIWindow::keyWindow()) {
        const Letterbox box = letterbox();
        compositor_->compose(*window, t, box.x, box.y, box.width, box.height, box.scale);
        record(box);
        overlay_.show({.field = fieldShown(),
                       .paused = paused_,
                       .recording = recorder_.recording(),
                       .muted = audio_.muted(),
                       .pins = input_.pins(),
                       .now = now()});
        compositor_->drawOverlay(overlay_, box.x, box.y, box.width, box.height, box.scale);
    }
    dirty_ = false;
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
                    input_.liftFingers();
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
                input_.mouse(e, display_.screenMap());
            }
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            if (e.type == SDL_FINGERDOWN) {
                overlay_.sawTouch();
            }
            if (!paused_) {
                input_.touch(e, display_.screenMap());
            }
            break;
        case SDL_KEYDOWN:
            obey(SdlInput::command(e.key), running);
            updateActive(app);
            break;
        default:
            break;
    }
}

void SdlApp::obey(SdlInput::Command command, bool& running) {
    using Command = SdlInput::Command;
    switch (command) {
        case Command::VolumeUp:
            changeVolume(1);
            break;
        case Command::VolumeDown:
            changeVolume(-1);
            break;
        case Command::FullScreen:
            display_.setFullScreen(!display_.fullScreen());
            break;
        case Command::Record:
            toggleRecording();
            break;
        case Command::Mute:
            toggleMute();
            break;
        case Command::Pause:
            paused_ = !paused_;
            if (paused_) {
                input_.liftFingers();
            }
            break;
        case Command::Settings:
        case Command::Back:
            pressKey(command == Command::Back, running);
            break;
        case Command::None:
            break;
    }
}

// S and Escape press the window's buttons that answer them. Escape leaves
// full screen first, and quits only from the field, never from a page above.
void SdlApp::pressKey(bool escape, bool& running) {
    UIWindow* window = UIWindow::keyWindow();
    if (!window) {
        running = running && !escape;
        return;
    }
    if (window->transition()) {
        return;  // the page the key was meant for is turning: dropped
    }
    if (escape && display_.fullScreen() && !display_.kiosk()) {
        display_.setFullScreen(false);
        return;
    }
    if (window->sendKeyEquivalent(escape ? "escape" : "s")) {
        return;
    }
    if (escape && fieldShown()) {
        running = false;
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
    char text[32];
    std::snprintf(text, sizeof text, "Volume %d%%", volumeStep_ * 100 / kVolumeSteps);
    notice(text);
}

void SdlApp::toggleMute() {
    if (!audio_.setMuted(!audio_.muted())) {
        notice("No sound device");
    } else if (audio_.muted()) {
        notice("Muted");
    } else {
        char text[32];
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
    overlay_.notice(text, now());
    dirty_ = true;
}

double SdlApp::now() const {
    return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
}

bool SdlApp::hintShown() const {
    return overlay_.hintShown(fieldShown());
}

bool SdlApp::idle() const {
    const UIWindow* window = UIWindow::keyWindow();
    return !active_ && !dirty_ && !(window && window->transition());
}

}  // namespace platform
