#include "platform/ui/UITouch.h"

CGPoint UITouch::locationInView(UIView*) const {
    return location_;
}
