/*
 * Numbers content changes from one atomic counter shared by all layers.
 */
#include "platform/ui/CALayer.h"

#include <atomic>

void CALayer::contentsChanged() {
    static std::atomic<uint64_t> versions{0};
    contentsVersion_ = ++versions;
}
