/*
 * Turns touch events into control state and target actions. A control follows one finger at a
 * time, remembering its touch until it lifts, is cancelled or the control is destroyed. The slider
 * moves its thumb through the tracking hooks, while the button needs only the touch-up-inside
 * action. A count shared by all controls switches the main run loop's mode when the first starts
 * tracking and when the last stops, so each start needs exactly one stop. The label is a plain
 * view that draws text.
 */
#include "platform/ui/UIControl.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/NSRunLoop.h"
#include "platform/ui/Painter.h"

// --- UIControl ---------------------------------------------------------------

namespace {

int g_tracking = 0;  // controls following a finger

}  // namespace

// A control destroyed in mid-drag must still give back its count, or the run loop would stay in
// tracking mode.
UIControl::~UIControl() {
    if (trackedTouch_) {
        stopTracking();
    }
}

int UIControl::trackingCount() {
    return g_tracking;
}

void UIControl::addTarget(NSObject* target,
                          std::function<void(NSObject* self, NSObject* sender)> action,
                          unsigned events) {
    targets_.push_back({Weak<NSObject>(target), std::move(action), events});
}

void UIControl::sendActions(unsigned events) {
    // An action may drop the last other reference to this control; this one keeps targets_ valid
    // until the loop ends.
    Ref<UIControl> keep(this);
    // An action may add targets: only those present now are sent to, each
    // only while it lives, and kept alive for its call.
    const std::size_t n = targets_.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!(targets_[i].events & events)) {
            continue;
        }
        if (Ref<NSObject> target = targets_[i].target.lock()) {
            // Copied because the action may call addTarget, which can reallocate targets_ and
            // destroy the stored function while it runs.
            auto action = targets_[i].action;
            action(target.get(), this);
        }
    }
}

void UIControl::startTracking(UITouch* touch) {
    trackedTouch_ = touch;
    highlighted_ = true;
    // While any control follows a finger the run loop is in tracking mode.
    if (g_tracking++ == 0) {
        NSRunLoop::mainRunLoop()->setCurrentMode(UITrackingRunLoopMode);
    }
}

void UIControl::stopTracking() {
    trackedTouch_ = nullptr;
    highlighted_ = false;
    // With two controls held at once the count goes 2, 1, 0, and only the last step restores the
    // default mode.
    if (--g_tracking == 0) {
        NSRunLoop::mainRunLoop()->setCurrentMode(NSDefaultRunLoopMode);
    }
}

void UIControl::touchesBegan(NSSet* touches) {
    if (trackedTouch_) {
        return;
    }
    // The first touch listed is the one followed, so the set must hold at least one.
    startTracking(*touches->begin());
    beginTracking(trackedTouch_->locationInView(this));
}

void UIControl::touchesMoved(NSSet* touches) {
    for (UITouch* t : *touches) {
        if (t == trackedTouch_) {
            const CGPoint p = t->locationInView(this);
            highlighted_ = pointInside(p);
            continueTracking(p);
        }
    }
}

void UIControl::touchesEnded(NSSet* touches) {
    for (UITouch* t : *touches) {
        if (t == trackedTouch_) {
            const CGPoint p = t->locationInView(this);
            const bool inside = pointInside(p);
            // Tracking ends before the hook and the actions, so they see isTracking() as false.
            // The position is tested earlier still, since either could change the frame.
            stopTracking();
            endTracking(p, inside);
            if (inside) {
                sendActions(UIControlEventTouchUpInside);
            }
        }
    }
}

void UIControl::touchesCancelled(NSSet* touches) {
    for (UITouch* t : *touches) {
        if (t == trackedTouch_) {
            // Neither endTracking nor an action follows a cancelled touch; a slider keeps the
            // value it was dragged to.
            stopTracking();
        }
    }
}

// --- UIButton ----------------------------------------------------------------

void UIButton::initWithCoder(platform::Coder& coder) {
    UIControl::initWithCoder(coder);
    title_ = coder.string("title");
    info_ = coder.string("type", "rounded") == "info";
    tint_ = coder.color("tintColor", tint_);
    keys_ = coder.ids("keyEquivalents");
}

bool UIButton::pointInside(CGPoint p) const {
    // The small info button takes touches within a finger's width around it.
    const float slop = info_ ? 12.0f : 0.0f;
    const CGRect b = bounds();
    // A 20 by 20 info button takes x from -12 up to, but not including, 32. hitTest asks the
    // superview first, so the margin counts only where it lies inside the superview.
    return p.x >= -slop && p.y >= -slop && p.x < b.size.width + slop && p.y < b.size.height + slop;
}

void UIButton::draw(platform::Painter& painter) {
    const CGRect b = bounds();
    const float k = highlighted() ? 0.6f : 1.0f;
    if (info_) {
        const CGPoint c{b.size.width / 2, b.size.height / 2};
        const float r = std::min(b.size.width, b.size.height) / 2;
        const UIColor ink{0.9f * k, 0.9f * k, 0.95f * k, 0.9f};
        painter.strokeCircle(c, r - 1, 2.0f, ink);
        painter.drawText("i", b, r * 1.3f, ink, platform::TextAlignment::Center);
        return;
    }
    painter.fillRoundedRect(b, 6.0f, {tint_.r * k, tint_.g * k, tint_.b * k, tint_.a});
    painter.drawText(title_, b, 15.0f, {1, 1, 1, 1}, platform::TextAlignment::Center);
}

// --- UISlider ----------------------------------------------------------------

namespace {

constexpr float kThumbRadius = 11.0f;

}  // namespace

void UISlider::initWithCoder(platform::Coder& coder) {
    UIControl::initWithCoder(coder);
    min_ = float(coder.number("minimumValue", min_));
    max_ = float(coder.number("maximumValue", max_));
    // The negated test refuses NaN bounds too. Equal bounds must fail because the thumb position
    // divides by max_ - min_.
    if (!(max_ > min_)) {
        throw platform::InterfaceError(coder.file(), coder.entry(),
                                       "maximumValue must be greater than minimumValue");
    }
    setValue(float(coder.number("value", value_)));
}

// Sends no action, unlike a drag, so an action may call it without setting off another.
void UISlider::setValue(float value) {
    value_ = std::clamp(value, min_, max_);
}

void UISlider::beginTracking(CGPoint p) {
    // A finger on the thumb keeps its hold on it; elsewhere the thumb jumps.
    const float span = bounds().size.width - 2 * kThumbRadius;
    const float thumbX = kThumbRadius + span * (value_ - min_) / (max_ - min_);
    // At width 222 the span is 200, and value 0.5 in 0..1 puts the thumb at 111. A finger at 116
    // gives grab_ 5 and leaves the value alone; one at 161 gives grab_ 0 and the value (161 - 11)
    // / 200 = 0.75.
    grab_ = std::fabs(p.x - thumbX) <= kThumbRadius ? p.x - thumbX : 0.0f;
    moveThumbTo(p.x - grab_);
}

void UISlider::continueTracking(CGPoint p) {
    moveThumbTo(p.x - grab_);
}

void UISlider::moveThumbTo(float x) {
    const float span = bounds().size.width - 2 * kThumbRadius;
    // A finger past either end pins the value to that bound; a slider too narrow to leave any span
    // yields min_ instead of dividing by zero.
    const float t = span > 0 ? std::clamp((x - kThumbRadius) / span, 0.0f, 1.0f) : 0.0f;
    const float value = min_ + t * (max_ - min_);
    if (value != value_) {
        value_ = value;
        sendActions(UIControlEventValueChanged);
    }
}

void UISlider::draw(platform::Painter& painter) {
    const CGRect b = bounds();
    const float cy = b.size.height / 2;
    const float span = b.size.width - 2 * kThumbRadius;
    const float thumbX = kThumbRadius + span * (value_ - min_) / (max_ - min_);
    painter.fillRoundedRect(CGRectMake(kThumbRadius, cy - 2, span, 4), 2, {0.45f, 0.45f, 0.5f, 1});
    painter.fillRoundedRect(CGRectMake(kThumbRadius, cy - 2, thumbX - kThumbRadius, 4), 2,
                            {0.25f, 0.5f, 0.95f, 1});
    const float k = highlighted() ? 0.8f : 1.0f;
    painter.fillCircle({thumbX, cy}, kThumbRadius, {0.95f * k, 0.95f * k, 0.95f * k, 1});
    painter.strokeCircle({thumbX, cy}, kThumbRadius, 1.0f, {0.6f, 0.6f, 0.6f, 1});
}

// --- UILabel -----------------------------------------------------------------

UILabel::UILabel() {
    // hitTest then passes over the label, so one placed on a button does not swallow the tap.
    setUserInteractionEnabled(false);
}

void UILabel::initWithCoder(platform::Coder& coder) {
    UIView::initWithCoder(coder);
    text_ = coder.string("text");
    fontSize_ = float(coder.number("fontSize", fontSize_));
    textColor_ = coder.color("textColor", textColor_);
    const std::string align = coder.string("textAlignment", "left");
    if (align == "center") {
        alignment_ = Alignment::Center;
    } else if (align == "right") {
        alignment_ = Alignment::Right;
    } else if (align != "left") {
        throw platform::InterfaceError(coder.file(), coder.entry(),
                                       "textAlignment must be left, center or right");
    }
}

void UILabel::draw(platform::Painter& painter) {
    UIView::draw(painter);
    const auto align = alignment_ == Alignment::Center  ? platform::TextAlignment::Center
                       : alignment_ == Alignment::Right ? platform::TextAlignment::Right
                                                        : platform::TextAlignment::Left;
    painter.drawText(text_, bounds(), fontSize_, textColor_, align);
}
