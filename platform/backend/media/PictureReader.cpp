/*
 * Reads a window's picture back by one of two routes: straight from the bound framebuffer when the
 * size there matches, or from a framebuffer of its own after composing the window again. Both run
 * between makeCurrent and restoreCurrent on the compositor. The scale walk is separate and only
 * touches views and their layers.
 */
#include "platform/backend/media/PictureReader.h"

#include "platform/backend/media/Offscreen.h"
#include "platform/gl/CAEAGLLayer.h"
#include "platform/gl/Compositor.h"
#include "platform/gl/FramebufferObject.h"
#include "platform/ui/UIWindow.h"

namespace platform {
namespace {

void followScale(UIView& view, float scale) {
    // Layout is asked for only when the scale differs, so repeating the call with the same scale
    // costs just the walk.
    if (auto* layer = dynamic_cast<CAEAGLLayer*>(view.layer());
        layer && layer->contentsScale() != scale) {
        layer->setContentsScale(scale);
        view.setNeedsLayout();
    }
    for (const Ref<UIView>& sub : view.subviews()) {
        followScale(*sub, scale);
    }
}

}  // namespace

PictureReader::PictureReader(Compositor& compositor, int width, int height)
    : compositor_(compositor), width_(width), height_(height) {}

PictureReader::~PictureReader() {
    if (screen_ && compositor_.makeCurrent()) {
        screen_.reset();
        compositor_.restoreCurrent();
    }
}

bool PictureReader::read(UIWindow& window, double timestamp, const Area* composed,
                         std::vector<uint8_t>& rgba) {
    if (!compositor_.makeCurrent()) {
        return false;
    }
    rgba.resize(std::size_t(width_) * std::size_t(height_) * 4);
    // Clearing the lowest bit lets a 641 x 481 area serve a 640 x 480 reader; its last column and
    // top row are left out.
    if (composed && (composed->width & ~1) == width_ && (composed->height & ~1) == height_) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(composed->x, composed->y, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE,
                     rgba.data());
    } else {
        if (!screen_) {
            screen_ = std::make_unique<Offscreen>(width_, height_);
        }
        screen_->bind();
        compositor_.compose(window, timestamp, 0, 0, width_, height_, float(width_) / kScreenWidth);
        compositor_.makeCurrent();
        screen_->read(rgba);
        // What is drawn next (the window's overlays) goes to the window again.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    compositor_.restoreCurrent();
    return true;
}

PictureReader::Area PictureReader::videoSize(int width, int height, int maxScale) {
    // One side over the limit is enough for both to take the capped size, whatever the shown
    // proportions. Within it, 301 x 201 becomes 300 x 200.
    if (width > int(kScreenWidth) * maxScale || height > int(kScreenHeight) * maxScale) {
        return {0, 0, int(kScreenWidth) * maxScale, int(kScreenHeight) * maxScale};
    }
    return {0, 0, width & ~1, height & ~1};
}

void followContentsScale(UIWindow& window, float scale) {
    followScale(window, scale);
    if (const UIWindow::Transition* t = window.transition()) {
        followScale(*t->from, scale);
        followScale(*t->to, scale);
    }
}

}  // namespace platform
