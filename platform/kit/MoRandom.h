// MoRandom: the program's own rand() and srand(), drawing from one of two
// streams of a fixed generator: the toy's (building kinds, angles, spins) and
// the sound's (the string's and the shaker's noise).
//
// Why the program defines rand() itself: the toy and STK both call the C
// library's rand(), and STK calls it from inside libstk, which we cannot
// change. Defined in the executable, our rand() and srand() take the place of
// the C library's for libstk too (the dynamic linker binds a library's calls
// to the executable's definitions first), so every call site stays as it is.
// With one shared generator the toy's draws depended on how many numbers the
// audio thread had taken by then, which follows the sound card's timing: a
// session played in the window came out differently in the player. With two
// streams, the toy's draws depend only on the seed and the touch and life
// cycle events, and the sound's only on the seed and the sound's own history.
// The generator is ours, so x86-64, aarch64 and any other target draw the same
// numbers, and drawing takes no lock (glibc's rand() takes one).
//
// Which stream a draw takes is per thread: the thread that started the
// program (the toy's) draws from the toy's stream, the audio-rendering loop
// (platform::renderAudio) draws from the sound's for its duration, wherever it
// runs, and any other thread that calls rand() (a library's worker) draws
// from a stream of its own, so it can disturb neither.
#pragma once

#include <cstdint>

#include "platform/kit/MoAudio.h"

namespace MoRandom {

//! PCG32 (XSH RR 64/32, M. E. O'Neill, 2014): a 64-bit linear congruential
//! state, output by an xorshift and a data-dependent rotation; each odd
//! increment is an independent stream. Small, fast, statistically sound, and
//! its reference code gives the same numbers on every machine.
class Pcg32 {
  public:
    //! The reference seeding (pcg32_srandom_r): `seed` sets the state,
    //! `stream` picks the sequence.
    constexpr Pcg32(uint64_t seed, uint64_t stream) : inc_((stream << 1u) | 1u) {
        next();
        state_ += seed;
        next();
    }
    //! The next 32 bits.
    constexpr uint32_t next() {
        const uint64_t old = state_;
        state_ = old * 6364136223846793005ULL + inc_;
        const auto xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
        const auto rot = uint32_t(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
    }

  private:
    uint64_t state_ = 0;
    uint64_t inc_;
};

//! The streams of one seed.
enum class Stream : uint64_t { Toy = 1, Sound = 2, Other = 3 };

//! SplitMix64's output function (S. Vigna): spreads a small number over all
//! 64 bits.
constexpr uint64_t splitMix64(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30u)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27u)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31u);
}

//! The generator of `stream` for `seed`. Each stream starts from its own
//! hashed state on its own increment: PCG's streams that share a state, or
//! whose seeds differ by little, are visibly correlated.
constexpr Pcg32 streamOf(unsigned seed, Stream stream) {
    return Pcg32(splitMix64((uint64_t(seed) << 2u) | uint64_t(stream)), uint64_t(stream));
}

//! What rand() gives for `next` bits: 0 to 2147483647 (RAND_MAX).
constexpr int toRand(uint32_t next) {
    return int(next >> 1u);
}

//! Seeds the toy's and the sound's streams from one seed. srand() does this
//! when called on the toy's thread (STK's voices call it with the clock when
//! they are built; the kit with --seed, see MoTouch).
void seed(unsigned seed);

//! While it lives, rand() and srand() on this thread use the sound's stream;
//! it gives back the thread's earlier stream when it ends. The audio loop
//! holds one for each buffer; the tests, to draw as the sound does.
class SoundStream {
  public:
    SoundStream() MO_NONBLOCKING;
    ~SoundStream() MO_NONBLOCKING;
    SoundStream(const SoundStream&) = delete;
    SoundStream& operator=(const SoundStream&) = delete;

  private:
    Pcg32* previous_;
};

}  // namespace MoRandom
