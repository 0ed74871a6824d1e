/*
 * Forwards the kit's audio calls to one installed output, with two flags enforcing the order:
 * install, init, start, stop. Stopping keeps the output initialised, so it can start again without
 * another init.
 */
#include "platform/kit/MoAudio.h"

#include "platform/kit/MoRandom.h"

namespace {

platform::AudioOutput* g_output = nullptr;
bool g_initialised = false;
bool g_running = false;

}  // namespace

namespace MoAudio {

bool init(double srate, unsigned long frameSize, unsigned long numChannels) {
    if (g_initialised || !g_output || numChannels != 2 || srate <= 0.0 || frameSize == 0 ||
        frameSize > platform::kMaxAudioFrames) {
        return false;
    }
    // A failed open leaves the flag false, so init may be tried again.
    g_initialised = g_output->open(srate, frameSize, numChannels);
    return g_initialised;
}

bool start(MoCallback callback, void* userData) {
    if (!g_initialised || g_running || !callback) {
        return false;
    }
    g_running = g_output->start(callback, userData);
    return g_running;
}

void stop() {
    if (g_running) {
        g_output->stop();
        g_running = false;
    }
}

}  // namespace MoAudio

namespace platform {

void renderAudio(MoCallback callback, void* userData, float* buffer,
                 unsigned long frames) MO_NONBLOCKING {
    // The sound draws its noise from its own stream, whichever thread runs it.
    const MoRandom::SoundStream sound;
    while (frames > 0) {
        const unsigned long n = frames < kMaxAudioFrames ? frames : kMaxAudioFrames;
        callback(buffer, n, userData);
        // Two floats per frame: 5000 frames run as 4096, then 904 starting at float 8192.
        buffer += 2 * n;
        frames -= n;
    }
}

void setAudioOutput(AudioOutput* output) {
    // Must come before the swap, while g_output still points to the device that is running.
    MoAudio::stop();
    g_output = output;
    g_initialised = false;
}

}  // namespace platform
