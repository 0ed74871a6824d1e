/*
 * Fires a callback on every n-th refresh by counting down from the frame interval.
 */
#include "platform/ui/CADisplayLink.h"

CADisplayLink::CADisplayLink(NSObject* target, std::function<void()> call)
    : target_(target), call_(std::move(call)) {}

void CADisplayLink::setFrameInterval(int interval) {
    if (interval >= 1) {
        frameInterval_ = interval;
        countdown_ = interval;
    }
}

void CADisplayLink::addToRunLoop(NSRunLoop* runLoop, const char* mode) {
    runLoop_ = runLoop;
    countdown_ = frameInterval_;
    runLoop->addDisplayLink(this, mode);
}

void CADisplayLink::invalidate() {
    if (NSRunLoop* loop = std::exchange(runLoop_, nullptr)) {
        // The run loop may hold the last reference, so keep stops removeDisplayLink from
        // destroying this object before target_ is cleared.
        Ref<CADisplayLink> keep(this);
        loop->removeDisplayLink(this);
        target_ = nullptr;
    }
}

void CADisplayLink::refresh(double timestamp) {
    if (--countdown_ > 0) {
        return;
    }
    countdown_ = frameInterval_;
    timestamp_ = timestamp;
    call_();
}
