// The field's objects as text, every float in the shortest form that reads
// back to it: what a window test and the player's replay of its session
// compare, object by object.
#pragma once

#include <charconv>
#include <string>

#include "renderer.h"

namespace testing_support {

inline std::string exactly(float v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

//! One line a flying building (its slot, kind, place, angle, spin, speed and
//! collisions) and one a finger's marker (its slot, the building it carries,
//! place, angle).
inline std::string fieldText() {
    std::string s;
    for (int i = 0; i < kNumBouncers; ++i) {
        const Projectile& p = *g_bouncers[i];
        if (p.active) {
            s += "building " + std::to_string(i) + " kind " + std::to_string(p.textureIndex) +
                 " at " + exactly(p.position.x) + " " + exactly(p.position.y) + " angle " +
                 exactly(p.orientation.x) + " spin " + exactly(p.spin) + " velocity " +
                 exactly(p.velocity.x) + " " + exactly(p.velocity.y) + " hits " +
                 std::to_string(p.collisionCount) + "\n";
        }
    }
    for (int i = 0; i < kNumTouches; ++i) {
        const TouchEntity& t = *g_touches[i];
        if (t.active) {
            s += "marker " + std::to_string(i) + " carries " + std::to_string(t.textureIndex) +
                 " at " + exactly(t.position.x) + " " + exactly(t.position.y) + " angle " +
                 exactly(t.orientation.x) + "\n";
        }
    }
    return s;
}

}  // namespace testing_support
