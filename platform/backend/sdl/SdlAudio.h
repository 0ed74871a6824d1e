// MoAudio's output on SDL2 audio: 32-bit float stereo asked for, SDL
// converting (and clamping) to whatever the device takes; the callback runs
// on SDL's audio thread. No input device is opened.
//
// The window's volume is a gain applied after the toy's mix, read by the
// audio thread from a relaxed atomic. Started muted, no device is opened at
// all: the toy's sound is then pulled on the main thread and thrown away, so
// its voices go on as they would, until unmuting opens the device.
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <vector>

#include "platform/kit/MoAudio.h"

namespace platform {

class EncoderThread;

class SdlAudio final : public AudioOutput {
  public:
    ~SdlAudio() override;

    //! Before open: frames per buffer to ask the device for in place of the
    //! toy's (0 keeps the toy's), and whether to start muted without a device.
    void configure(unsigned bufferFrames, bool startMuted);

    bool open(double srate, unsigned long frameSize, unsigned long numChannels) override;
    bool start(MoCallback callback, void* userData) override;
    void stop() override;

    //! The gain after the mix, 0 to 1; muting keeps it for unmuting.
    void setVolume(float volume) { volume_ = volume, publish(); }
    float volume() const { return volume_; }
    //! Unmuting a run that started without a device opens it; false (and
    //! still muted) when it cannot be opened.
    bool setMuted(bool muted);
    bool muted() const { return muted_; }
    //! Whether a device is open.
    bool hasDevice() const { return device_ != 0; }
    //! Frames per buffer the output runs at (0 before open).
    unsigned long bufferFrames() const { return frameSize_; }
    //! The toy's sample rate, which a tap receives too (0 before open).
    double sampleRate() const { return srate_; }

    //! Where the toy's sound also goes, before the volume, while a video is
    //! recorded; nullptr: nowhere. The audio thread hands it over without
    //! waiting; setting it waits for a running callback to end.
    void setTap(EncoderThread* tap);

    //! Without a device: runs the toy's callback for the sound of `seconds`
    //! (at most a quarter of a second) on the calling thread, as a device
    //! would, paused or not. A tap is handed `seconds` of sound all the
    //! same, silence after the toy's quarter of a second (the loop slept
    //! through a pause, or the process stalled), so that the recorded sound
    //! keeps the display's time.
    void pull(double seconds);

  private:
    static void fill(void* self, Uint8* stream, int length);
    bool openDevice();
    void publish() { gain_.store(muted_ ? 0.0f : volume_, std::memory_order_relaxed); }

    SDL_AudioDeviceID device_ = 0;
    MoCallback callback_ = nullptr;  // set and cleared with the device locked
    void* userData_ = nullptr;
    EncoderThread* tap_ = nullptr;  // set with the device locked
    bool opened_ = false;           // open() succeeded, with or without a device
    bool started_ = false;
    double srate_ = 0.0;
    unsigned long frameSize_ = 0;
    unsigned requestedFrames_ = 0;
    bool muted_ = false;
    float volume_ = 1.0f;
    std::atomic<float> gain_{1.0f};
    std::vector<float> scratch_;  // pull()'s buffer, sized at open
    double pulled_ = 0.0;         // frames owed to pull(), fractions kept
    double quiet_ = 0.0;          // frames of silence owed to the tap, likewise
    static_assert(std::atomic<float>::is_always_lock_free);
};

}  // namespace platform
