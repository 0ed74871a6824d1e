#include "platform/ui/UITouch.h"

#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

CGPoint UITouch::locationInView(UIView* view) const {
    if (!view) {
        return location_;
    }
    return view->convertFromScreen(screenLocation());
}

CGPoint UITouch::screenLocation() const {
    // The portrait window point (x, y) is the landscape screen point
    // (y, 320 - x).
    return {location_.y, kScreenHeight - location_.x};
}

CGPoint UITouch::windowLocation(CGPoint screen) {
    return {kScreenHeight - screen.y, screen.x};
}
