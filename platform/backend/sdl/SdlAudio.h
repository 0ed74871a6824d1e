// MoAudio's output on SDL2 audio: 32-bit float stereo asked for, SDL
// converting (and clamping) to whatever the device takes; the callback runs
// on SDL's audio thread. No input device is opened.
#pragma once

#include <SDL2/SDL.h>

#include "platform/kit/MoAudio.h"

namespace platform {

class SdlAudio final : public AudioOutput {
  public:
    ~SdlAudio() override;
    bool open(double srate, unsigned long frameSize, unsigned long numChannels) override;
    bool start(MoCallback callback, void* userData) override;
    void stop() override;

  private:
    static void fill(void* self, Uint8* stream, int length);
    SDL_AudioDeviceID device_ = 0;
    MoCallback callback_ = nullptr;  // set and cleared with the device locked
    void* userData_ = nullptr;
};

}  // namespace platform
