// The desktop backend in a real SDL window on a virtual X display: fingers
// from SDL's event queue, the mouse, keys, focus, and the drawable following
// the window's scale. Events are pushed into SDL's queue, as a touchscreen or
// the window system would, and the main loop is turned one step at a time.
//
// Each test launches the application once; ctest runs every test in a
// process of its own, as the playfield is set up once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>

#include "Classes/CaromboxAppDelegate.h"
#include "platform/backend/sdl/SdlApp.h"
#include "platform/ui/NSRunLoop.h"
#include "renderer.h"
#include "tests/support/Xvfb.h"

namespace {

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        backend_ = std::make_unique<platform::SdlApp>();
        session_ = std::make_unique<platform::ApplicationSession>(backend_.get());
        session_->launch();
        window_ = SDL_GetWindowFromID(1);
        steps(3);
    }
    void TearDown() override {
        session_.reset();
        backend_.reset();
    }

    void steps(int n) {
        for (int i = 0; i < n; ++i) {
            running_ = backend_->step(session_->application()) && running_;
        }
    }
    CaromboxViewController* controller() {
        auto* delegate = dynamic_cast<CaromboxAppDelegate*>(
            dynamic_cast<NSObject*>(session_->application().delegate()));
        return delegate->viewController();
    }
    std::size_t links() const { return NSRunLoop::mainRunLoop()->displayLinkCount(); }

    // Screen points to window pixels: the window is twice the screen's size.
    void finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = x / 480.0f;
        e.tfinger.y = y / 320.0f;
        SDL_PushEvent(&e);
    }
    void button(Uint32 type, Uint8 which, float x, float y, Uint32 mouse = 0) {
        SDL_Event e{};
        e.type = type;
        e.button.which = mouse;
        e.button.button = which;
        e.button.x = int(2 * x);
        e.button.y = int(2 * y);
        SDL_PushEvent(&e);
    }
    void click(Uint8 which, float x, float y) {
        button(SDL_MOUSEBUTTONDOWN, which, x, y);
        button(SDL_MOUSEBUTTONUP, which, x, y);
        steps(1);
    }
    void windowEvent(Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(window_);
        e.window.event = event;
        SDL_PushEvent(&e);
        steps(1);
    }
    void key(SDL_Keycode k) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        SDL_PushEvent(&e);
        steps(1);
    }

    testing_support::Xvfb xvfb_;
    std::unique_ptr<platform::SdlApp> backend_;
    std::unique_ptr<platform::ApplicationSession> session_;
    SDL_Window* window_ = nullptr;
    bool running_ = true;
};

TEST_F(WindowTest, DrawableFollowsTheWindowScale) {
    EXPECT_EQ(g_gfxWdith, 640);
    EXPECT_EQ(g_gfxHeight, 960);
    SDL_SetWindowSize(window_, 480, 320);
    steps(3);
    EXPECT_EQ(g_gfxWdith, 320);
    EXPECT_EQ(g_gfxHeight, 480);
}

TEST_F(WindowTest, EachTouchscreenFingerIsOneTouch) {
    finger(SDL_FINGERDOWN, 5, 150, 160);
    steps(1);
    finger(SDL_FINGERDOWN, 9, 330, 160);
    finger(SDL_FINGERMOTION, 5, 140, 150);
    steps(1);
    ASSERT_EQ(g_numActiveTouches, 2u);
    EXPECT_NEAR(g_touches[0]->position.x, 140, 0.5);
    EXPECT_NEAR(g_touches[0]->position.y, 170, 0.5);
    EXPECT_NEAR(g_touches[1]->position.x, 330, 0.5);

    // The mouse events SDL makes from touches are not fingers of their own.
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 400, 100, SDL_TOUCH_MOUSEID);
    steps(1);
    EXPECT_EQ(g_numActiveTouches, 2u);

    finger(SDL_FINGERUP, 5, 140, 150);
    steps(1);
    EXPECT_EQ(g_numActiveTouches, 1u);
}

TEST_F(WindowTest, RightButtonPinsFingersAndLeftClickLaunches) {
    click(SDL_BUTTON_RIGHT, 150, 160);
    click(SDL_BUTTON_RIGHT, 330, 160);
    EXPECT_EQ(g_numActiveTouches, 2u);

    click(SDL_BUTTON_LEFT, 240, 290);
    EXPECT_TRUE(g_bouncers[0]->active);
    EXPECT_NEAR(g_bouncers[0]->velocity.y, (160.0f - 30.0f) * 0.05f, 1e-3);
    EXPECT_EQ(g_numActiveTouches, 2u);

    // A right-drag moves a pinned finger; a right-click lifts it.
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 330, 160);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 2 * 360;
    move.motion.y = 2 * 100;
    SDL_PushEvent(&move);
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 360, 100);
    steps(1);
    EXPECT_EQ(g_numActiveTouches, 2u);
    EXPECT_NEAR(g_touches[1]->position.x, 360, 0.5);
    click(SDL_BUTTON_RIGHT, 360, 100);
    EXPECT_EQ(g_numActiveTouches, 1u);
}

TEST_F(WindowTest, FocusLostStopsTheLoopAndLiftsEveryFinger) {
    click(SDL_BUTTON_RIGHT, 150, 160);
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 300, 200);
    steps(1);
    EXPECT_EQ(g_numActiveTouches, 2u);

    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_FALSE(controller()->isAnimating());
    EXPECT_EQ(links(), 0u);
    EXPECT_EQ(g_numActiveTouches, 0u);

    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_TRUE(controller()->isAnimating());
    EXPECT_EQ(links(), 1u);
}

// Focus coming back, or a pause ending, under the settings leaves the field
// still; it runs again when the settings close, and only if active.
TEST_F(WindowTest, ActivateUnderTheSettingsKeepsTheFieldStill) {
    key(SDLK_s);
    steps(60);
    ASSERT_NE(controller()->modalViewController(), nullptr);
    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_FALSE(controller()->isAnimating());
    key(SDLK_p);
    key(SDLK_p);
    EXPECT_FALSE(controller()->isAnimating());
    EXPECT_EQ(links(), 0u);

    // Paused, the loop sleeps once nothing moves: step only through the flip.
    key(SDLK_p);
    key(SDLK_ESCAPE);
    for (int i = 0; i < 600 && controller()->modalViewController(); ++i) {
        steps(1);
    }
    EXPECT_EQ(controller()->modalViewController(), nullptr);
    EXPECT_FALSE(controller()->isAnimating());
    key(SDLK_p);
    EXPECT_TRUE(controller()->isAnimating());
    EXPECT_EQ(links(), 1u);
}

// The settings page's background and labels keep their touches: no marker,
// no launch on the hidden field.
TEST_F(WindowTest, TouchesOnTheSettingsPageDoNotReachTheField) {
    key(SDLK_s);
    steps(60);
    ASSERT_NE(controller()->modalViewController(), nullptr);
    click(SDL_BUTTON_RIGHT, 20, 300);
    click(SDL_BUTTON_RIGHT, 240, 140);
    click(SDL_BUTTON_LEFT, 240, 270);  // on the label at the bottom
    finger(SDL_FINGERDOWN, 3, 100, 230);
    steps(1);
    EXPECT_EQ(g_numActiveTouches, 0u);
    EXPECT_FALSE(g_bouncers[0]->active);
}

// The volume stays within its range, a step up unmutes, and the audio
// thread keeps running through every change.
TEST_F(WindowTest, VolumeKeysStepWithinRangeAndMuteToggles) {
    platform::SdlAudio& audio = backend_->audio();
    key(SDLK_UP);
    EXPECT_FLOAT_EQ(audio.volume(), 1.0f);
    for (int i = 0; i < 12; ++i) {
        key(SDLK_DOWN);
    }
    EXPECT_FLOAT_EQ(audio.volume(), 0.0f);
    key(SDLK_m);
    EXPECT_TRUE(audio.muted());
    key(SDLK_VOLUMEUP);
    EXPECT_FALSE(audio.muted());
    EXPECT_FLOAT_EQ(audio.volume(), 0.1f);
    key(SDLK_AUDIOMUTE);
    EXPECT_TRUE(audio.muted());
    EXPECT_TRUE(audio.hasDevice());
}

// Paused, the loop has nothing to draw and sleeps until the next event.
TEST_F(WindowTest, PauseStopsTheLoopAndLetsItSleep) {
    key(SDLK_SPACE);
    EXPECT_TRUE(backend_->paused());
    EXPECT_FALSE(controller()->isAnimating());
    EXPECT_TRUE(backend_->idle());
    key(SDLK_p);
    EXPECT_TRUE(controller()->isAnimating());
    EXPECT_FALSE(backend_->idle());
}

TEST_F(WindowTest, KeysOpenAndCloseTheSettingsAndEscapeQuits) {
    EXPECT_TRUE(backend_->hintShown());
    key(SDLK_s);
    ASSERT_NE(controller()->modalViewController(), nullptr);
    steps(60);  // the flip
    EXPECT_FALSE(controller()->isAnimating());
    // The hint is about the field: it stays off the settings page.
    EXPECT_FALSE(backend_->hintShown());

    key(SDLK_ESCAPE);
    steps(60);
    EXPECT_EQ(controller()->modalViewController(), nullptr);
    EXPECT_TRUE(controller()->isAnimating());
    EXPECT_TRUE(backend_->hintShown());
    EXPECT_TRUE(running_);

    key(SDLK_ESCAPE);
    EXPECT_FALSE(running_);
}

// A key that comes while the page turns is dropped: Escape during either
// flip neither quits nor turns the page back; once the field shows, it quits.
TEST_F(WindowTest, EscapeDuringAFlipIsDroppedAndQuitsOnlyFromTheField) {
    // `turn` starts the flip; Escape and S while the page turns are dropped.
    const auto keysDuringTheFlip = [&](SDL_Keycode turn) {
        key(turn);
        steps(10);
        ASSERT_NE(UIWindow::keyWindow()->transition(), nullptr);
        key(SDLK_ESCAPE);
        key(SDLK_s);
        EXPECT_TRUE(running_);
        steps(60);
    };
    ASSERT_NO_FATAL_FAILURE(keysDuringTheFlip(SDLK_s));
    ASSERT_NE(controller()->modalViewController(), nullptr);
    EXPECT_EQ(UIWindow::keyWindow()->transition(), nullptr);

    ASSERT_NO_FATAL_FAILURE(keysDuringTheFlip(SDLK_ESCAPE));
    EXPECT_EQ(controller()->modalViewController(), nullptr);
    EXPECT_TRUE(running_);

    key(SDLK_ESCAPE);
    EXPECT_FALSE(running_);
}

// In full screen Escape first leaves it, with the settings open or not.
TEST_F(WindowTest, EscapeLeavesFullScreenBeforeItQuits) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_Rect screen{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0);
    key(SDLK_F11);
    int fw = 0, fh = 0;
    SDL_GetWindowSize(window_, &fw, &fh);
    EXPECT_EQ(fw, screen.w);
    EXPECT_EQ(fh, screen.h);

    key(SDLK_ESCAPE);
    EXPECT_TRUE(running_);
    int bw = 0, bh = 0;
    SDL_GetWindowSize(window_, &bw, &bh);
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);

    key(SDLK_F11);
    key(SDLK_s);
    steps(60);
    key(SDLK_ESCAPE);
    EXPECT_TRUE(running_);
    EXPECT_NE(controller()->modalViewController(), nullptr);
    key(SDLK_ESCAPE);  // closes the settings
    steps(60);
    EXPECT_EQ(controller()->modalViewController(), nullptr);
    EXPECT_TRUE(running_);
    key(SDLK_ESCAPE);
    EXPECT_FALSE(running_);
}

// Pinned fingers are lifted by a pause or a lost focus and put down again,
// as new fingers at the same points, when play resumes: the aim is kept.
enum class Away { Pause, Focus };

struct AwayCase {
    const char* name;
    Away away;
    friend void PrintTo(const AwayCase& c, std::ostream* os) { *os << c.name; }
};

class PinsThroughAway : public WindowTest, public ::testing::WithParamInterface<AwayCase> {};

TEST_P(PinsThroughAway, AreKeptAndAimTheNextLaunchAtTheSameTarget) {
    click(SDL_BUTTON_RIGHT, 150, 160);
    click(SDL_BUTTON_RIGHT, 330, 100);
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 300, 200);  // the building finger
    steps(1);
    ASSERT_EQ(g_numActiveTouches, 3u);

    if (GetParam().away == Away::Pause) {
        key(SDLK_p);
    } else {
        windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    }
    EXPECT_EQ(g_numActiveTouches, 0u);
    if (GetParam().away == Away::Pause) {
        key(SDLK_p);
    } else {
        windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    }
    steps(1);
    // The pins are down again; the building finger is not.
    ASSERT_EQ(g_numActiveTouches, 2u);
    EXPECT_NEAR(g_touches[0]->position.x, 150, 0.5);
    EXPECT_NEAR(g_touches[0]->position.y, 160, 0.5);
    EXPECT_NEAR(g_touches[1]->position.x, 330, 0.5);
    EXPECT_NEAR(g_touches[1]->position.y, 220, 0.5);

    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 300, 200);
    steps(1);
    EXPECT_FALSE(g_bouncers[0]->active);  // the cancelled finger launched nothing
    click(SDL_BUTTON_LEFT, 240, 290);
    ASSERT_TRUE(g_bouncers[0]->active);
    // Toward the middle of the two pins, (240, 190) in field points.
    EXPECT_NEAR(g_bouncers[0]->velocity.x, (240.0f - 240.0f) * 0.05f, 1e-3);
    EXPECT_NEAR(g_bouncers[0]->velocity.y, (190.0f - 30.0f) * 0.05f, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Ways, PinsThroughAway,
                         ::testing::Values(AwayCase{"Pause", Away::Pause},
                                           AwayCase{"FocusLost", Away::Focus}),
                         [](const auto& info) { return std::string(info.param.name); });

// The settings closed by the window while a slider is held with the mouse,
// then the mouse moved and released: nothing reports to the released
// settings, and the loop draws again.
enum class WindowClose { KeyS, FocusLostThenKeyS, CloseButton };

struct WindowCloseCase {
    const char* name;
    WindowClose close;
    friend void PrintTo(const WindowCloseCase& c, std::ostream* os) { *os << c.name; }
};

class HeldSliderInWindow : public WindowTest,
                           public ::testing::WithParamInterface<WindowCloseCase> {
  protected:
    //! Steps the loop until `done` holds, at most `limit` steps.
    template <typename F>
    bool stepUntil(F done, int limit = 600) {
        for (int i = 0; i < limit && !done(); ++i) {
            steps(1);
        }
        return done();
    }
    bool settingsShown() {
        UIViewController* s = controller()->modalViewController();
        return s && s->view()->window() && !UIWindow::keyWindow()->transition();
    }
    void motion(float x, float y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = int(2 * x);
        e.motion.y = int(2 * y);
        SDL_PushEvent(&e);
        steps(1);
    }
};

TEST_P(HeldSliderInWindow, ReportsToNoOneOnceTheSettingsClose) {
    key(SDLK_s);
    ASSERT_TRUE(stepUntil([&] { return settingsShown(); }));
    Weak<UIViewController> settings(controller()->modalViewController());

    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 300, 191);  // the building-size slider
    motion(320, 191);
    ASSERT_GT(buildingScale, 1.0f);

    switch (GetParam().close) {
        case WindowClose::KeyS:
            key(SDLK_s);
            break;
        case WindowClose::FocusLostThenKeyS:
            windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
            windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
            key(SDLK_s);
            break;
        case WindowClose::CloseButton:
            windowEvent(SDL_WINDOWEVENT_CLOSE);
            EXPECT_FALSE(running_);
            session_.reset();  // the program ends with the button held
            EXPECT_EQ(settings.get(), nullptr);
            return;
    }
    ASSERT_TRUE(stepUntil([&] { return settings.get() == nullptr; }));
    const float scale = buildingScale;
    motion(420, 191);
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 100, 191);
    steps(2);
    EXPECT_EQ(buildingScale, scale);
    EXPECT_EQ(NSRunLoop::mainRunLoop()->currentMode(), NSDefaultRunLoopMode);
    EXPECT_TRUE(controller()->isAnimating());
    EXPECT_EQ(links(), 1u);
    EXPECT_TRUE(running_);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HeldSliderInWindow,
    ::testing::Values(WindowCloseCase{"KeyS", WindowClose::KeyS},
                      WindowCloseCase{"FocusLostThenKeyS", WindowClose::FocusLostThenKeyS},
                      WindowCloseCase{"CloseButton", WindowClose::CloseButton}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
