/*
 * Holds the one installed tuning and snaps in terms of the sounding pitch, not the set frequency,
 * converting there and back through StringPitch.
 */
#include "platform/kit/PitchSnap.h"

#include "platform/kit/StringPitch.h"

namespace platform::pitchSnap {
namespace {
const Tuning* installed = nullptr;
Snap snapMode = Snap::Nearest;
}  // namespace

void install(const Tuning* tuning, Snap mode) {
    installed = tuning;
    snapMode = mode;
}

float apply(float setHz) {
    if (!installed) {
        return setHz;
    }
    const double note = installed->snap(stringPitch::soundingPitch(setHz), snapMode);
    return float(stringPitch::setPitchFor(note));
}

}  // namespace platform::pitchSnap
