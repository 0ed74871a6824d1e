/*
 * Keeps the tree of views and answers questions about it by walking the links: up to find the
 * window or a screen position, down for layout, hit testing and window notices. Frames are
 * relative to the superview. A superview holds counted references to its subviews and they point
 * back with a plain pointer, so both sides must change together, which addSubview and
 * removeFromSuperview see to. Touches that no subclass handles go to one handler shared by all
 * views.
 */
#include "platform/ui/UIView.h"

#include <algorithm>

#include "platform/ui/CALayer.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Painter.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

UIView::UIView() = default;

UIView::UIView(CGRect frame) : frame_(frame) {}

UIView::~UIView() {
    for (const Ref<UIView>& v : subviews_) {
        // A subview can outlive us through another reference and must not keep a dangling pointer.
        v->superview_ = nullptr;
    }
    if (layer_) {
        layer_->release();
    }
}

void UIView::initWithCoder(platform::Coder& coder) {
    frame_ = coder.rect("frame", frame_);
    backgroundColor_ = coder.color("backgroundColor", backgroundColor_);
    hidden_ = coder.boolean("hidden", hidden_);
    userInteractionEnabled_ = coder.boolean("userInteractionEnabled", userInteractionEnabled_);
    multipleTouchEnabled_ = coder.boolean("multipleTouchEnabled", multipleTouchEnabled_);
    // The loader adds the listed subviews once every object exists.
    coder.ids("subviews");
}

void UIView::setViewController(UIViewController* controller) {
    controller_ = controller;
}

CALayer* UIView::layer() {
    if (!layer_) {
        // Made lazily rather than in the constructor, where a subclass's makeLayer would not yet
        // be reached.
        layer_ = makeLayer();
        layer_->setBounds(bounds());
    }
    return layer_;
}

CALayer* UIView::makeLayer() {
    return new CALayer();
}

void UIView::setFrame(CGRect frame) {
    // Moving alone leaves the bounds unchanged, so only a new size calls for layout.
    if (frame.size != frame_.size) {
        needsLayout_ = true;
    }
    frame_ = frame;
    if (layer_) {
        layer_->setBounds(bounds());
    }
}

UIWindow* UIView::window() const {
    const UIView* v = this;
    while (v->superview_) {
        v = v->superview_;
    }
    return dynamic_cast<UIWindow*>(const_cast<UIView*>(v));
}

void UIView::addSubview(UIView* view) {
    if (!view || view == this) {
        return;
    }
    // Leaving the old superview may drop the last reference. Re-adding a present subview moves it
    // to the end of the list, where hitTest looks first.
    Ref<UIView> keep(view);
    view->removeFromSuperview();
    subviews_.push_back(keep);
    view->setSuperview(this);
}

void UIView::removeFromSuperview() {
    UIView* parent = superview_;
    if (!parent) {
        return;
    }
    Ref<UIView> keep(this);
    auto& list = parent->subviews_;
    list.erase(std::find(list.begin(), list.end(), this));
    setSuperview(nullptr);
}

void UIView::setSuperview(UIView* superview) {
    UIWindow* before = window();
    superview_ = superview;
    // Moving a view between superviews in one window gives two notices, since it leaves the window
    // before it joins again.
    if (window() != before) {
        // The whole subtree moved with us.
        struct Notify {
            static void run(UIView* v) {
                v->didMoveToWindow();
                for (const Ref<UIView>& s : v->subviews_) {
                    run(s.get());
                }
            }
        };
        Notify::run(this);
    }
}

void UIView::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared first, so a setNeedsLayout made during layoutSubviews survives for the next
        // pass. Subviews come afterwards and pick up sizes just set here.
        needsLayout_ = false;
        layoutSubviews();
    }
    for (const Ref<UIView>& v : subviews_) {
        v->layoutIfNeeded();
    }
}

UIView* UIView::hitTest(CGPoint p) {
    if (hidden_ || !userInteractionEnabled_ || !pointInside(p)) {
        return nullptr;
    }
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        UIView* v = it->get();
        // For a subview at (30, 30), the point (50, 40) becomes (20, 10).
        const CGPoint local{p.x - v->frame_.origin.x, p.y - v->frame_.origin.y};
        if (UIView* hit = v->hitTest(local)) {
            return hit;
        }
    }
    return this;
}

CGRect UIView::screenFrame() const {
    CGRect r = frame_;
    for (const UIView* v = superview_; v; v = v->superview_) {
        r.origin.x += v->frame_.origin.x;
        r.origin.y += v->frame_.origin.y;
    }
    return r;
}

CGPoint UIView::convertFromScreen(CGPoint screen) const {
    const CGRect r = screenFrame();
    return {screen.x - r.origin.x, screen.y - r.origin.y};
}

namespace {

UIView::UnhandledTouchesHandler g_unhandledTouches = nullptr;

// With no handler installed the touches are dropped.
void unhandled(UIView* view, NSSet* touches) {
    if (g_unhandledTouches) {
        g_unhandledTouches(view, touches);
    }
}

}  // namespace

void UIView::setUnhandledTouchesHandler(UnhandledTouchesHandler handler) {
    g_unhandledTouches = handler;
}

void UIView::touchesBegan(NSSet* touches) {
    unhandled(this, touches);
}
void UIView::touchesMoved(NSSet* touches) {
    unhandled(this, touches);
}
void UIView::touchesEnded(NSSet* touches) {
    unhandled(this, touches);
}
void UIView::touchesCancelled(NSSet* touches) {
    unhandled(this, touches);
}

void UIView::draw(platform::Painter& painter) {
    if (backgroundColor_.a > 0.0f) {
        painter.fillRect(bounds(), backgroundColor_);
    }
}
