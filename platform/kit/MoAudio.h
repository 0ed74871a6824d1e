// MoAudio: the kit's stereo audio output. One callback per hardware buffer on
// the output's own real-time thread.
#pragma once

// Marks a function of the audio callback path. Under clang's RealtimeSanitizer
// (-fsanitize=realtime) a call into a marked function opens a real-time
// context in which every lock, allocation, print or sleep is reported. Empty
// for compilers that do not know the attribute.
#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define MO_NONBLOCKING [[clang::nonblocking]]
#endif
#endif
#ifndef MO_NONBLOCKING
#define MO_NONBLOCKING
#endif

using MoCallback = void (*)(float* buffer, unsigned long numFrames, void* userData);

namespace MoAudio {

//! Prepares the output at `srate` Hz with `numChannels` channels (only 2 is
//! taken) asking for buffers of `frameSize` frames. False on any failure,
//! including a second call.
bool init(double srate, unsigned long frameSize, unsigned long numChannels);

//! Stores the callback and starts the output. False if init has not
//! succeeded, the output already runs, or the device refuses to start.
bool start(MoCallback callback, void* userData);

//! Stops the output. When it returns no callback is running or will run.
void stop();

}  // namespace MoAudio

namespace platform {

//! The largest buffer, in frames, that the kit ever hands to the callback.
inline constexpr unsigned long kMaxAudioFrames = 4096;

//! What a device thread does for each buffer: runs `callback` over `frames`
//! interleaved stereo frames in calls of at most kMaxAudioFrames. The audio
//! thread's real-time context.
void renderAudio(MoCallback callback, void* userData, float* buffer,
                 unsigned long frames) MO_NONBLOCKING;

//! The device behind MoAudio: a backend implements it and installs it with
//! setAudioOutput before the toy starts.
class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    //! Opens the device; `callback` is what the device thread must call.
    virtual bool open(double srate, unsigned long frameSize, unsigned long numChannels) = 0;
    virtual bool start(MoCallback callback, void* userData) = 0;
    //! Stops the device; blocks until a running callback has returned.
    virtual void stop() = 0;
};

//! Installs the output that MoAudio drives (not owned) and forgets any earlier
//! init, so a fresh output can be prepared. nullptr leaves MoAudio with none.
void setAudioOutput(AudioOutput* output);

}  // namespace platform
