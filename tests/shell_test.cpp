// The application shell on the headless backend: launch from the real main
// interface file, the frame loop and its display link, the GL view's
// framebuffer, the failure paths and the settings on the flip side.
//
// Each test launches the application once; ctest runs every test in a
// process of its own, as the playfield is set up once per process.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Classes/CaromboxAppDelegate.h"
#include "Classes/CaromboxViewController.h"
#include "Classes/EAGLView.h"
#include "Classes/FlipViewController.h"
#include "platform/backend/headless/HeadlessApp.h"
#include "platform/backend/media/PictureReader.h"
#include "platform/gl/CAEAGLLayer.h"
#include "platform/gl/Compositor.h"
#include "platform/ui/NSLog.h"
#include "platform/ui/NSRunLoop.h"
#include "platform/ui/UIControl.h"
#include "renderer.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/FaultyGraphics.h"

namespace {

// Launches the whole application on headless graphics and audio and checks what it does from the
// outside. The fixture installs the backends and a log sink, launch() creates the session and runs
// two frames, and from then on time moves only when refresh() fires the display link. Tests act
// through taps, lifecycle calls or the controller, then compare the count of presented frames, the
// number of display links and the playfield's globals. Parameterised fixtures derived from this
// one run the same steps over tables of orders, faults and flip timings. The slider tests need no
// session: they drive a FlipViewController directly and record what it reports to its delegate.
class ShellTest : public ::testing::Test {
  protected:
    // The backends have to be in place before launch() creates the session, because the GL context
    // and the framebuffer are already built during launch. Graphics calls go through faulty_, so a
    // test can set faults on it at any time. The sink stores only the message part of each line,
    // which lets tests compare whole strings.
    void SetUp() override {
        platform::setGraphicsBackend(&faulty_);
        platform::setAudioOutput(&audio_);
        platform::setLogSink(
            [this](std::string_view line) { log_.emplace_back(platform::logMessage(line)); });
    }
    void TearDown() override {
        // The session goes first, while the graphics, audio and log sink it may still use on the
        // way out are installed. The sink captures this fixture, so it must be removed before log_
        // is destroyed.
        session_.reset();
        platform::setLogSink(nullptr);
        platform::setAudioOutput(nullptr);
        platform::setGraphicsBackend(nullptr);
    }

    //! Launches, then runs the first two frames, in which the new window
    //! lays the GL view out and its framebuffer is built again.
    void launch() {
        session_ = std::make_unique<platform::ApplicationSession>(nullptr);
        session_->launch();
        refresh(2);
    }
    UIApplication& app() { return session_->application(); }
    // The dynamic_cast reaches the NSObject side of the delegate, and the static_cast then goes
    // down to the concrete class unchecked. It needs a launched session.
    CaromboxViewController* controller() {
        return static_cast<CaromboxAppDelegate*>(dynamic_cast<NSObject*>(app().delegate()))
            ->viewController();
    }
    EAGLView* glView() { return static_cast<EAGLView*>(controller()->view()); }
    std::size_t links() const { return NSRunLoop::mainRunLoop()->displayLinkCount(); }

    void refresh(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // frame_ is raised before use and kept across calls, so the first refresh is at 1/60 s
            // and time never runs backwards or repeats within a test.
            platform::displayRefresh(++frame_ / 60.0);
        }
    }
    //! How many frames were presented into the GL view's layer.
    uint64_t presented() { return glView()->layer()->contentsVersion(); }

    // Both touches carry the same finger id and point, with no refresh between them, so the press
    // and release land on one control within a single frame. Coordinates are in the landscape
    // window, 480 by 320.
    void tap(float x, float y) {
        const UIWindow::Finger f{99, {x, y}};
        UIWindow::keyWindow()->sendTouches(UITouchPhaseBegan, {&f, 1});
        UIWindow::keyWindow()->sendTouches(UITouchPhaseEnded, {&f, 1});
    }
    void openSettings() {
        tap(458, 298);
        // At 60 refreshes a second the flip needs 45, so 60 leaves 15 to spare.
        refresh(60);  // the flip takes 0.75 s
    }
    // Gives null when no settings page is up, so tests assert on it before going further. The cast
    // is unchecked and relies on the settings being the only page presented modally here.
    FlipViewController* settings() {
        return static_cast<FlipViewController*>(controller()->modalViewController());
    }
    // Sliders are counted in subview order: 0 is the collision budget and 1 the building size. An
    // index past the end throws from at() instead of reading outside the vector.
    UISlider* slider(int index) {
        std::vector<UISlider*> found;
        for (const Ref<UIView>& v : settings()->view()->subviews()) {
            if (auto* s = dynamic_cast<UISlider*>(v.get())) {
                found.push_back(s);
            }
        }
        return found.at(index);
    }

    // Must stay declared before faulty_, which is constructed from it. Members are destroyed in
    // reverse order, so the wrapper also goes before what it wraps.
    platform::HeadlessGraphics graphics_;
    //! The real graphics, failing where a test asks.
    testing_support::FaultyGraphics faulty_{graphics_};
    platform::HeadlessAudio audio_;
    std::unique_ptr<platform::ApplicationSession> session_;
    std::vector<std::string> log_;
    int frame_ = 0;
};

TEST_F(ShellTest, LaunchBuildsTheFramebufferThenStartsThePlayfieldAndTheLoop) {
    launch();
    // The axes are swapped against the landscape view: its height of 320 becomes the width here
    // and its width of 480 the height.
    EXPECT_EQ(g_gfxWdith, 320);
    EXPECT_EQ(g_gfxHeight, 480);
    EXPECT_NE(g_bouncers[99], nullptr);
    EXPECT_TRUE(app().isIdleTimerDisabled());
    EXPECT_TRUE(controller()->isAnimating());
    EXPECT_EQ(controller()->animationFrameInterval(), 1);
    EXPECT_EQ(links(), 1u);
    EXPECT_TRUE(log_.empty());

    // At interval 1 each refresh presents exactly one frame, which is why three refreshes add
    // three to the layer's version.
    const uint64_t before = presented();
    refresh(3);
    EXPECT_EQ(presented(), before + 3);
}

// Start and Stop call the controller directly, Resign to Terminate go through the application, and
// Hide and Show call the view callbacks by hand without presenting any page.
enum class Step { Start, Stop, Resign, Activate, Background, Foreground, Terminate, Hide, Show };

// The steps are applied to an application that launch() has left animating, so even a single Start
// is a second start. The animating field is the state expected after the last step.
struct LoopCase {
    const char* name;
    std::vector<Step> steps;
    bool animating;
};

class FrameLoop : public ShellTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(FrameLoop, KeepsAtMostOneDisplayLinkWhateverTheOrder) {
    launch();
    for (Step s : GetParam().steps) {
        switch (s) {
            case Step::Start:
                controller()->startAnimation();
                break;
            case Step::Stop:
                controller()->stopAnimation();
                break;
            case Step::Resign:
                app().resignActive();
                break;
            case Step::Activate:
                app().becomeActive();
                break;
            case Step::Background:
                app().enterBackground();
                break;
            case Step::Foreground:
                app().enterForeground();
                break;
            case Step::Terminate:
                app().terminate();
                break;
            case Step::Hide:
                controller()->viewWillDisappear(false);
                break;
            case Step::Show:
                controller()->viewWillAppear(false);
                break;
        }
    }
    // The flag, the run loop's count and the link pointer have to agree. A start that added a
    // second link would leave the flag right but make the count 2.
    EXPECT_EQ(controller()->isAnimating(), GetParam().animating);
    EXPECT_EQ(links(), GetParam().animating ? 1u : 0u);
    EXPECT_EQ(controller()->displayLink() != nullptr, GetParam().animating);

    const uint64_t before = presented();
    refresh(2);
    // Checks the effect as well as the state: a link left behind after a stop would still present
    // frames, and a doubled one would present too many.
    EXPECT_EQ(presented(), before + (GetParam().animating ? 2 : 0));
}

// Backgrounding alone leaves the loop running, because it is resigning and activating that stop
// and start it. The last argument turns each case's name into the test name, so names must be
// unique and contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Orders, FrameLoop,
    ::testing::Values(LoopCase{"StartTwice", {Step::Start, Step::Start}, true},
                      LoopCase{"StopTwice", {Step::Stop, Step::Stop}, false},
                      LoopCase{"ResignThenActivate", {Step::Resign, Step::Activate}, true},
                      LoopCase{"Resign", {Step::Resign}, false},
                      LoopCase{"ActivateWhileAnimating", {Step::Activate}, true},
                      LoopCase{"ThroughTheBackground",
                               {Step::Resign, Step::Background, Step::Foreground, Step::Activate},
                               true},
                      LoopCase{"BackgroundAloneChangesNothing", {Step::Background}, true},
                      LoopCase{"HideThenShow", {Step::Hide, Step::Show}, true},
                      LoopCase{"ShowWhileAnimating", {Step::Show, Step::Activate}, true},
                      LoopCase{"Terminate", {Step::Terminate}, false},
                      LoopCase{"ResignWhileHidden", {Step::Hide, Step::Resign}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, FrameIntervalBelowOneIsIgnored) {
    launch();
    // The link is remembered so the test can tell that a refused interval leaves the running link
    // in place, not merely that the number stays at 1.
    CADisplayLink* link = controller()->displayLink();
    for (int bad : {0, -2}) {
        controller()->setAnimationFrameInterval(bad);
        EXPECT_EQ(controller()->animationFrameInterval(), 1);
        EXPECT_EQ(controller()->displayLink(), link);
    }
}

TEST_F(ShellTest, FrameIntervalOfTwoWhileAnimatingDrawsEverySecondRefresh) {
    launch();
    controller()->setAnimationFrameInterval(2);
    EXPECT_EQ(links(), 1u);
    EXPECT_EQ(controller()->displayLink()->frameInterval(), 2);
    const uint64_t before = presented();
    refresh(6);
    // Six refreshes at one draw per two give three presented frames.
    EXPECT_EQ(presented(), before + 3);
}

TEST_F(ShellTest, FrameIntervalGoesBackToOneAfterTwo) {
    launch();
    controller()->setAnimationFrameInterval(2);
    controller()->setAnimationFrameInterval(1);
    EXPECT_EQ(controller()->animationFrameInterval(), 1);
    EXPECT_EQ(links(), 1u);
    EXPECT_EQ(controller()->displayLink()->frameInterval(), 1);
    const uint64_t before = presented();
    // Four refreshes must give four frames; a link still at interval 2 would give only two.
    refresh(4);
    EXPECT_EQ(presented(), before + 4);
}

TEST_F(ShellTest, FrameIntervalSetWhileStoppedTakesEffectAtTheNextStart) {
    launch();
    controller()->stopAnimation();
    controller()->setAnimationFrameInterval(2);
    // Storing an interval must not start a stopped loop. The value is kept and handed to the link
    // that the next startAnimation() creates.
    EXPECT_EQ(links(), 0u);
    EXPECT_FALSE(controller()->isAnimating());
    controller()->startAnimation();
    EXPECT_EQ(controller()->displayLink()->frameInterval(), 2);
}

TEST_F(ShellTest, FramebufferIsRebuiltOnceAfterEachLayout) {
    launch();
    // The width global serves as a marker: building the framebuffer writes it, so a -1 that
    // survives two refreshes proves that nothing was rebuilt in them.
    g_gfxWdith = -1;
    refresh(2);
    EXPECT_EQ(g_gfxWdith, -1);

    glView()->setFrame(CGRectMake(0, 0, 240, 160));
    refresh(2);  // laid out after the first, rebuilt in the second
    // The 240 by 160 frame arrives with its axes swapped, as width 160 and height 240.
    EXPECT_EQ(g_gfxWdith, 160);
    EXPECT_EQ(g_gfxHeight, 240);

    // The marker is set again to show that one layout causes one rebuild and not a rebuild on
    // every later frame.
    g_gfxWdith = -1;
    refresh(2);
    EXPECT_EQ(g_gfxWdith, -1);
}

TEST_F(ShellTest, SettingTheSameContextKeepsTheFramebuffer) {
    launch();
    // Same marker as in the layout test: if setting the context already in use dropped the
    // framebuffer, the next refresh would build it again and overwrite the -1.
    g_gfxWdith = -1;
    glView()->setContext(glView()->context());
    refresh();
    EXPECT_EQ(g_gfxWdith, -1);

    // Clearing the view's context also has to clear the current one, and presenting then reports
    // failure through its return value.
    glView()->setContext(nullptr);
    EXPECT_EQ(EAGLContext::currentContext(), nullptr);
    EXPECT_FALSE(glView()->presentFramebuffer());
}

// The faults are applied before launch. Every logged line must equal the logged text, while
// presents tells whether presentFramebuffer() succeeds at the end: a context that fails to become
// current just once recovers, the other two cases do not.
struct FailureCase {
    const char* name;
    testing_support::GLFaults faults;
    const char* logged;
    bool presents;
};

class GLFailure : public ShellTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GLFailure, IsLoggedAndTheLoopStillRunsThePlayfield) {
    // Has to come before launch(), since the context is created and first made current there.
    faulty_.faults = GetParam().faults;
    launch();
    // Once per attempt: the framebuffer is built at launch and again after
    // the window's first layout.
    ASSERT_FALSE(log_.empty());
    for (const std::string& line : log_) {
        EXPECT_EQ(line, GetParam().logged);
    }
    EXPECT_TRUE(app().isIdleTimerDisabled());
    EXPECT_NE(g_bouncers[0], nullptr);
    ASSERT_TRUE(controller()->isAnimating());

    // Every frame still steps the playfield.
    g_bouncers[0]->active = true;
    // At 2 points a frame, three refreshes move the bouncer from 100 to 106. These small whole
    // numbers are exact in float, so the comparison needs no tolerance.
    g_bouncers[0]->position.set(100, 100, 0);
    g_bouncers[0]->velocity.set(2, 0, 0);
    refresh(3);
    EXPECT_EQ(g_bouncers[0]->position.x, 106.0f);
    EXPECT_EQ(glView()->presentFramebuffer(), GetParam().presents);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GLFailure,
    ::testing::Values(
        FailureCase{"NoContext", {true, false, false}, "Failed to create ES context", false},
        FailureCase{
            "NotCurrentOnce", {false, true, false}, "Failed to set ES context current", true},
        FailureCase{"Incomplete",
                    {false, false, true},
                    "Failed to make complete framebuffer object 8cd6",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, SettingsCoverTheMainViewAndStopTheLoopUntilDone) {
    launch();
    openSettings();
    ASSERT_NE(settings(), nullptr);
    EXPECT_FALSE(controller()->isAnimating());
    EXPECT_EQ(links(), 0u);
    EXPECT_EQ(settings()->view()->window(), UIWindow::keyWindow());
    // While the settings are up the main view is out of the window altogether, not just covered,
    // and the loop has no link.
    EXPECT_EQ(glView()->window(), nullptr);

    // Taken before the page closes, so that the controller outlives its dismissal and its retain
    // count can still be read. A count of 1 afterwards means the application let go of every
    // reference it had.
    Ref<FlipViewController> flip(settings());
    tap(432, 31);  // Done
    refresh(60);
    EXPECT_EQ(controller()->modalViewController(), nullptr);
    EXPECT_TRUE(controller()->isAnimating());
    EXPECT_EQ(links(), 1u);
    EXPECT_EQ(flip->retainCount(), 1);  // only ours is left
    EXPECT_EQ(flip->delegate(), controller());
}

// The settings closed while the application resigns and comes back, for a
// pause and for a lost focus, each in every order and at the flip's start,
// middle and end: once the flip is over and both are back, the field draws.
enum class Event { Close, Pause, Resume, FocusOut, FocusIn };
// Selects how many refreshes pass between the events that follow the close; events before the
// close always come without refreshes between them.
enum class During { Start, Middle, End };

// PrintTo is found by GoogleTest through the argument's type, so a failing case prints as text
// such as ClosePauseResumeFocusOutFocusInAtStart. The same text is the test's name.
struct FlipOrder {
    std::vector<Event> events;
    During during;
    friend void PrintTo(const FlipOrder& c, std::ostream* os) { *os << name(c); }
    static std::string name(const FlipOrder& c) {
        // Both tables are indexed by the enumerators' values, so their order must follow the
        // declarations of Event and During.
        static const char* const kEvents[] = {"Close", "Pause", "Resume", "FocusOut", "FocusIn"};
        static const char* const kDuring[] = {"AtStart", "InMiddle", "AtEnd"};
        std::string text;
        for (Event e : c.events) {
            text += kEvents[int(e)];
        }
        return text + kDuring[int(c.during)];
    }
};

// Every order of the five events in which a pause comes before its resume
// and a lost focus before its return, at each time.
std::vector<FlipOrder> allFlipOrders() {
    // The list must start in ascending order, because next_permutation stops once it wraps round
    // to that order; starting elsewhere would skip cases. Of the 120 permutations each of the two
    // conditions keeps half, leaving 30 orders, and three timings make 90 cases.
    std::vector<Event> events{Event::Close, Event::Pause, Event::Resume, Event::FocusOut,
                              Event::FocusIn};
    std::vector<FlipOrder> orders;
    do {
        auto at = [&](Event e) { return std::find(events.begin(), events.end(), e); };
        if (at(Event::Pause) < at(Event::Resume) && at(Event::FocusOut) < at(Event::FocusIn)) {
            for (During d : {During::Start, During::Middle, During::End}) {
                orders.push_back({events, d});
            }
        }
    } while (std::next_permutation(events.begin(), events.end()));
    return orders;
}

class FlipWhileAway : public ShellTest, public ::testing::WithParamInterface<FlipOrder> {
  protected:
    // A pause and a lost focus are two reasons to be inactive, as at the
    // desktop: the application is active again only when both are over.
    void setAway(bool paused, bool away) {
        // Only a change of the combined state reaches the application. With Pause, FocusOut,
        // Resume, FocusIn, the pause sends resignActive(), the lost focus and the resume send
        // nothing, and the returning focus sends becomeActive().
        const bool wasActive = !paused_ && !away_;
        paused_ = paused;
        away_ = away;
        const bool active = !paused_ && !away_;
        if (active && !wasActive) {
            app().becomeActive();
        } else if (!active && wasActive) {
            app().resignActive();
        }
    }
    bool paused_ = false, away_ = false;
};

TEST_P(FlipWhileAway, LeavesTheFieldDrawingOnceActiveAgain) {
    launch();
    openSettings();
    ASSERT_NE(settings(), nullptr);
    // Refreshes before each event after the close: the flip takes 45.
    const std::vector<int> gaps = GetParam().during == During::Start ? std::vector{0, 0, 0, 0}
                                  : GetParam().during == During::Middle
                                      ? std::vector{11, 11, 11, 11}
                                      : std::vector{44, 1, 1, 1};
    std::size_t afterClose = 0;
    bool closed = false;
    for (Event e : GetParam().events) {
        if (closed) {
            // The index advances only for events after the close. When the close comes last no gap
            // is used, and the three timings run alike.
            refresh(gaps.at(afterClose++));
        }
        switch (e) {
            case Event::Close:
                ASSERT_TRUE(UIWindow::keyWindow()->sendKeyEquivalent("escape"));
                closed = true;
                break;
            case Event::Pause:
                setAway(true, away_);
                break;
            case Event::Resume:
                setAway(false, away_);
                break;
            case Event::FocusOut:
                setAway(paused_, true);
                break;
            case Event::FocusIn:
                setAway(paused_, false);
                break;
        }
    }
    // Enough to finish the flip even if no refresh has run since the close.
    refresh(60);
    ASSERT_EQ(controller()->modalViewController(), nullptr);
    EXPECT_TRUE(controller()->isAnimating());
    EXPECT_EQ(links(), 1u);
    const uint64_t before = presented();
    refresh(2);
    EXPECT_EQ(presented(), before + 2);
}

INSTANTIATE_TEST_SUITE_P(Orders, FlipWhileAway, ::testing::ValuesIn(allFlipOrders()),
                         [](const auto& info) { return FlipOrder::name(info.param); });

// The budget is 58 times the slider's value plus 2, and the size twice the value plus 0.1. A value
// of 0.5 therefore gives 31 and 1.1, and the ends give 2 to 60 and 0.1 to 2.1.
struct MappingCase {
    float value;
    float budget;
    float size;
};

// Receives what the settings report.
class Reports : public NSObject, public FlipViewProtocol {
  public:
    int32_t collisionBudget() const override { return budget; }
    float buildingSize() const override { return size; }
    // This call carries the collision budget and ferretData the building size. Both arrive as
    // floats and each report is appended, so a test can see duplicates as well as wrong values.
    void ferretMoarData(float v) override { budgets.push_back(v); }
    void ferretData(float v) override { sizes.push_back(v); }
    void closeMe() override { ++closes; }
    int32_t budget = 30;
    float size = 0.5f;
    std::vector<float> budgets, sizes;
    int closes = 0;
};

class SliderMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(SliderMapping, TurnsTheValueIntoBudgetAndSize) {
    Ref<Reports> reports = make<Reports>();
    Ref<FlipViewController> flip = make<FlipViewController>();
    flip->setDelegate(reports.get());
    Ref<UISlider> slider = make<UISlider>();
    slider->setValue(GetParam().value);
    flip->setCollisionz(slider.get());
    flip->setBuildingSize(slider.get());
    flip->returnToMain(nullptr);
    EXPECT_EQ(reports->budgets, std::vector<float>{GetParam().budget});
    EXPECT_EQ(reports->sizes, std::vector<float>{GetParam().size});
    EXPECT_EQ(reports->closes, 1);
    // One reference is the local Ref and the other the controller's hold on its delegate; a higher
    // count would mean that an action had kept one.
    EXPECT_EQ(reports->retainCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Values, SliderMapping,
                         ::testing::Values(MappingCase{0.0f, 2.0f, 0.1f},
                                           MappingCase{0.5f, 31.0f, 1.1f},
                                           MappingCase{1.0f, 60.0f, 2.1f}));

// The settings opened at each budget the slider can give: the label shows
// it, the slider sits where it means it, and the slider's report, untouched,
// gives the toy exactly that budget back.
class BudgetRoundTrip : public ::testing::TestWithParam<int32_t> {};

TEST_P(BudgetRoundTrip, ReopensAtASliderThatMeansTheBudgetShown) {
    Ref<Reports> toy = make<Reports>();
    toy->budget = GetParam();
    toy->size = 1.3f;
    Ref<FlipViewController> flip = make<FlipViewController>();
    flip->initWithNibName("FlipViewController", nullptr);
    flip->setDelegate(toy.get());
    std::vector<UISlider*> sliders;
    std::vector<std::string> texts;
    // The delegate and its values are set before the view is first asked for, since the labels and
    // sliders are expected to show them from the start.
    for (const Ref<UIView>& v : flip->view()->subviews()) {
        if (auto* s = dynamic_cast<UISlider*>(v.get())) {
            sliders.push_back(s);
        } else if (auto* label = dynamic_cast<UILabel*>(v.get())) {
            texts.push_back(label->text());
        }
    }
    ASSERT_EQ(sliders.size(), 2u);
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::to_string(GetParam())), texts.end());
    // The inverse of the budget mapping: a budget of 30 sits at 28/58, about 0.483.
    EXPECT_NEAR(sliders[0]->value(), (GetParam() - 2) / 58.0, 1e-6);

    flip->setCollisionz(sliders[0]);
    flip->setBuildingSize(sliders[1]);
    ASSERT_EQ(toy->budgets.size(), 1u);
    // The cast drops the fraction, as the toy does, so a slider placed a hair too low would turn
    // 30 into 29 and fail here.
    EXPECT_EQ(static_cast<int32_t>(toy->budgets[0]), GetParam());
    EXPECT_EQ(toy->sizes, std::vector<float>{1.3f});
}

// Range leaves out its end, so this covers 2 to 60, 59 cases.
INSTANTIATE_TEST_SUITE_P(EveryBudget, BudgetRoundTrip, ::testing::Range(int32_t{2}, int32_t{61}));

// Slider values from 0 to 1 in steps of 2^-22 (far finer than any pointer
// moves a thumb): the budget and the size
// each reports put the slider back at a value that reports them again.
TEST(SliderRoundTrip, EverySliderValueReopensMeaningWhatItReported) {
    int32_t lastBudget = -1;
    float lastSize = -1.0f;
    uint64_t budgetsChecked = 0, sizesChecked = 0;
    constexpr uint32_t kSteps = 1u << 22;
    for (uint32_t i = 0; i <= kSteps; ++i) {
        // Exact for every i: the counts stay below 2^24, which float holds without rounding, and
        // the divisor is a power of two. The loop includes both 0 and 1.
        const float v = float(i) / float(kSteps);
        const auto budget = static_cast<int32_t>(FlipViewController::budgetAt(v));
        // A budget is checked only where it changes, at the smallest step that reports it. That is
        // why the position it maps back to may not lie above v. The starting value of -1 makes the
        // first step count as a change.
        if (budget != lastBudget) {
            lastBudget = budget;
            ++budgetsChecked;
            const float back = FlipViewController::sliderForBudget(budget);
            ASSERT_EQ(static_cast<int32_t>(FlipViewController::budgetAt(back)), budget) << v;
            ASSERT_LE(back, v);
        }
        const float size = FlipViewController::sizeAt(v);
        if (size != lastSize) {
            lastSize = size;
            ++sizesChecked;
            const float back = FlipViewController::sliderForSize(size);
            ASSERT_EQ(FlipViewController::sizeAt(back), size) << v;
            ASSERT_LE(back, v);
        }
    }
    EXPECT_EQ(budgetsChecked, 59u);  // 2 to 60
    // Guards against a check that passes because it hardly ran: the size has to change at more
    // than a million of the steps.
    EXPECT_GT(sizesChecked, 1000000u);
}

TEST(FlipViewControllerAlone, WithoutADelegateActionsDoNothing) {
    // The globals are read first and compared later, so the test does not depend on their starting
    // values.
    const int32_t budget = maxCollisions;
    const float scale = buildingScale;
    Ref<FlipViewController> flip = make<FlipViewController>();
    Ref<UISlider> slider = make<UISlider>();
    slider->setValue(0.5f);
    flip->setCollisionz(slider.get());
    flip->setBuildingSize(slider.get());
    flip->returnToMain(nullptr);
    // No report went anywhere: the toy keeps its values, and nothing was
    // taken hold of on the way.
    EXPECT_EQ(flip->delegate(), nullptr);
    EXPECT_EQ(maxCollisions, budget);
    EXPECT_EQ(buildingScale, scale);
    EXPECT_EQ(slider->value(), 0.5f);
    EXPECT_EQ(flip->retainCount(), 1);
    EXPECT_EQ(slider->retainCount(), 1);
}

TEST_F(ShellTest, EachSliderSetsOnlyItsOwnValueFromTheNextFrame) {
    launch();
    openSettings();
    const int32_t budget = maxCollisions;
    // The drag runs along y 191, the size slider; the budget slider lies at y 111. The toy's
    // budget must come through unchanged.
    const UIWindow::Finger f{7, {300, 191}};
    UIWindow::keyWindow()->sendTouches(UITouchPhaseBegan, {&f, 1});
    const UIWindow::Finger g{7, {360, 191}};
    UIWindow::keyWindow()->sendTouches(UITouchPhaseMoved, {&g, 1});
    UIWindow::keyWindow()->sendTouches(UITouchPhaseEnded, {&g, 1});
    EXPECT_EQ(maxCollisions, budget);
    // Repeats the mapping's own arithmetic: doubled in float, 0.1 added in double, then rounded
    // back to float.
    EXPECT_FLOAT_EQ(buildingScale, float(double(2.0f * slider(1)->value()) + 0.1));
    EXPECT_GT(buildingScale, 1.5f);

    // The toy drops the fraction of a reported budget, so 31.5 becomes 31.
    controller()->ferretMoarData(31.5f);
    EXPECT_EQ(maxCollisions, 31);
}

TEST_F(ShellTest, SettingsReopenAtTheFilePositions) {
    launch();
    openSettings();
    // setValue() moves the thumbs without reporting to the toy, so the reopened page must show the
    // toy's own values again: a budget of 30 gives 28/58, and a size of 0.5 gives (0.5 - 0.1) / 2
    // = 0.2.
    slider(0)->setValue(0.9f);
    slider(1)->setValue(0.9f);
    tap(432, 31);
    refresh(60);
    openSettings();
    EXPECT_NEAR(slider(0)->value(), 28.0f / 58.0f, 1e-6);
    EXPECT_FLOAT_EQ(slider(1)->value(), 0.2f);
}

// After a change the page opens where the toy is, each value shown beside its
// slider, and nudging one slider leaves the other setting alone.
TEST_F(ShellTest, SettingsReopenWhereTheToyIsAndShowTheValues) {
    launch();
    openSettings();
    const UIWindow::Finger f{7, {300, 111}};
    UIWindow::keyWindow()->sendTouches(UITouchPhaseBegan, {&f, 1});
    const UIWindow::Finger g{7, {420, 111}};
    UIWindow::keyWindow()->sendTouches(UITouchPhaseMoved, {&g, 1});
    UIWindow::keyWindow()->sendTouches(UITouchPhaseEnded, {&g, 1});
    controller()->ferretData(1.3f);
    const int32_t budget = maxCollisions;
    // Makes sure that the drag really reached the toy, as the budget would otherwise still be at
    // its starting 30 and the reopening would prove little.
    ASSERT_GT(budget, 40);
    tap(432, 31);
    refresh(60);

    openSettings();
    EXPECT_NEAR(58.0f * slider(0)->value() + 2.0f, float(budget), 1e-3);
    EXPECT_NEAR(2.0f * slider(1)->value() + 0.1f, 1.3f, 1e-5);
    std::vector<std::string> texts;
    for (const Ref<UIView>& v : settings()->view()->subviews()) {
        if (auto* label = dynamic_cast<UILabel*>(v.get())) {
            texts.push_back(label->text());
        }
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::to_string(budget)), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "\u00d71.30"), texts.end());

    // A touch on the size slider's thumb, without moving, keeps the budget.
    const float x = 40 + 11 + (400 - 22) * slider(1)->value();
    const UIWindow::Finger h{8, {x, 191}};
    UIWindow::keyWindow()->sendTouches(UITouchPhaseBegan, {&h, 1});
    UIWindow::keyWindow()->sendTouches(UITouchPhaseEnded, {&h, 1});
    EXPECT_EQ(maxCollisions, budget);
    // One point of travel changes the size by 2/378, about 0.005, so the tolerance allows a shift
    // of under four points.
    EXPECT_NEAR(buildingScale, 1.3f, 0.02f);
}

TEST_F(ShellTest, RunningFrameLoopAllocatesNothingPerFrame) {
    launch();
    // Spreads all bouncers over x 20 to 459 and y 20 to 299, inside the field, with varied
    // velocities, so the counted frames have plenty of moving bodies.
    for (int i = 0; i < kNumBouncers; ++i) {
        g_bouncers[i]->active = true;
        g_bouncers[i]->position.set(float(20 + (i * 37) % 440), float(20 + (i * 53) % 280), 0);
        g_bouncers[i]->velocity.set(float(i % 7) - 3, float(i % 5) - 2, 0);
    }
    setCollisionNum(1e6f);
    // The stereo buffer is allocated and three frames are run before the counter exists, so
    // one-time allocations are not charged to the steady loop.
    std::vector<float> sound(2 * 512);
    refresh(3);

    testing_support::AllocationCounter counter;
    for (int i = 0; i < 60; ++i) {
        refresh();
        audio_.pull(sound.data(), 512);
    }
    EXPECT_EQ(counter.count(), 0u);
}

// The field's picture reaches the compositor on the GPU where the contexts
// share textures, else through the CPU; the window shows the same pixels
// either way, at a whole and a fractional scale, on the field and mid-flip.
TEST_F(ShellTest, TheWindowIsTheSameWhetherThePictureStaysOnTheGpuOrNot) {
    launch();
    for (int i = 0; i < 6; ++i) {
        tap(float(60 + 70 * i), float(80 + 30 * i));
        refresh(2);
    }
    // Buildings at rest on the field's edges, where filtering a scaled
    // picture reaches past the last row and column of the drawable.
    const float edges[][2] = {{476, 160}, {240, 316}, {476, 316}, {4, 4}};
    for (int i = 0; i < 4; ++i) {
        g_bouncers[i]->active = true;
        g_bouncers[i]->position.set(edges[i][0], edges[i][1], 0);
        g_bouncers[i]->velocity.set(0, 0, 0);
    }
    refresh(2);
    platform::Compositor compositor;
    const auto compose = [&](bool shared, int width, int height) {
        // The route is chosen when a frame is presented, so the layer has to be presented again
        // after the switch. No refresh happens between the two routes, and both are read at the
        // same time, so the playfield and the flip stand still while they are compared.
        faulty_.faults.unshared = !shared;
        EXPECT_TRUE(glView()->presentFramebuffer());
        const auto* layer = static_cast<const CAEAGLLayer*>(glView()->layer());
        EXPECT_EQ(layer->presentedTexture() != 0, shared);
        std::vector<uint8_t> rgba;
        platform::PictureReader reader(compositor, width, height);
        EXPECT_TRUE(reader.read(*UIWindow::keyWindow(), frame_ / 60.0, nullptr, rgba));
        return rgba;
    };
    const auto expectSame = [&](const char* where) {
        // The drawable is 480 by 320, so the two sizes are scales of 1 and 1.5.
        for (const auto& [width, height] : {std::pair{480, 320}, std::pair{720, 480}}) {
            SCOPED_TRACE(std::string(where) + " at " + std::to_string(width));
            const std::vector<uint8_t> gpu = compose(true, width, height);
            const std::vector<uint8_t> cpu = compose(false, width, height);
            // Not a blank picture: the field and its buildings are in it.
            EXPECT_GT(std::set<uint8_t>(gpu.begin(), gpu.end()).size(), 16u);
            EXPECT_TRUE(gpu == cpu);
        }
    };
    expectSame("the field");
    tap(458, 298);
    refresh(20);  // a quarter of the way into the flip
    // Without a running transition the second comparison would no longer cover the flip.
    ASSERT_NE(UIWindow::keyWindow()->transition(), nullptr);
    expectSame("mid-flip");
}

TEST_F(ShellTest, MemoryWarningUnderTheSettingsUnloadsTheMainView) {
    launch();
    openSettings();
    // The main view is out of the window at this point, which is what allows it to be unloaded;
    // its GL context goes with it.
    app().receiveMemoryWarning();
    EXPECT_FALSE(controller()->isViewLoaded());
    EXPECT_EQ(controller()->context(), nullptr);
}

}  // namespace
