// The touch script's word for each touch phase: the headless player reads
// scripts, and the window writes its sessions as scripts.
#pragma once

#include "platform/ui/UITouch.h"

namespace platform {

//! The script's word for a touch phase: down, move, up or cancel. A touch
//! that stayed still is written as a move.
constexpr const char* phaseWord(UITouchPhase phase) {
    switch (phase) {
        case UITouchPhaseBegan:
            return "down";
        case UITouchPhaseMoved:
        case UITouchPhaseStationary:
            return "move";
        case UITouchPhaseEnded:
            return "up";
        default:
            return "cancel";
    }
}

}  // namespace platform
