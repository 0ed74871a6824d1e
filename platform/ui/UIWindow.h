// UIWindow: the screen's root view. It turns the backend's fingers into
// touches delivered to the views they land on, and runs the transitions of
// modal presentations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/ui/UIView.h"

//! The screen in points, as the user holds it (landscape).
inline constexpr float kScreenWidth = 480.0f;
inline constexpr float kScreenHeight = 320.0f;

class UIWindow : public UIView {
  public:
    UIWindow();
    void initWithCoder(platform::Coder& coder) override;

    void makeKeyAndVisible();
    static UIWindow* keyWindow();

    //! One finger in an event: which finger, and where on the screen.
    struct Finger {
        int64_t id;
        CGPoint screen;
    };
    //! One touch event: every listed finger in one phase. Fingers come down
    //! on the view they hit and stay with it until they end.
    void sendTouches(UITouchPhase phase, std::span<const Finger> fingers);
    //! Presses the first visible button that answers `key`; false if none
    //! does (or a transition is running).
    bool sendKeyEquivalent(const std::string& key);

    //! Cancels every finger still down (focus lost, and so on).
    void cancelAllTouches();

    //! Sees what every window takes, as it takes it: the fingers of a touch
    //! event that it delivers (those it ignores left out), and a button that
    //! a key presses. The window backend writes a session down from these.
    class Observer {
      public:
        virtual void touchesTaken(UITouchPhase phase, std::span<const Finger> fingers) = 0;
        virtual void buttonPressed(UIView& button) = 0;

      protected:
        ~Observer() = default;
    };
    //! nullptr: none.
    static void setObserver(Observer* observer);

    //! A transition from one view to another in the window; while it runs
    //! the compositor draws `from` turning into `to` and touches are ignored.
    struct Transition {
        Ref<UIView> from;
        Ref<UIView> to;
        bool flip = false;
        bool reverse = false;  // turns back the other way
        double start = -1.0;   // set at the first refresh
        double duration = 0.0;
        std::function<void()> completion;
    };
    void beginTransition(Transition transition);
    const Transition* transition() const { return transition_.get(); }
    //! Advances a running transition to `timestamp`; ends it when done.
    void advanceTransition(double timestamp);

  protected:
    ~UIWindow() override;

  private:
    struct Tracked {
        int64_t id;
        UITouch* touch;
        UIView* view;
        Ref<UIView> keep;  // the view, unless it is the window itself
    };
    std::vector<Tracked> tracked_;
    std::unique_ptr<Transition> transition_;
};
