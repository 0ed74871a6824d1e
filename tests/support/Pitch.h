// The pitch of a sound, measured as the tests hear it: the frequency of the
// strongest spectral peak near a guess, found on a Hann-windowed spectrum
// evaluated at any frequency (a coarse scan, then a golden-section search).
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace testing_support {

//! The magnitude of a Hann-windowed `samples` (mono) at `hz`.
inline double spectrumAt(const std::vector<float>& samples, double rate, double hz) {
    double re = 0.0, im = 0.0;
    const std::size_t n = samples.size();
    const double step = 2.0 * std::numbers::pi * hz / rate;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n - 1));
        re += w * samples[i] * std::cos(step * double(i));
        im -= w * samples[i] * std::sin(step * double(i));
    }
    return std::hypot(re, im);
}

//! The spectral peak of `samples` within `cents` of `guessHz`.
inline double spectralPeak(const std::vector<float>& samples, double rate, double guessHz,
                           double cents = 60.0) {
    const auto at = [&](double c) { return guessHz * std::exp2(c / 1200.0); };
    double best = -cents, bestMagnitude = -1.0;
    for (double c = -cents; c <= cents; c += 1.0) {
        const double m = spectrumAt(samples, rate, at(c));
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = c;
        }
    }
    double a = best - 1.0, b = best + 1.0;
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    for (int i = 0; i < 30; ++i) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (spectrumAt(samples, rate, at(c)) > spectrumAt(samples, rate, at(d))) {
            b = d;
        } else {
            a = c;
        }
    }
    return at((a + b) / 2.0);
}

//! The interval from `b` to `a` in cents.
inline double centsBetween(double a, double b) {
    return 1200.0 * std::log2(a / b);
}

}  // namespace testing_support
