// The event layer on a bare window, without the application: views that
// record what they receive, a slider whose target records its actions, and
// display links that record the refreshes they are given.
//
// Each row of the table is a sequence of steps and the exact record it must
// leave: hit-testing, the one-finger gate until a view's first touch event,
// fingers during a flip, cancelling every finger, and the run loop's modes
// while controls follow fingers. Further tests hold a slider while the
// controller it reports to is dismissed or released in every order, and
// check the weak references those orders rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gl/CAEAGLLayer.h"
#include "platform/kit/MoTouch.h"
#include "platform/ui/CADisplayLink.h"
#include "platform/ui/NSRunLoop.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

namespace {

using Log = std::vector<std::string>;

std::string phaseName(UITouchPhase phase) {
    switch (phase) {
        case UITouchPhaseBegan:
            return "began";
        case UITouchPhaseMoved:
        case UITouchPhaseStationary:
            return "moved";
        case UITouchPhaseEnded:
            return "ended";
        case UITouchPhaseCancelled:
            return "cancelled";
    }
    return "?";
}

// "NAME PHASE x,y x,y": the touches of one delivery at their screen points.
void note(Log& log, const std::string& name, UITouchPhase phase, NSSet* touches) {
    std::string line = name + " " + phaseName(phase);
    for (UITouch* t : *touches) {
        const CGPoint p = t->screenLocation();
        line += " " + std::to_string(std::lround(p.x)) + "," + std::to_string(std::lround(p.y));
    }
    log.push_back(line);
}

// Records every touch event; a plain one draws with GL, as the toy's view
// does, and then hands it to the platform's default handling (the music kit's
// delivery, which opens the view to more fingers after its first event).
class RecordingView : public UIView {
  public:
    RecordingView(std::string name, CGRect frame, Log& log, bool plain)
        : UIView(frame), name_(std::move(name)), log_(log), plain_(plain) {}
    CALayer* makeLayer() override { return plain_ ? new CAEAGLLayer() : UIView::makeLayer(); }
    void touchesBegan(NSSet* t) override {
        note(log_, name_, UITouchPhaseBegan, t);
        if (plain_) {
            UIView::touchesBegan(t);
        }
    }
    void touchesMoved(NSSet* t) override {
        note(log_, name_, UITouchPhaseMoved, t);
        if (plain_) {
            UIView::touchesMoved(t);
        }
    }
    void touchesEnded(NSSet* t) override {
        note(log_, name_, UITouchPhaseEnded, t);
        if (plain_) {
            UIView::touchesEnded(t);
        }
    }
    void touchesCancelled(NSSet* t) override {
        note(log_, name_, UITouchPhaseCancelled, t);
        if (plain_) {
            UIView::touchesCancelled(t);
        }
    }

  private:
    std::string name_;
    Log& log_;
    bool plain_;
};

class RecordingWindow : public UIWindow {
  public:
    explicit RecordingWindow(Log& log) : log_(log) {}
    void touchesBegan(NSSet* t) override { note(log_, "W", UITouchPhaseBegan, t); }
    void touchesMoved(NSSet* t) override { note(log_, "W", UITouchPhaseMoved, t); }
    void touchesEnded(NSSet* t) override { note(log_, "W", UITouchPhaseEnded, t); }
    void touchesCancelled(NSSet* t) override { note(log_, "W", UITouchPhaseCancelled, t); }

  private:
    Log& log_;
};

class RecordingSlider : public UISlider {
  public:
    RecordingSlider(std::string name, CGRect frame, Log& log) : name_(std::move(name)), log_(log) {
        setFrame(frame);
    }
    void touchesBegan(NSSet* t) override {
        note(log_, name_, UITouchPhaseBegan, t);
        UISlider::touchesBegan(t);
    }
    void touchesMoved(NSSet* t) override {
        note(log_, name_, UITouchPhaseMoved, t);
        UISlider::touchesMoved(t);
    }
    void touchesEnded(NSSet* t) override {
        note(log_, name_, UITouchPhaseEnded, t);
        UISlider::touchesEnded(t);
    }
    void touchesCancelled(NSSet* t) override {
        note(log_, name_, UITouchPhaseCancelled, t);
        UISlider::touchesCancelled(t);
    }

  private:
    std::string name_;
    Log& log_;
};

// An object that says when it goes.
class Mortal : public NSObject {
  public:
    Mortal(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void fire() { log_.push_back(name_); }

  protected:
    ~Mortal() override { log_.push_back(name_ + " gone"); }

  private:
    std::string name_;
    Log& log_;
};

// The action a control sends: recorded by the control's connection, not by
// the target, so that an action sent to a released target shows in the log.
void connect(UIControl& control, NSObject* target, const std::string& name, Log& log) {
    control.addTarget(
        target,
        [name, &log](NSObject*, NSObject* sender) {
            char value[32];
            std::snprintf(value, sizeof value, "%.2f", static_cast<UISlider*>(sender)->value());
            log.push_back(name + " changed " + value);
        },
        UIControlEventValueChanged);
}

std::string mode() {
    return NSRunLoop::mainRunLoop()->currentMode() == UITrackingRunLoopMode ? "tracking"
                                                                            : "default";
}

// The screen, in landscape points:
//   G   (0,0)-(160,320)     a plain view: one finger until its first event
//   M   (160,0)-(320,320)   takes many fingers; D is its subview at
//                           (180,220)-(220,260); above it a hidden view over
//                           (160,0)-(320,100) and one that takes no touches
//                           over (160,100)-(320,200)
//   S   (320,0)-(480,40)    a slider from 0 to 1, its target records "S"
//   R   (320,60)-(480,100)  a second slider, the same target records "R"
//   W   the rest: the window itself
// Two display links record their refreshes: "frame" in the default mode,
// "common" in the common modes.
class EventLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The music kit takes what G leaves unhandled once something registers
        // with it, as the playfield does in the program.
        static const bool kitServes = [] {
            MoTouch::addCallback([](NSSet*, UIView*, const std::vector<MoTouchTrack>&, void*) {},
                                 nullptr);
            return true;
        }();
        ASSERT_TRUE(kitServes);
        ASSERT_EQ(mode(), "default");
        window_ = make<RecordingWindow>(log_);
        window_->makeKeyAndVisible();
        auto g = make<RecordingView>("G", CGRectMake(0, 0, 160, 320), log_, true);
        auto m = make<RecordingView>("M", CGRectMake(160, 0, 160, 320), log_, false);
        m->setMultipleTouchEnabled(true);
        auto d = make<RecordingView>("D", CGRectMake(20, 220, 40, 40), log_, false);
        m->addSubview(d.get());
        auto hidden = make<RecordingView>("hidden", CGRectMake(160, 0, 160, 100), log_, false);
        hidden->setHidden(true);
        auto inert = make<RecordingView>("inert", CGRectMake(160, 100, 160, 100), log_, false);
        inert->setUserInteractionEnabled(false);
        target_ = make<Mortal>("target", log_);
        auto s = make<RecordingSlider>("S", CGRectMake(320, 0, 160, 40), log_);
        auto r = make<RecordingSlider>("R", CGRectMake(320, 60, 160, 40), log_);
        connect(*s, target_.get(), "S", log_);
        connect(*r, target_.get(), "R", log_);
        for (UIView* v : {static_cast<UIView*>(g.get()), static_cast<UIView*>(m.get()),
                          static_cast<UIView*>(hidden.get()), static_cast<UIView*>(inert.get()),
                          static_cast<UIView*>(s.get()), static_cast<UIView*>(r.get())}) {
            window_->addSubview(v);
        }
        plainView_ = g;

        frames_ = make<Mortal>("frame", log_);
        common_ = make<Mortal>("common", log_);
        frameLink_ = CADisplayLink::displayLinkWithTarget(frames_.get(), &Mortal::fire);
        commonLink_ = CADisplayLink::displayLinkWithTarget(common_.get(), &Mortal::fire);
        frameLink_->addToRunLoop(NSRunLoop::mainRunLoop(), NSDefaultRunLoopMode);
        commonLink_->addToRunLoop(NSRunLoop::mainRunLoop(), NSRunLoopCommonModes);
    }
    void TearDown() override {
        frameLink_->invalidate();
        commonLink_->invalidate();
        window_ = nullptr;  // cancels what is still down
        // Whatever a test left held, the window's end lets it go.
        EXPECT_EQ(mode(), "default");
        EXPECT_EQ(UIControl::trackingCount(), 0);
        EXPECT_EQ(UIWindow::keyWindow(), nullptr);
    }

    void refresh() {
        time_ += 1.0 / 60.0;
        NSRunLoop::mainRunLoop()->displayRefresh(time_);
        window_->advanceTransition(time_);
    }

    //! One step: "began|moved|ended|cancelled ID@X,Y ...", "refresh [N]",
    //! "flip" (a transition away from G, over at the 7th refresh), "cancelAll", or "mode"
    //! (records the run loop's mode).
    void run(const std::string& step) {
        std::istringstream in(step);
        std::string word;
        in >> word;
        static const std::pair<const char*, UITouchPhase> phases[] = {
            {"began", UITouchPhaseBegan},
            {"moved", UITouchPhaseMoved},
            {"ended", UITouchPhaseEnded},
            {"cancelled", UITouchPhaseCancelled}};
        for (const auto& [name, phase] : phases) {
            if (word == name) {
                std::vector<UIWindow::Finger> fingers;
                std::string f;
                while (in >> f) {
                    long long id = 0;
                    float x = 0, y = 0;
                    ASSERT_EQ(std::sscanf(f.c_str(), "%lld@%f,%f", &id, &x, &y), 3) << f;
                    fingers.push_back({id, {x, y}});
                }
                window_->sendTouches(phase, fingers);
                return;
            }
        }
        if (word == "refresh") {
            int n = 1;
            in >> n;
            for (int i = 0; i < n; ++i) {
                refresh();
            }
        } else if (word == "flip") {
            Log& log = log_;
            window_->beginTransition({plainView_, make<UIView>(window_->bounds()), true, false,
                                      -1.0, 0.09, [&log] { log.push_back("flipped"); }});
        } else if (word == "cancelAll") {
            window_->cancelAllTouches();
        } else if (word == "mode") {
            log_.push_back("mode " + mode());
        } else {
            FAIL() << "unknown step " << step;
        }
    }

    Log log_;
    Ref<RecordingWindow> window_;
    Ref<UIView> plainView_;
    Ref<Mortal> target_;
    Ref<Mortal> frames_;
    Ref<Mortal> common_;
    Ref<CADisplayLink> frameLink_;
    Ref<CADisplayLink> commonLink_;
    double time_ = 0.0;
};

struct Sequence {
    const char* name;
    std::vector<std::string> steps;
    Log expected;
    friend void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }
};

class TouchSequence : public EventLayer, public ::testing::WithParamInterface<Sequence> {};

TEST_P(TouchSequence, LeavesExactlyThisRecord) {
    for (const std::string& step : GetParam().steps) {
        SCOPED_TRACE(step);
        run(step);
    }
    EXPECT_EQ(log_, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TouchSequence,
    ::testing::Values(
        Sequence{
            "HitTestingFindsTheDeepestVisibleInteractiveView",
            {"began 1@200,240", "ended 1@200,240", "began 2@200,50", "began 3@250,150",
             "began 4@400,200", "moved 2@10,10 3@250,160 4@410,200", "ended 4@410,200"},
            {"D began 200,240", "D ended 200,240", "M began 200,50", "M began 250,150",
             "W began 400,200", "M moved 10,10 250,160", "W moved 410,200", "W ended 410,200"}},
        Sequence{"OneEventIsOneDeliveryPerViewInTheOrderListed",
                 {"began 1@400,200 2@200,50 3@210,50", "ended 3@210,50 1@400,200 2@200,50"},
                 {"W began 400,200", "M began 200,50 210,50", "M ended 210,50 200,50",
                  "W ended 400,200"}},
        Sequence{"APlainViewTakesOneFingerUntilItsFirstEvent",
                 {"began 1@50,50 2@60,60", "moved 2@65,65", "began 3@70,70", "ended 2@65,65",
                  "ended 1@50,50 3@70,70"},
                 {"G began 50,50", "G began 70,70", "G ended 50,50 70,70"}},
        Sequence{"AFingerAlreadyDownHasNoSecondBeginning",
                 {"began 1@50,50", "began 1@200,50", "moved 1@200,50"},
                 {"G began 50,50", "G moved 200,50"}},
        Sequence{
            "NewFingersWaitOutAFlipThoseDownStayWithTheirView",
            {"began 1@200,50", "flip", "began 2@50,50 3@210,50", "moved 1@220,60 2@55,55",
             "refresh 3", "ended 2@55,55", "refresh 5", "began 4@60,60", "ended 1@220,60"},
            {"M began 200,50", "M moved 220,60", "frame",         "common", "frame",   "common",
             "frame",          "common",         "frame",         "common", "frame",   "common",
             "frame",          "common",         "frame",         "common", "flipped", "frame",
             "common",         "G began 60,60",  "M ended 220,60"}},
        Sequence{"CancelAllEndsEveryFingerOnceAndEndsTracking",
                 {"began 1@50,50", "began 2@200,50", "began 3@400,20", "mode", "cancelAll",
                  "cancelAll", "moved 1@55,55 3@420,20", "mode", "refresh"},
                 {"G began 50,50", "M began 200,50", "S began 400,20", "S changed 0.50",
                  "mode tracking", "G cancelled 50,50", "M cancelled 200,50", "S cancelled 400,20",
                  "mode default", "frame", "common"}},
        Sequence{"ATrackingControlPausesTheDefaultModeLinks",
                 {"refresh", "began 1@331,20", "mode", "refresh 2", "moved 1@469,20",
                  "ended 1@469,20", "mode", "refresh"},
                 {"frame", "common", "S began 331,20", "mode tracking", "common", "common",
                  "S moved 469,20", "S changed 1.00", "S ended 469,20", "mode default", "frame",
                  "common"}},
        Sequence{"TrackingLastsWhileAnyControlFollowsAFinger",
                 {"began 1@331,20", "began 2@469,80", "ended 1@331,20", "mode", "refresh",
                  "ended 2@469,80", "mode", "refresh"},
                 {"S began 331,20", "R began 469,80", "R changed 1.00", "S ended 331,20",
                  "mode tracking", "common", "R ended 469,80", "mode default", "frame", "common"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A slider held while the controller it reports to goes -------------------

// A controller that says when it goes; its view holds a slider connected to
// it, as a settings view's sliders are to their controller.
class Controller : public UIViewController {
  public:
    Controller(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void viewDidAppear(bool) override { log_.push_back(name_ + " appeared"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + " disappeared"); }
    UISlider* slider = nullptr;

    void loadView() override {
        auto root = make<UIView>(CGRectMake(0, 0, kScreenWidth, kScreenHeight));
        auto s = make<RecordingSlider>(name_ + " slider", CGRectMake(40, 100, 400, 40), log_);
        connect(*s, this, name_, log_);
        root->addSubview(s.get());
        slider = s.get();
        setView(root.get());
    }

  protected:
    ~Controller() override { log_.push_back(name_ + " gone"); }

  private:
    std::string name_;
    Log& log_;
};

enum class Close {
    DismissAnimated,    // the return control or a key, with the flip back
    DismissAtOnce,      // without animation
    PresenterReleased,  // the presenter goes while presenting
    PresenterReleasedDuringFlip,
    CancelAllThenDismiss,  // focus lost first
};

struct HeldCase {
    const char* name;
    Close close;
    friend void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }
};

class SliderHeld : public ::testing::TestWithParam<HeldCase> {
  protected:
    void TearDown() override {
        window_ = nullptr;
        EXPECT_EQ(mode(), "default");
        EXPECT_EQ(UIControl::trackingCount(), 0);
    }
    void refresh(int n) {
        for (int i = 0; i < n; ++i) {
            time_ += 1.0 / 60.0;
            window_->advanceTransition(time_);
        }
    }
    void touch(UITouchPhase phase, float x) {
        const UIWindow::Finger f{1, {x, 120}};
        window_->sendTouches(phase, {&f, 1});
    }
    //! The record from `line` on.
    Log after(const std::string& line) const {
        auto it = std::find(log_.begin(), log_.end(), line);
        return Log(it == log_.end() ? log_.end() : it + 1, log_.end());
    }

    Log log_;
    Ref<UIWindow> window_ = make<UIWindow>();
    double time_ = 0.0;
};

TEST_P(SliderHeld, NoActionReachesAReleasedController) {
    Ref<Controller> presenter = make<Controller>("P", log_);
    window_->addSubview(presenter->view());
    {
        Ref<Controller> presented = make<Controller>("Q", log_);
        presenter->presentModalViewController(presented.get(), true);
    }
    refresh(60);
    Weak<UIViewController> presented(presenter->modalViewController());
    ASSERT_NE(presented.get(), nullptr);
    ASSERT_EQ(presented.get()->view()->window(), window_.get());
    touch(UITouchPhaseBegan, 100);
    touch(UITouchPhaseMoved, 120);
    ASSERT_EQ(log_.back(), "Q changed 0.18");

    switch (GetParam().close) {
        case Close::DismissAnimated:
            presenter->dismissModalViewControllerAnimated(true);
            touch(UITouchPhaseMoved, 140);  // still presented while it turns
            refresh(60);
            break;
        case Close::DismissAtOnce:
            presenter->dismissModalViewControllerAnimated(false);
            break;
        case Close::PresenterReleased:
            presenter = nullptr;
            break;
        case Close::PresenterReleasedDuringFlip:
            presenter->dismissModalViewControllerAnimated(true);
            presenter = nullptr;
            refresh(60);
            break;
        case Close::CancelAllThenDismiss:
            window_->cancelAllTouches();
            presenter->dismissModalViewControllerAnimated(true);
            refresh(60);
            break;
    }
    ASSERT_EQ(presented.get(), nullptr);
    touch(UITouchPhaseMoved, 300);
    touch(UITouchPhaseMoved, 400);
    touch(UITouchPhaseEnded, 420);

    // The slider still follows its finger, but reports to no one.
    for (const std::string& line : after("Q gone")) {
        EXPECT_EQ(line.find("Q changed"), std::string::npos) << line;
        EXPECT_EQ(line.find("appeared"), std::string::npos) << line;
    }
    EXPECT_EQ(mode(), "default");
    if (presenter) {
        EXPECT_EQ(presenter->modalViewController(), nullptr);
        EXPECT_EQ(presenter->view()->window(), window_.get());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, SliderHeld,
    ::testing::Values(HeldCase{"DismissAnimated", Close::DismissAnimated},
                      HeldCase{"DismissAtOnce", Close::DismissAtOnce},
                      HeldCase{"PresenterReleased", Close::PresenterReleased},
                      HeldCase{"PresenterReleasedDuringFlip", Close::PresenterReleasedDuringFlip},
                      HeldCase{"CancelAllThenDismiss", Close::CancelAllThenDismiss}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SliderHeld, PresentedControllerOutlivingItsPresenterHasNoParent) {
    Ref<Controller> presented = make<Controller>("Q", log_);
    {
        Ref<Controller> presenter = make<Controller>("P", log_);
        window_->addSubview(presenter->view());
        presenter->presentModalViewController(presented.get(), false);
        EXPECT_EQ(presented->parentViewController(), presenter.get());
    }
    EXPECT_EQ(log_.back(), "P gone");
    EXPECT_EQ(presented->parentViewController(), nullptr);
    presented->dismissModalViewControllerAnimated(true);  // nobody to ask
    EXPECT_EQ(window_->transition(), nullptr);
}

TEST_F(SliderHeld, DismissalWaitsWhileThePresentationTurnsIn) {
    Ref<Controller> presenter = make<Controller>("P", log_);
    window_->addSubview(presenter->view());
    Ref<Controller> presented = make<Controller>("Q", log_);
    presenter->presentModalViewController(presented.get(), true);
    presenter->dismissModalViewControllerAnimated(false);
    EXPECT_EQ(presenter->modalViewController(), presented.get());
    refresh(60);
    EXPECT_EQ(log_, (Log{"P disappeared", "Q appeared"}));
    EXPECT_EQ(presented->view()->window(), window_.get());
    EXPECT_EQ(presenter->view()->window(), nullptr);
}

TEST_F(SliderHeld, ControllersReleasedDuringTheFlipAreToldNothing) {
    Ref<Controller> presenter = make<Controller>("P", log_);
    window_->addSubview(presenter->view());
    presenter->presentModalViewController(make<Controller>("Q", log_).get(), true);
    presenter = nullptr;
    refresh(60);
    EXPECT_EQ(log_, (Log{"P gone", "Q gone"}));
}

// --- Weak references -----------------------------------------------------------

class Other {
  public:
    virtual ~Other() = default;
    int padding = 7;
};

// An object whose NSObject part does not start it; it looks at a weak
// reference to itself while it is destroyed.
class Watched : public Other, public NSObject {
  public:
    explicit Watched(bool& sawItselfGone) : sawItselfGone_(sawItselfGone) {}
    Weak<Watched> self;

  protected:
    ~Watched() override { sawItselfGone_ = self.get() == nullptr; }

  private:
    bool& sawItselfGone_;
};

TEST(WeakReference, AnswersNothingFromTheMomentItsObjectGoes) {
    bool sawItselfGone = false;
    Watched* raw = new Watched(sawItselfGone);
    raw->self = raw;
    Weak<Watched> weak(raw);
    Weak<Watched> copy = weak;
    Weak<Watched> moved = std::move(copy);
    Weak<NSObject> base(raw);
    EXPECT_EQ(weak.get(), raw);
    EXPECT_EQ(moved.get(), raw);
    EXPECT_EQ(copy.get(), nullptr);  // NOLINT(bugprone-use-after-move): a moved-from Weak is empty
    EXPECT_EQ(base.get(), static_cast<NSObject*>(raw));
    {
        Ref<Watched> strong = weak.lock();
        raw->release();
        EXPECT_EQ(weak.get(), raw);  // the lock still holds it
        EXPECT_EQ(strong->padding, 7);
    }
    EXPECT_TRUE(sawItselfGone);
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(moved.get(), nullptr);
    EXPECT_EQ(base.get(), nullptr);
    EXPECT_FALSE(weak.lock());

    // Pointed at a new object, a weak reference follows that one.
    Ref<Watched> next = make<Watched>(sawItselfGone);
    weak = next.get();
    EXPECT_EQ(weak.get(), next.get());
}

class AppDelegate : public NSObject, public UIApplicationDelegate {
  public:
    explicit AppDelegate(Log& log) : log_(log) {}
    void applicationWillResignActive(UIApplication*) override { log_.push_back("resign"); }

  private:
    Log& log_;
};

TEST(WeakReference, TheApplicationTellsAReleasedDelegateNothing) {
    Log log;
    platform::ApplicationSession session(nullptr);
    UIApplication& app = session.application();
    {
        Ref<AppDelegate> delegate = make<AppDelegate>(log);
        app.setDelegate(delegate.get());
        app.resignActive();
        EXPECT_NE(app.delegate(), nullptr);
    }
    EXPECT_EQ(app.delegate(), nullptr);
    app.resignActive();
    EXPECT_EQ(log, Log{"resign"});
}

}  // namespace
