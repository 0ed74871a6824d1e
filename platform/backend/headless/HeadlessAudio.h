// The headless audio output: no device thread of its own. A caller pulls
// buffers through the registered callback exactly as a device thread would,
// from whichever thread it likes.
#pragma once

#include <atomic>

#include "platform/kit/MoAudio.h"

namespace platform {

class HeadlessAudio final : public AudioOutput {
  public:
    bool open(double srate, unsigned long frameSize, unsigned long numChannels) override;
    bool start(MoCallback callback, void* userData) override;
    //! Returns once a pull that found the output running has finished.
    void stop() override;

    //! Fills `frames` interleaved stereo frames through the callback, in
    //! calls of at most kMaxAudioFrames; silence while the output is stopped.
    //! Returns whether the callback ran. Waits for nothing: the audio thread's
    //! side, a real-time context.
    bool pull(float* buffer, unsigned long frames) MO_NONBLOCKING;

    bool running() const { return running_.load(std::memory_order_acquire); }

    //! Test switches: make the next open or start fail like a refusing device.
    void failOpen(bool fail) { failOpen_ = fail; }
    void failStart(bool fail) { failStart_ = fail; }

  private:
    // A pull announces itself in pulling_ before it looks at running_, and
    // stop() clears running_ before it waits for pulling_ to drain: so a
    // callback that started before stop() has ended when stop() returns, as a
    // device's close waits for it, while the puller never waits on a lock.
    std::atomic<bool> running_{false};
    std::atomic<int> pulling_{0};
    std::atomic<MoCallback> callback_{nullptr};
    std::atomic<void*> userData_{nullptr};
    bool failOpen_ = false;
    bool failStart_ = false;
};

}  // namespace platform
