// MoAudio's output in a browser: a Web Audio context at the toy's rate whose
// script processor asks the toy for each buffer, on the page's one thread.
//
// Browsers start an audio context suspended until the user touches, clicks
// or presses a key; the page resumes it then (index.html). Until it runs no
// buffer is asked for, so the toy's sound starts with the first touch. The
// processor's buffers are how far the sound runs ahead of need: the browser
// asks for the next one while the one before plays, so a pluck is heard one
// to two buffers after its touch, plus the output's own latency.
//
// Volume and mute are a gain node after the processor; the samples the toy
// made, before the gain, are also kept in a ring the page's tests read.
#pragma once

#include <atomic>
#include <vector>

#include "platform/kit/MoAudio.h"

namespace platform {

class WebAudio final : public AudioOutput {
  public:
    //! Frames a buffer: 1024 at 24 kHz is 43 ms, two and a half frames at
    //! 60 a second, so a frame that runs long (or two) still leaves the next
    //! buffer filled in time; a pluck is heard 43 to 85 ms after its touch,
    //! plus the output's latency (2048 took twice that).
    static constexpr unsigned long kBufferFrames = 1024;

    ~WebAudio() override;
    bool open(double srate, unsigned long frameSize, unsigned long numChannels) override;
    bool start(MoCallback callback, void* userData) override;
    void stop() override;

    void setVolume(float volume);
    float volume() const { return volume_; }
    void setMuted(bool muted);
    bool muted() const { return muted_; }

    //! The page's processor calls this for each buffer of `frames` frames:
    //! the toy's interleaved stereo, in a buffer of ours.
    const float* fill(unsigned long frames);

    //! Sound made ahead of the processor (a link's performance, made at the
    //! player's pace), which the processor then plays instead of asking the
    //! toy for each buffer.
    class Feed {
      public:
        virtual ~Feed() = default;
        //! Fills `frames` interleaved stereo frames.
        virtual void take(float* out, unsigned long frames) = 0;
    };
    //! nullptr: the toy's sound is made as the processor asks for it.
    void setFeed(Feed* feed) { feed_ = feed; }
    //! The toy's sound for `frames` frames made now, into `out`; silence
    //! while the output is stopped, as the player's output gives.
    void render(float* out, unsigned long frames);

  private:
    void publish();

    Feed* feed_ = nullptr;
    MoCallback callback_ = nullptr;
    void* userData_ = nullptr;
    std::vector<float> buffer_;
    bool opened_ = false;
    bool started_ = false;
    bool muted_ = false;
    float volume_ = 1.0f;
};

//! The output the page's processor fills from (the running backend's).
void setWebAudio(WebAudio* audio);

}  // namespace platform
