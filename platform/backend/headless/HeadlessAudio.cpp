#include "platform/backend/headless/HeadlessAudio.h"

#include <algorithm>

namespace platform {

bool HeadlessAudio::open(double, unsigned long, unsigned long) {
    return !failOpen_;
}

bool HeadlessAudio::start(MoCallback callback, void* userData) {
    if (failStart_) {
        return false;
    }
    std::lock_guard lock(pullMutex_);
    callback_ = callback;
    userData_ = userData;
    running_.store(true, std::memory_order_release);
    return true;
}

void HeadlessAudio::stop() {
    std::lock_guard lock(pullMutex_);
    running_.store(false, std::memory_order_release);
    callback_ = nullptr;
}

bool HeadlessAudio::pull(float* buffer, unsigned long frames) {
    std::lock_guard lock(pullMutex_);
    if (!callback_) {
        std::fill(buffer, buffer + 2 * frames, 0.0f);
        return false;
    }
    // A device never hands the callback more than kMaxAudioFrames at once.
    while (frames > 0) {
        const unsigned long n = std::min(frames, kMaxAudioFrames);
        callback_(buffer, n, userData_);
        buffer += 2 * n;
        frames -= n;
    }
    return true;
}

}  // namespace platform
