// Prints the samples of the toy's two voices, STK's plucked string and
// shaker, for a table of seeds and settings, as hexadecimal floats: the
// browser's test compares what the wasm build of STK prints under node with
// what the native build (Debian's libstk) prints, line by line.
#include <stk/Plucked.h>
#include <stk/Shakers.h>

#include <cstdio>

#include "platform/kit/MoRandom.h"

int main() {
    constexpr unsigned kSeeds[] = {1, 42, 20260101, 4294967295u};
    constexpr double kPitches[] = {200.0, 441.0, 3000.0};
    constexpr int kSamples = 2000;
    for (const unsigned seed : kSeeds) {
        for (const double pitch : kPitches) {
            // Building a voice reseeds rand() from the clock, as in the toy:
            // the seed is set after, and the voices draw from the sound's
            // stream, as the audio callback does.
            stk::Plucked pluck(200.0);
            stk::Shakers shaker;
            MoRandom::seed(seed);
            const MoRandom::SoundStream sound;
            pluck.setFrequency(pitch);
            pluck.pluck(1.0);
            shaker.noteOn(1.0, 0.9);
            std::printf("seed %u pitch %g\n", seed, pitch);
            for (int i = 0; i < kSamples; ++i) {
                if (i == kSamples / 2) {
                    pluck.pluck(0.5);
                    shaker.noteOn(0.7, 0.4);
                }
                std::printf("%a %a\n", pluck.tick(0), shaker.tick(0));
            }
        }
    }
    return 0;
}
