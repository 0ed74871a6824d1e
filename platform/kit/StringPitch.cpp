#include "platform/kit/StringPitch.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace platform::stringPitch {
namespace {

// The rate the voice believes in, and the rate it is ticked at.
constexpr double kVoiceRate = 44100.0;
constexpr double kTickRate = 48000.0;
// The string's loop filter averages two ticks: half a tick of delay at every
// frequency.
constexpr double kLoopFilterDelay = 0.5;

}  // namespace

double soundingPitch(double setHz) {
    const double f = std::clamp(setHz, kLowestSet, kHighestSet);
    // The delay the string asks of its line, split as the line splits it:
    // whole ticks, and a fraction of 0.5 to 1.5 made by a first-order allpass.
    const double delay = kVoiceRate / f - kLoopFilterDelay;
    double alpha = delay - std::floor(delay);
    if (alpha < 0.5) {
        alpha += 1.0;
    }
    const double coefficient = (1.0 - alpha) / (1.0 + alpha);
    const double whole = delay - alpha;
    // The loop: whole ticks, the allpass, the filter and the one tick of
    // feedback; its lowest partial is where its phase delay is one period.
    // The allpass's delay changes slowly with frequency: a few fixed-point
    // steps converge to double precision.
    double w = 2.0 * std::numbers::pi / (kVoiceRate / f + 1.0);
    for (int i = 0; i < 8; ++i) {
        const std::complex<double> z = std::polar(1.0, -w);
        const double phase = std::arg((coefficient + z) / (1.0 + coefficient * z));
        w = 2.0 * std::numbers::pi / (whole + kLoopFilterDelay + 1.0 - phase / w);
    }
    return w / (2.0 * std::numbers::pi) * kTickRate;
}

double setPitchFor(double soundingHz) {
    const double lo = soundingPitch(kLowestSet);
    const double hi = soundingPitch(kHighestSet);
    const double target = std::clamp(soundingHz, lo, hi);
    // Without the allpass's error the string sounds at tick / (voice / f + 1);
    // its inverse starts a few secant steps on the whole model.
    const auto held = [](double f) { return std::clamp(f, kLowestSet, kHighestSet); };
    double x0 = held(kVoiceRate * target / (kTickRate - target));
    double y0 = soundingPitch(x0) - target;
    double x1 = x0 < kHighestSet ? held(x0 * (1.0 + 1e-6)) : x0 * (1.0 - 1e-6);
    double best = x0, bestError = std::abs(y0);
    for (int i = 0; i < 12 && bestError > 0.0; ++i) {
        const double y1 = soundingPitch(x1) - target;
        if (std::abs(y1) < bestError) {
            best = x1;
            bestError = std::abs(y1);
        }
        if (y1 == y0) {
            break;
        }
        const double x2 = held(x1 - y1 * (x1 - x0) / (y1 - y0));
        x0 = x1;
        y0 = y1;
        x1 = x2;
    }
    return best;
}

}  // namespace platform::stringPitch
