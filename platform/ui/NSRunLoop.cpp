#include "platform/ui/NSRunLoop.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/CADisplayLink.h"

const char* const NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";
const char* const UITrackingRunLoopMode = "UITrackingRunLoopMode";
const char* const NSRunLoopCommonModes = "kCFRunLoopCommonModes";

NSRunLoop::NSRunLoop() : mode_(NSDefaultRunLoopMode) {
    // Room for every link the program makes, so a refresh never allocates.
    links_.reserve(8);
    firing_.reserve(8);
}

NSRunLoop* NSRunLoop::mainRunLoop() {
    static NSRunLoop loop;
    return &loop;
}

// Everything of the platform runs on the main thread: its run loop is the
// current one.
NSRunLoop* NSRunLoop::currentRunLoop() {
    return mainRunLoop();
}

void NSRunLoop::addDisplayLink(CADisplayLink* link, const char* mode) {
    links_.push_back({Ref<CADisplayLink>(link), mode});
}

void NSRunLoop::removeDisplayLink(CADisplayLink* link) {
    // Dropping the reference may destroy the link; it leaves the list first.
    std::vector<Ref<CADisplayLink>> dropped;
    for (auto it = links_.begin(); it != links_.end();) {
        if (it->link.get() == link) {
            dropped.push_back(std::move(it->link));
            it = links_.erase(it);
        } else {
            ++it;
        }
    }
}

void NSRunLoop::displayRefresh(double timestamp) {
    // A link may invalidate itself or others while firing: fire from a copy,
    // each link kept alive for its call and skipped once it has left.
    firing_.clear();
    for (const Scheduled& s : links_) {
        if (s.mode == mode_ || s.mode == NSRunLoopCommonModes) {
            firing_.push_back(s.link.get());
        }
    }
    for (CADisplayLink* link : firing_) {
        const bool scheduled = std::any_of(links_.begin(), links_.end(),
                                           [link](const Scheduled& s) { return s.link == link; });
        if (scheduled) {
            Ref<CADisplayLink> keep(link);
            link->refresh(timestamp);
        }
    }
}
