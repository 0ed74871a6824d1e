/*
 * Draws a window's view tree into the framebuffer through a GL context separate from the
 * EAGLContext the caller uses. compose() and drawOverlay() each switch to that context, let the
 * painter draw and hand the caller's context back with restoreCurrent(). The painter exists only
 * if the context could be created and made current, and both drawing methods do nothing without
 * it. drawTree() walks the views recursively, parents before their subviews.
 */
#include "platform/gl/Compositor.h"

#include <GLES/gl.h>

#include <algorithm>
#include <cmath>

#include "platform/gl/CAEAGLLayer.h"
#include "platform/gl/EAGLContext.h"
#include "platform/gl/GLPainter.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIWindow.h"

namespace platform {
namespace {

// A present copied into a texture leaves the layer's contents empty, so the texture has to be
// checked as well.
bool hasPicture(const CALayer& layer) {
    const auto* gl = dynamic_cast<const CAEAGLLayer*>(&layer);
    return !layer.contents().empty() || (gl && gl->presentedTexture());
}

}  // namespace

Compositor::Compositor() {
    if (GraphicsBackend* backend = graphicsBackend()) {
        context_ = backend->createContext();
    }
    if (context_ && makeCurrent()) {
        painter_ = std::make_unique<GLPainter>();
    }
    restoreCurrent();
}

Compositor::~Compositor() {
    // The painter deletes its GL textures here, so its context must be current at that moment.
    if (painter_ && makeCurrent()) {
        painter_.reset();
    }
    restoreCurrent();
}

bool Compositor::makeCurrent() {
    // Without this mark, restoreCurrent() would ask for the context EAGLContext still believes
    // current, and that call would return without switching.
    contextSwitchedOutside();
    return context_ && context_->makeCurrent();
}

void Compositor::restoreCurrent() {
    if (EAGLContext* current = EAGLContext::currentContext()) {
        EAGLContext::setCurrentContext(current);
    } else if (GraphicsBackend* backend = graphicsBackend()) {
        backend->clearCurrent();
    }
}

void Compositor::compose(UIWindow& window, double timestamp, int x, int y, int width, int height,
                         float scale, Overlay* overlay) {
    if (!painter_ || !makeCurrent()) {
        return;
    }
    // The margins in their colour, the screen itself black beneath its views.
    painter_->setSharedTextures(context_->sharesTextures());
    glClearColor(margin_.r, margin_.g, margin_.b, margin_.a);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    painter_->begin(width, height, scale);
    // Has to follow begin(), which sets a viewport starting at (0, 0).
    glViewport(x, y, width, height);

    if (const UIWindow::Transition* t = window.transition()) {
        // A card turning about the screen's vertical centre line: the old
        // view narrows to an edge, then the new one widens from it.
        const double p =
            t->start < 0 ? 0.0 : std::clamp((timestamp - t->start) / t->duration, 0.0, 1.0);
        const double angle = p * M_PI;
        // At a quarter of the time the angle is 45 degrees and the old view has about 0.71 of its
        // width; at three quarters the new one has.
        UIView& shown = angle < M_PI / 2 ? *t->from : *t->to;
        const float squeeze = float(std::fabs(std::cos(angle)));
        painter_->pushTransform();
        painter_->translate(kScreenWidth / 2, 0);
        // Kept above zero, which would make the matrix singular.
        painter_->scale(std::max(squeeze, 0.001f), 1.0f);
        painter_->translate(-kScreenWidth / 2, 0);
        shown.layoutIfNeeded();
        drawTree(shown);
        painter_->popTransform();
    } else {
        drawTree(window);
    }
    if (overlay) {
        overlay->draw(*painter_);
    }
    restoreCurrent();
}

void Compositor::drawOverlay(Overlay& overlay, int x, int y, int width, int height, float scale) {
    if (!painter_ || !makeCurrent()) {
        return;
    }
    painter_->begin(width, height, scale);
    glViewport(x, y, width, height);
    overlay.draw(*painter_);
    restoreCurrent();
}

void Compositor::drawTree(UIView& view) {
    // A hidden view takes its whole subtree with it.
    if (view.isHidden()) {
        return;
    }
    painter_->pushTransform();
    painter_->translate(view.frame().origin.x, view.frame().origin.y);
    view.draw(*painter_);
    if (CALayer* layer = view.layer(); layer && hasPicture(*layer)) {
        painter_->drawLayer(*layer, view.bounds());
    }
    for (const Ref<UIView>& sub : view.subviews()) {
        drawTree(*sub);
    }
    painter_->popTransform();
}

}  // namespace platform
