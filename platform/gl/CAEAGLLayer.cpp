/*
 * Sizes the portrait drawable in whole pixels, rounded to nearest, from the layer's landscape
 * bounds and scale.
 */
#include "platform/gl/CAEAGLLayer.h"

#include <cmath>

const char* const kEAGLDrawablePropertyRetainedBacking = "EAGLDrawablePropertyRetainedBacking";
const char* const kEAGLDrawablePropertyColorFormat = "EAGLDrawablePropertyColorFormat";
const char* const kEAGLColorFormatRGBA8 = "EAGLColorFormatRGBA8";

int CAEAGLLayer::drawableWidth() const {
    // Bounds 480 wide by 320 high at scale 2 give 640 here and 960 in drawableHeight().
    return int(std::lround(bounds().size.height * contentsScale()));
}

int CAEAGLLayer::drawableHeight() const {
    return int(std::lround(bounds().size.width * contentsScale()));
}
