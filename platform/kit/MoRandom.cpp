#include "platform/kit/MoRandom.h"

#include <cstdlib>

namespace {

using MoRandom::Pcg32;
using MoRandom::Stream;

// Until the first srand(), the streams of seed 1, as the C library's rand()
// starts as if seeded with 1.
Pcg32 g_toy = MoRandom::streamOf(1, Stream::Toy);
Pcg32 g_sound = MoRandom::streamOf(1, Stream::Sound);

// The stream this thread draws from; none (so its own) until told.
thread_local Pcg32* t_stream = nullptr;
thread_local Pcg32 t_own = MoRandom::streamOf(1, Stream::Other);

// Static initialisation runs on the thread that starts the program, which is
// the toy's: it draws from the toy's stream.
const bool g_toyThreadBound = (t_stream = &g_toy, true);

Pcg32& current() {
    return t_stream ? *t_stream : t_own;
}

}  // namespace

namespace MoRandom {

void seed(unsigned seed) {
    g_toy = streamOf(seed, Stream::Toy);
    g_sound = streamOf(seed, Stream::Sound);
}

SoundStream::SoundStream() MO_NONBLOCKING : previous_(t_stream) {
    t_stream = &g_sound;
}

SoundStream::~SoundStream() MO_NONBLOCKING {
    t_stream = previous_;
}

}  // namespace MoRandom

// The C library's names, so that libstk's calls come here too (see MoRandom.h).
// A definition repeats the C library's declaration: glibc's is noexcept,
// emscripten's (musl's) is not.
#if defined(__GLIBC__)
#define MO_C_NOEXCEPT noexcept
#else
#define MO_C_NOEXCEPT
#endif

extern "C" int rand() MO_C_NOEXCEPT {
    return MoRandom::toRand(current().next());
}

extern "C" void srand(unsigned seed) MO_C_NOEXCEPT {
    if (t_stream == &g_toy) {
        MoRandom::seed(seed);
    } else if (t_stream == &g_sound) {
        g_sound = MoRandom::streamOf(seed, Stream::Sound);
    } else {
        t_own = MoRandom::streamOf(seed, Stream::Other);
    }
}
