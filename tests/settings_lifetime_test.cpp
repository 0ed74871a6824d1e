// The settings closed while one of their sliders is held, through the real
// application on the headless backend: hold the building-size slider, close
// the settings in each way a user can (the Done button with another finger,
// the S key, after the application resigned and came back, after focus was
// lost, or the application ending), then move and lift the held finger.
// The slider reports to no released controller, the settings change nothing
// once closed, and the main loop runs again once the finger lifts.
//
// Each test launches the application once; ctest runs every test in a
// process of its own, as the playfield is set up once per process.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "Classes/CaromboxAppDelegate.h"
#include "Classes/CaromboxViewController.h"
#include "Classes/EAGLView.h"
#include "Classes/FlipViewController.h"
#include "platform/backend/headless/HeadlessApp.h"
#include "platform/ui/NSRunLoop.h"
#include "platform/ui/UIControl.h"
#include "renderer.h"

namespace {

enum class Close { DoneWithSecondFinger, KeyS, ResignActivateThenDone, FocusLostThenKeyS, AppEnds };

struct CloseCase {
    const char* name;
    Close close;
    friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
};

class HeldSlider : public ::testing::TestWithParam<CloseCase> {
  protected:
    void SetUp() override {
        platform::setGraphicsBackend(&graphics_);
        platform::setAudioOutput(&audio_);
        session_ = std::make_unique<platform::ApplicationSession>(nullptr);
        session_->launch();
        refresh(2);
    }
    void TearDown() override {
        session_.reset();
        platform::setAudioOutput(nullptr);
        platform::setGraphicsBackend(nullptr);
        EXPECT_EQ(NSRunLoop::mainRunLoop()->currentMode(), NSDefaultRunLoopMode);
        EXPECT_EQ(UIControl::trackingCount(), 0);
    }

    CaromboxViewController* controller() {
        return static_cast<CaromboxAppDelegate*>(
                   dynamic_cast<NSObject*>(session_->application().delegate()))
            ->viewController();
    }
    uint64_t presented() { return controller()->view()->layer()->contentsVersion(); }
    void refresh(int n) {
        for (int i = 0; i < n; ++i) {
            platform::displayRefresh(++frame_ / 60.0);
        }
    }
    //! Landscape screen points, as a script gives them.
    void touch(UITouchPhase phase, int64_t finger, float x, float y) {
        const UIWindow::Finger f{finger, {x, y}};
        UIWindow::keyWindow()->sendTouches(phase, {&f, 1});
    }

    platform::HeadlessGraphics graphics_;
    platform::HeadlessAudio audio_;
    std::unique_ptr<platform::ApplicationSession> session_;
    int frame_ = 0;
};

TEST_P(HeldSlider, ClosingTheSettingsLeavesTheSliderReportingToNoOne) {
    touch(UITouchPhaseBegan, 1, 458, 298);  // the info button
    touch(UITouchPhaseEnded, 1, 458, 298);
    refresh(60);
    Weak<FlipViewController> settings(
        static_cast<FlipViewController*>(controller()->modalViewController()));
    ASSERT_NE(settings.get(), nullptr);

    // Hold the building-size slider and drag it.
    touch(UITouchPhaseBegan, 2, 300, 191);
    touch(UITouchPhaseMoved, 2, 320, 191);
    const float held = buildingScale;
    ASSERT_GT(held, 1.0f);

    UIApplication& app = session_->application();
    switch (GetParam().close) {
        case Close::DoneWithSecondFinger:
            touch(UITouchPhaseBegan, 3, 432, 31);
            touch(UITouchPhaseEnded, 3, 432, 31);
            break;
        case Close::KeyS:
            EXPECT_TRUE(UIWindow::keyWindow()->sendKeyEquivalent("s"));
            break;
        case Close::ResignActivateThenDone:
            app.resignActive();
            refresh(2);
            app.becomeActive();
            touch(UITouchPhaseBegan, 3, 432, 31);
            touch(UITouchPhaseEnded, 3, 432, 31);
            break;
        case Close::FocusLostThenKeyS:
            UIWindow::keyWindow()->cancelAllTouches();
            app.resignActive();
            app.becomeActive();
            EXPECT_TRUE(UIWindow::keyWindow()->sendKeyEquivalent("s"));
            break;
        case Close::AppEnds:
            // The window closes with the finger still down.
            session_.reset();
            EXPECT_EQ(settings.get(), nullptr);
            return;
    }
    // While the settings turn away they still report.
    touch(UITouchPhaseMoved, 2, 330, 191);
    refresh(60);
    EXPECT_EQ(settings.get(), nullptr);
    EXPECT_EQ(controller()->modalViewController(), nullptr);

    const float scale = buildingScale;
    const int32_t budget = maxCollisions;
    touch(UITouchPhaseMoved, 2, 420, 191);
    touch(UITouchPhaseMoved, 2, 100, 191);
    touch(UITouchPhaseEnded, 2, 100, 191);
    EXPECT_EQ(buildingScale, scale);
    EXPECT_EQ(maxCollisions, budget);

    // Once the finger is up the main loop draws again, with one link.
    EXPECT_EQ(NSRunLoop::mainRunLoop()->currentMode(), NSDefaultRunLoopMode);
    EXPECT_TRUE(controller()->isAnimating());
    EXPECT_EQ(NSRunLoop::mainRunLoop()->displayLinkCount(), 1u);
    const uint64_t before = presented();
    refresh(2);
    EXPECT_EQ(presented(), before + 2);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HeldSlider,
    ::testing::Values(CloseCase{"DoneWithSecondFinger", Close::DoneWithSecondFinger},
                      CloseCase{"KeyS", Close::KeyS},
                      CloseCase{"ResignActivateThenDone", Close::ResignActivateThenDone},
                      CloseCase{"FocusLostThenKeyS", Close::FocusLostThenKeyS},
                      CloseCase{"AppEnds", Close::AppEnds}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
