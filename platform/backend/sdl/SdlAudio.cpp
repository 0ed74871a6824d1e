/*
 * Runs a stereo float callback either on SDL's audio thread, through fill(), or on the caller's
 * thread, through pull(), when opened muted without a device. A zero device_ selects the second
 * way, and unmuting switches to the first until stop(). The calls go configure(), open(), start(),
 * stop(). Both ways hand the tap the sound before the volume. While a device is open, callback and
 * tap change under its lock.
 */
#include "platform/backend/sdl/SdlAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/backend/media/EncoderThread.h"
#include "platform/ui/NSLog.h"

namespace platform {

SdlAudio::~SdlAudio() {
    stop();
}

void SdlAudio::configure(unsigned bufferFrames, bool startMuted) {
    requestedFrames_ = bufferFrames;
    muted_ = startMuted;
    publish();
}

// Refuses a second open until stop(), and refuses anything but stereo. A size from configure()
// wins over the caller's, and either is cut to kMaxAudioFrames.
bool SdlAudio::open(double srate, unsigned long frameSize, unsigned long numChannels) {
    if (opened_ || numChannels != 2) {
        return false;
    }
    srate_ = srate;
    frameSize_ = requestedFrames_ != 0 ? requestedFrames_ : frameSize;
    frameSize_ = std::min(frameSize_, kMaxAudioFrames);
    if (muted_) {
        scratch_.assign(2 * frameSize_, 0.0f);
        pulled_ = 0.0;
        opened_ = true;
        return true;
    }
    opened_ = openDevice();
    return opened_;
}

// SDL opens the device paused, so fill() does not run until start() or setMuted() unpauses it. A
// failed open releases the audio subsystem again, because stop() does so only when device_ is set.
bool SdlAudio::openDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        NSLog(
            "SDL audio: cannot start the audio system (%s); to run without sound, "
            "start with --mute (or set SDL_AUDIODRIVER=dummy)",
            SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = int(srate_);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = Uint16(frameSize_);
    want.callback = &SdlAudio::fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts our format, rate and channels to the
    // device's, clamping floats beyond full scale.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        NSLog(
            "SDL audio: cannot open an output device (%s); to run without sound, "
            "start with --mute (or set SDL_AUDIODRIVER=dummy)",
            SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

bool SdlAudio::start(MoCallback callback, void* userData) {
    if (!opened_ || started_) {
        return false;
    }
    if (device_ == 0) {
        callback_ = callback;
        userData_ = userData;
        started_ = true;
        return true;
    }
    // SDL holds this lock around fill(), which therefore never sees the new callback with the old
    // userData_.
    SDL_LockAudioDevice(device_);
    callback_ = callback;
    userData_ = userData;
    SDL_UnlockAudioDevice(device_);
    SDL_PauseAudioDevice(device_, 0);
    started_ = true;
    return true;
}

void SdlAudio::stop() {
    if (device_ != 0) {
        // Closing waits for a running callback and ends SDL's audio thread.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // No audio thread is left to read this, so it is cleared without the lock.
    callback_ = nullptr;
    started_ = false;
    opened_ = false;
}

bool SdlAudio::setMuted(bool muted) {
    if (!muted && opened_ && device_ == 0) {
        // From here on only SDL's thread calls the toy: pull() stops, and
        // opening the device orders what this thread did before its thread.
        if (!openDevice()) {
            return false;
        }
        if (started_) {
            SDL_PauseAudioDevice(device_, 0);
        }
    }
    // Muting with a device open leaves it running at gain 0: the callback goes on, and the tap
    // still gets its sound.
    muted_ = muted;
    publish();
    return true;
}

void SdlAudio::setTap(EncoderThread* tap) {
    if (device_ != 0) {
        SDL_LockAudioDevice(device_);
        tap_ = tap;
        SDL_UnlockAudioDevice(device_);
    } else {
        tap_ = tap;
    }
}

void SdlAudio::pull(double seconds) {
    if (device_ != 0 || !callback_ || scratch_.empty()) {
        return;
    }
    // At 44100 Hz, 0.5 seconds owe 22050 frames, of which 11025 are sounded. With 512-frame
    // buffers the loop renders 21 of them (10752 frames) and keeps 273 in pulled_ for the next
    // call; the other 11025 become silence for the tap.
    const double owed = std::max(seconds, 0.0) * srate_;
    const double sounded = std::min(owed, 0.25 * srate_);
    pulled_ += sounded;
    while (pulled_ >= double(frameSize_)) {
        renderAudio(callback_, userData_, scratch_.data(), frameSize_);
        if (tap_) {
            tap_->sound(scratch_.data(), frameSize_, false);
        }
        pulled_ -= double(frameSize_);
    }
    if (tap_) {
        // The toy's sound goes on from where it stopped, then the time it
        // missed.
        quiet_ += owed - sounded;
        // The tap takes whole frames, so the fraction waits in quiet_ and rounding does not add up
        // over many calls.
        const double whole = std::floor(quiet_);
        tap_->silence(uint64_t(whole));
        quiet_ -= whole;
    }
}

void SdlAudio::fill(void* self, Uint8* stream, int length) {
    auto* audio = static_cast<SdlAudio*>(self);
    auto* buffer = reinterpret_cast<float*>(stream);
    // The length is in bytes: 4096 of them are 512 frames of two 4-byte floats.
    const unsigned long frames = unsigned(length) / (2 * sizeof(float));
    if (!audio->callback_) {
        std::memset(stream, 0, std::size_t(length));
        return;
    }
    renderAudio(audio->callback_, audio->userData_, buffer, frames);
    if (audio->tap_) {
        // The toy's sound as it made it, before the listener's volume.
        audio->tap_->sound(buffer, frames, false);
    }
    // The volume applies after the toy's mix.
    const float gain = audio->gain_.load(std::memory_order_relaxed);
    if (gain != 1.0f) {
        for (unsigned long i = 0; i < 2 * frames; ++i) {
            buffer[i] *= gain;
        }
    }
}

}  // namespace platform
