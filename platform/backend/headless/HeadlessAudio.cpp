/*
 * Renders sound on demand in whichever thread calls pull(), with no device behind it. start()
 * stores the callback before it raises running_; stop() clears running_ and then waits out the
 * pulls still in progress.
 */
#include "platform/backend/headless/HeadlessAudio.h"

#include <thread>

namespace platform {

bool HeadlessAudio::open(double, unsigned long, unsigned long) {
    return !failOpen_;
}

bool HeadlessAudio::start(MoCallback callback, void* userData) {
    if (failStart_) {
        return false;
    }
    // Stopped: no pull reads these until running_ says so.
    callback_.store(callback, std::memory_order_relaxed);
    userData_.store(userData, std::memory_order_relaxed);
    running_.store(true, std::memory_order_seq_cst);
    return true;
}

void HeadlessAudio::stop() {
    running_.store(false, std::memory_order_seq_cst);
    // At most one buffer's worth: a pull that still saw the output running.
    while (pulling_.load(std::memory_order_seq_cst) != 0) {
        std::this_thread::yield();
    }
}

bool HeadlessAudio::pull(float* buffer, unsigned long frames) MO_NONBLOCKING {
    // Sequentially consistent order here and in stop() means that either this pull sees running_
    // false or stop() sees the count; weaker orders could miss both.
    pulling_.fetch_add(1, std::memory_order_seq_cst);
    const bool run = running_.load(std::memory_order_seq_cst);
    if (run) {
        renderAudio(callback_.load(std::memory_order_relaxed),
                    userData_.load(std::memory_order_relaxed), buffer, frames);
    }
    pulling_.fetch_sub(1, std::memory_order_release);
    if (!run) {
        // Two channels: 512 frames clear 1024 floats.
        for (unsigned long i = 0; i < 2 * frames; ++i) {
            buffer[i] = 0.0f;
        }
    }
    return run;
}

}  // namespace platform
