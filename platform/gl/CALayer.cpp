/*
 * Stamps a layer's contents with a new version number on each change and turns a GL layer's bounds
 * and scale into whole drawable pixels.
 */
#include "platform/gl/CALayer.h"

#include <atomic>
#include <cmath>

const char* const kEAGLDrawablePropertyRetainedBacking = "EAGLDrawablePropertyRetainedBacking";
const char* const kEAGLDrawablePropertyColorFormat = "EAGLDrawablePropertyColorFormat";
const char* const kEAGLColorFormatRGBA8 = "EAGLColorFormatRGBA8";

void CALayer::contentsChanged() {
    // Shared by all layers, so no two changes get the same number, even in different layers.
    static std::atomic<uint64_t> versions{0};
    contentsVersion_ = ++versions;
}

int CAEAGLLayer::drawableWidth() const {
    return int(std::lround(bounds().size.height * contentsScale()));
}

int CAEAGLLayer::drawableHeight() const {
    return int(std::lround(bounds().size.width * contentsScale()));
}
