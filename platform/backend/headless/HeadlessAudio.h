// The headless audio output: no device thread of its own. A caller pulls
// buffers through the registered callback exactly as a device thread would,
// from whichever thread it likes.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/kit/MoAudio.h"

namespace platform {

class HeadlessAudio final : public AudioOutput {
  public:
    bool open(double srate, unsigned long frameSize, unsigned long numChannels) override;
    bool start(MoCallback callback, void* userData) override;
    void stop() override;

    //! Fills `frames` interleaved stereo frames through the callback, in
    //! calls of at most kMaxAudioFrames; silence while the output is stopped.
    //! Returns whether the callback ran.
    bool pull(float* buffer, unsigned long frames);

    bool running() const { return running_.load(std::memory_order_acquire); }

    //! Test switches: make the next open or start fail like a refusing device.
    void failOpen(bool fail) { failOpen_ = fail; }
    void failStart(bool fail) { failStart_ = fail; }

  private:
    // Held for the length of one pull, so stop() returns only after a running
    // callback has finished, as a device's close does.
    std::mutex pullMutex_;
    std::atomic<bool> running_{false};
    MoCallback callback_ = nullptr;
    void* userData_ = nullptr;
    bool failOpen_ = false;
    bool failStart_ = false;
};

}  // namespace platform
