#include "platform/backend/sdl/SdlAudio.h"

#include <cstring>

#include "platform/ui/NSLog.h"

namespace platform {

SdlAudio::~SdlAudio() {
    stop();
}

bool SdlAudio::open(double srate, unsigned long frameSize, unsigned long numChannels) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        NSLog(
            "SDL audio: cannot start the audio system (%s); to run without sound, "
            "set SDL_AUDIODRIVER=dummy",
            SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = int(srate);
    want.format = AUDIO_F32SYS;
    want.channels = Uint8(numChannels);
    want.samples = Uint16(frameSize);
    want.callback = &SdlAudio::fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts our format, rate and channels to the
    // device's, clamping floats beyond full scale.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        NSLog(
            "SDL audio: cannot open an output device (%s); to run without sound, "
            "set SDL_AUDIODRIVER=dummy",
            SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

bool SdlAudio::start(MoCallback callback, void* userData) {
    if (device_ == 0) {
        return false;
    }
    SDL_LockAudioDevice(device_);
    callback_ = callback;
    userData_ = userData;
    SDL_UnlockAudioDevice(device_);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlAudio::stop() {
    if (device_ != 0) {
        // Closing waits for a running callback and ends SDL's audio thread.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        callback_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SdlAudio::fill(void* self, Uint8* stream, int length) {
    auto* audio = static_cast<SdlAudio*>(self);
    auto* buffer = reinterpret_cast<float*>(stream);
    if (!audio->callback_) {
        std::memset(stream, 0, std::size_t(length));
        return;
    }
    renderAudio(audio->callback_, audio->userData_, buffer, unsigned(length) / (2 * sizeof(float)));
}

}  // namespace platform
