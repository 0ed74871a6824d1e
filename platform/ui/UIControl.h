// Controls: a view that tracks the touch that lands on it and sends actions
// to targets. UIButton, UISlider and UILabel.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/UIView.h"

enum UIControlEvents : unsigned {
    UIControlEventTouchUpInside = 1u << 6,
    UIControlEventValueChanged = 1u << 12,
};

class UIControl : public UIView {
  public:
    //! Sends `action` to `target` for `events`. The target is not retained
    //! (its owner keeps it); once it is gone its actions are no longer sent.
    void addTarget(NSObject* target, std::function<void(NSObject* self, NSObject* sender)> action,
                   unsigned events);
    //! The events whose actions an interface file's connection names.
    virtual unsigned defaultControlEvents() const = 0;

    bool isTracking() const { return trackedTouch_ != nullptr; }
    //! How many controls follow a finger now; while any does, the main run
    //! loop is in its tracking mode.
    static int trackingCount();

    void touchesBegan(NSSet* touches) override;
    void touchesMoved(NSSet* touches) override;
    void touchesEnded(NSSet* touches) override;
    void touchesCancelled(NSSet* touches) override;

  protected:
    ~UIControl() override;
    void sendActions(unsigned events);
    //! Tracking hooks, with the touch's location in the control.
    virtual void beginTracking(CGPoint) {}
    virtual void continueTracking(CGPoint) {}
    virtual void endTracking(CGPoint, bool) {}
    bool highlighted() const { return highlighted_; }

  private:
    void startTracking(UITouch* touch);
    void stopTracking();

    struct Target {
        Weak<NSObject> target;
        std::function<void(NSObject*, NSObject*)> action;
        unsigned events;
    };
    std::vector<Target> targets_;
    UITouch* trackedTouch_ = nullptr;
    bool highlighted_ = false;
};

//! A push button with a title, or the round "i" info button.
class UIButton : public UIControl {
  public:
    void initWithCoder(platform::Coder& coder) override;
    unsigned defaultControlEvents() const override { return UIControlEventTouchUpInside; }
    void draw(platform::Painter& painter) override;
    //! Info buttons answer touches a little outside their small frame.
    bool pointInside(CGPoint p) const override;

    const std::string& title() const { return title_; }

    //! Keys that press the button on a desktop ("s", "escape", ...).
    const std::vector<std::string>& keyEquivalents() const { return keys_; }
    //! Presses the button as a tap would: its touch-up-inside actions.
    void press() { sendActions(UIControlEventTouchUpInside); }

  private:
    std::string title_;
    std::vector<std::string> keys_;
    bool info_ = false;
    UIColor tint_{0.25f, 0.45f, 0.85f, 1.0f};
};

//! A horizontal slider; its value runs from minimumValue to maximumValue and
//! an action is sent at every change while the thumb is dragged.
class UISlider : public UIControl {
  public:
    void initWithCoder(platform::Coder& coder) override;
    unsigned defaultControlEvents() const override { return UIControlEventValueChanged; }
    void draw(platform::Painter& painter) override;

    float value() const { return value_; }
    void setValue(float value);
    float minimumValue() const { return min_; }
    float maximumValue() const { return max_; }

  protected:
    void beginTracking(CGPoint p) override;
    void continueTracking(CGPoint p) override;

  private:
    void moveThumbTo(float x);
    float value_ = 0.0f;
    float min_ = 0.0f;
    float max_ = 1.0f;
    float grab_ = 0.0f;  // where on the thumb the finger holds it
};

//! A line of text.
class UILabel : public UIView {
  public:
    UILabel();
    void initWithCoder(platform::Coder& coder) override;
    void draw(platform::Painter& painter) override;

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }

    enum class Alignment { Left, Center, Right };

  private:
    std::string text_;
    float fontSize_ = 17.0f;
    UIColor textColor_{1, 1, 1, 1};
    Alignment alignment_ = Alignment::Left;
};
