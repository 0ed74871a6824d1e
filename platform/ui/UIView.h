// UIView: a rectangle of the screen with subviews, drawn by the compositor
// and receiving the touches that land on it.
//
// Views are laid out in landscape screen points (480 x 320, origin top left),
// the way the user holds the phone. The window's own space, which a touch
// reports with locationInView(nullptr), is the phone's portrait one.
#pragma once

#include <vector>

#include "platform/ui/CGGeometry.h"
#include "platform/ui/NSObject.h"
#include "platform/ui/UITouch.h"

class CALayer;
class UIViewController;
class UIWindow;

namespace platform {
class Coder;
class Painter;
}  // namespace platform

class UIView : public NSObject {
  public:
    UIView();
    explicit UIView(CGRect frame);

    //! Reads the view's properties from its interface-file entry.
    virtual void initWithCoder(platform::Coder& coder);

    //! The backing layer, made on first use by makeLayer (the layer class).
    CALayer* layer();

    CGRect frame() const { return frame_; }
    void setFrame(CGRect frame);
    CGRect bounds() const { return {{0, 0}, frame_.size}; }

    UIView* superview() const { return superview_; }
    UIWindow* window() const;
    const std::vector<Ref<UIView>>& subviews() const { return subviews_; }
    void addSubview(UIView* view);
    void removeFromSuperview();

    //! Lays the view out at the next layoutIfNeeded (the window does this
    //! before every composition).
    void setNeedsLayout() { needsLayout_ = true; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}

    //! The deepest visible, interactive view containing `p` (own coordinates).
    virtual UIView* hitTest(CGPoint p);
    virtual bool pointInside(CGPoint p) const { return bounds().contains(p); }
    //! A landscape screen point in this view's coordinates.
    CGPoint convertFromScreen(CGPoint screen) const;
    //! The view's frame in screen coordinates.
    CGRect screenFrame() const;

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    UIColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(UIColor color) { backgroundColor_ = color; }

    //! The controller whose view this is (not owned), or nullptr.
    UIViewController* viewController() const { return controller_.get(); }
    void setViewController(UIViewController* controller);

    //! Touch handling. A view that handles none itself hands its events to
    //! the unhandled-touch handler, if one is installed.
    virtual void touchesBegan(NSSet* touches);
    virtual void touchesMoved(NSSet* touches);
    virtual void touchesEnded(NSSet* touches);
    virtual void touchesCancelled(NSSet* touches);

    //! What receives the touch events of views that handle none themselves:
    //! nothing by default. A layer above this one installs itself here (the
    //! music kit does, for the GL view it serves), so this layer never calls
    //! up to it by name.
    using UnhandledTouchesHandler = void (*)(UIView* view, NSSet* touches);
    static void setUnhandledTouchesHandler(UnhandledTouchesHandler handler);

    //! Draws the view's own content in its own coordinates (not its
    //! subviews); the default fills the background colour.
    virtual void draw(platform::Painter& painter);

  protected:
    ~UIView() override;
    //! The class of the backing layer.
    virtual CALayer* makeLayer();
    //! Called after the view joined or left a window.
    virtual void didMoveToWindow() {}

  private:
    void setSuperview(UIView* superview);
    CGRect frame_;
    UIView* superview_ = nullptr;  // not owned: the superview owns us
    std::vector<Ref<UIView>> subviews_;
    CALayer* layer_ = nullptr;
    Weak<UIViewController> controller_;
    UIColor backgroundColor_;
    bool hidden_ = false;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool needsLayout_ = true;

    friend class UIWindow;
};
