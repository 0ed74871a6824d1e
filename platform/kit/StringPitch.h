// The pitch the toy's string really sounds for the frequency it is set to
// (g_fc), and back. Two things take the sound away from the set frequency:
// - the voice believes in STK's default rate of 44100 Hz, but the toy ticks
//   it twice for every output frame at 24000 Hz, 48000 ticks a second, so
//   every frequency comes out 48000/44100 higher;
// - the plucked string's loop is one tick longer than the delay it sets (its
//   feedback reads the line's previous output), and its allpass interpolator
//   delays high frequencies by other than its nominal fraction, so the
//   string sounds flat of its set frequency, more so as the pitch rises.
// soundingPitch() solves the loop's phase condition for the string's lowest
// partial; it matches the spectral peak of the sound within 0.1 cent for set
// frequencies up to 3000 Hz (the aim reaches 1731 Hz, three times the
// field's diagonal). Above about 3500 Hz the partials alias onto the
// fundamental in the 24000 Hz output and the sound has no clean pitch.
#pragma once

namespace platform::stringPitch {

//! The set frequencies the toy's audio callback passes on to its voice.
inline constexpr double kLowestSet = 200.0;
inline constexpr double kHighestSet = 20000.0;

//! The pitch in Hz that the string sounds when set to `setHz` (held inside
//! kLowestSet..kHighestSet first, as the toy does).
double soundingPitch(double setHz);

//! The set frequency whose string sounds at `soundingHz`, held inside
//! soundingPitch(kLowestSet)..soundingPitch(kHighestSet). Allocates nothing.
double setPitchFor(double soundingHz);

}  // namespace platform::stringPitch
