// Keeps the string on a scale: the toy passes every pitch its aim sets
// through apply(), which, once a tuning is installed, moves the pitch the
// string sounds onto the tuning's note and returns the frequency to set for
// it. With none installed the pitch passes unchanged. Main thread only.
#pragma once

#include "platform/kit/Tuning.h"

namespace platform::pitchSnap {

//! Snaps to `tuning` (owned by the caller, alive while installed); nullptr
//! switches snapping off.
void install(const Tuning* tuning, Snap mode);

//! The frequency to set for the aim's `setHz`. Allocates nothing.
float apply(float setHz);

}  // namespace platform::pitchSnap
