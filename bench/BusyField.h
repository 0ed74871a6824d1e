// The busy field both benchmarks draw: 100 buildings in flight, crowded
// enough to collide, none retiring within a run, every other one burning.
#pragma once

#include "renderer.h"

inline void fillBusyField() {
    setCollisionNum(1000.0f);
    for (int i = 0; i < kNumBouncers; ++i) {
        Projectile* p = g_bouncers[i];
        p->active = true;
        p->position.set(float(20 + (i * 37) % 440), float(20 + (i * 53) % 280), 0);
        p->velocity.set(float(i % 7) - 3, float(i % 5) - 2, 0);
        p->textureIndex = i % 4;
        p->size = float(10 * p->textureIndex + 25);
        p->collisionCount = i % 2 ? 700 : 0;
    }
}
