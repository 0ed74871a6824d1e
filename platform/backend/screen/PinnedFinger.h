// A finger the mouse's right button pins: it stays down after the button is
// released, until a right-click lifts it; the overlay rings it.
#pragma once

#include <cstdint>

#include "platform/ui/CGGeometry.h"

namespace platform {

struct PinnedFinger {
    int64_t id;
    CGPoint at;  // screen points
    bool down;   // false while lifted by a pause or a lost focus
};

}  // namespace platform
