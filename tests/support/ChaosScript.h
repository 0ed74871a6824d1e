// A seeded generator of valid touch scripts for the headless player: several
// fingers at once, aiming and launching, the settings opened and their sliders
// dragged (Done pressed while a slider is still held, too), resign and
// activate, cancelled touches, touches on the very edges of the screen. The
// same seed always gives the same script, so a failing run can be replayed.
#pragma once

#include <cstdint>
#include <string>

namespace chaos {

//! What a script exercises, counted as it is written.
struct Coverage {
    int fingersAtOnce = 0;  // the most fingers down together
    int launches = 0;       // a finger lifted on the playfield while two aim
    int cancels = 0;
    int settingsOpened = 0;  // taps on the info button
    int sliderDrags = 0;
    int doneWhileSliderHeld = 0;
    int resigns = 0;
    int activates = 0;
};

struct Script {
    std::string text;
    int lastFrame = 0;
    Coverage coverage;
};

//! A script whose events run up to about frame `frames` (at least 1).
Script generate(uint32_t seed, int frames);

}  // namespace chaos
