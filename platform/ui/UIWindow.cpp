#include "platform/ui/UIWindow.h"

#include <algorithm>

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIControl.h"

namespace {

Weak<UIWindow> g_keyWindow;
UIWindow::Observer* g_observer = nullptr;

}  // namespace

UIWindow::UIWindow() : UIView(CGRectMake(0, 0, kScreenWidth, kScreenHeight)) {}

UIWindow::~UIWindow() {
    // The key window reference is weak: it lets go of us by itself.
    cancelAllTouches();
}

void UIWindow::initWithCoder(platform::Coder& coder) {
    UIView::initWithCoder(coder);
    if (coder.boolean("visible")) {
        makeKeyAndVisible();
    }
}

void UIWindow::makeKeyAndVisible() {
    setHidden(false);
    g_keyWindow = this;
}

UIWindow* UIWindow::keyWindow() {
    return g_keyWindow.get();
}

void UIWindow::setObserver(Observer* observer) {
    g_observer = observer;
}

void UIWindow::sendTouches(UITouchPhase phase, std::span<const Finger> fingers) {
    // Touches of one event are handed to each view together, views in the
    // order their first finger is listed.
    struct Delivery {
        UIView* view;
        NSSet touches;
    };
    std::vector<Delivery> deliveries;
    std::vector<int64_t> ended;
    std::vector<Finger> taken;
    for (const Finger& f : fingers) {
        auto it = std::find_if(tracked_.begin(), tracked_.end(),
                               [&](const Tracked& t) { return t.id == f.id; });
        if (phase == UITouchPhaseBegan) {
            if (it != tracked_.end() || transition_) {
                continue;
            }
            UIView* view = hitTest(f.screen);
            if (!view) {
                continue;
            }
            // A view that takes one touch at a time ignores further fingers.
            const bool busy = std::any_of(tracked_.begin(), tracked_.end(),
                                          [&](const Tracked& t) { return t.view == view; });
            if (busy && !view->isMultipleTouchEnabled()) {
                continue;
            }
            // A finger keeps its view alive; the window keeps no finger on
            // itself, which would keep it alive for ever.
            tracked_.push_back({f.id, new UITouch(phase, UITouch::windowLocation(f.screen)), view,
                                view == this ? Ref<UIView>() : Ref<UIView>(view)});
            it = tracked_.end() - 1;
        } else if (it == tracked_.end()) {
            continue;
        }
        it->touch->setPhase(phase);
        it->touch->setLocation(UITouch::windowLocation(f.screen));
        auto d = std::find_if(deliveries.begin(), deliveries.end(),
                              [&](const Delivery& x) { return x.view == it->view; });
        if (d == deliveries.end()) {
            deliveries.push_back({it->view, {}});
            d = deliveries.end() - 1;
        }
        d->touches.addObject(it->touch);
        if (phase == UITouchPhaseEnded || phase == UITouchPhaseCancelled) {
            ended.push_back(f.id);
        }
        if (g_observer) {
            taken.push_back(f);
        }
    }
    if (g_observer && !taken.empty()) {
        g_observer->touchesTaken(phase, taken);
    }

    // Views stay alive through their delivery even if it removes them. The
    // window is not retained: its destructor cancels the fingers on it.
    std::vector<Ref<UIView>> keep;
    for (Delivery& d : deliveries) {
        if (d.view != this) {
            keep.emplace_back(d.view);
        }
    }
    for (Delivery& d : deliveries) {
        switch (phase) {
            case UITouchPhaseBegan:
                d.view->touchesBegan(&d.touches);
                break;
            case UITouchPhaseMoved:
            case UITouchPhaseStationary:
                d.view->touchesMoved(&d.touches);
                break;
            case UITouchPhaseEnded:
                d.view->touchesEnded(&d.touches);
                break;
            case UITouchPhaseCancelled:
                d.view->touchesCancelled(&d.touches);
                break;
        }
    }
    for (int64_t id : ended) {
        auto it = std::find_if(tracked_.begin(), tracked_.end(),
                               [id](const Tracked& t) { return t.id == id; });
        if (it != tracked_.end()) {
            delete it->touch;
            tracked_.erase(it);
        }
    }
}

namespace {

UIButton* buttonFor(UIView& view, const std::string& key) {
    if (view.isHidden()) {
        return nullptr;
    }
    if (auto* button = dynamic_cast<UIButton*>(&view)) {
        const auto& keys = button->keyEquivalents();
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
            return button;
        }
    }
    for (const Ref<UIView>& sub : view.subviews()) {
        if (UIButton* b = buttonFor(*sub, key)) {
            return b;
        }
    }
    return nullptr;
}

}  // namespace

bool UIWindow::sendKeyEquivalent(const std::string& key) {
    if (transition_) {
        return false;
    }
    UIButton* button = buttonFor(*this, key);
    if (!button) {
        return false;
    }
    Ref<UIButton> keep(button);
    if (g_observer) {
        g_observer->buttonPressed(*button);
    }
    button->press();
    return true;
}

void UIWindow::cancelAllTouches() {
    std::vector<Finger> fingers;
    for (const Tracked& t : tracked_) {
        fingers.push_back({t.id, t.touch->screenLocation()});
    }
    if (!fingers.empty()) {
        sendTouches(UITouchPhaseCancelled, fingers);
    }
}

void UIWindow::beginTransition(Transition transition) {
    // Fingers already down stay with their views; new ones wait for the end.
    transition_ = std::make_unique<Transition>(std::move(transition));
}

void UIWindow::advanceTransition(double timestamp) {
    if (!transition_) {
        return;
    }
    Ref<UIWindow> keep(this);  // the completion may let the window go
    if (transition_->start < 0.0) {
        transition_->start = timestamp;
    }
    if (timestamp - transition_->start >= transition_->duration) {
        auto done = std::move(transition_);
        if (done->completion) {
            done->completion();
        }
    }
}
