// Where the 3:2 field sits in a drawable of any size: as large as fits,
// centred, the margins left over.
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/ui/UIWindow.h"

namespace platform {

struct Letterbox {
    int x = 0, y = 0, width = int(kScreenWidth), height = int(kScreenHeight);  // pixels
    float scale = 1.0f;                                                        // pixels a point
};

//! The field's place in a drawable of width x height pixels.
inline Letterbox fitField(int width, int height) {
    Letterbox box;
    box.scale =
        std::max(std::min(float(width) / kScreenWidth, float(height) / kScreenHeight), 0.01f);
    box.width = int(std::lround(kScreenWidth * box.scale));
    box.height = int(std::lround(kScreenHeight * box.scale));
    box.x = (width - box.width) / 2;
    box.y = (height - box.height) / 2;
    return box;
}

}  // namespace platform
