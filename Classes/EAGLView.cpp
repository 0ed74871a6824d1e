/*
 * Gives a view an OpenGL ES layer and manages the framebuffer behind it. A zero
 * defaultFramebuffer_ means that none exists: layout and a change of context bring it to that
 * state, and the next setFramebuffer call builds a new one. Each frame goes through
 * setFramebuffer, the drawing, then presentFramebuffer, and without a context these do nothing.
 */
#include "Classes/EAGLView.h"

#include "platform/gl/FramebufferObject.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/NSLog.h"
#include "renderer.h"

namespace {

const bool g_registered = [] {
    platform::registerClass(platform::classInfo<EAGLView>("EAGLView", "UIView"));
    return true;
}();

}  // namespace

CALayer* EAGLView::makeLayer() {
    return new CAEAGLLayer();
}

EAGLView::EAGLView(CGRect frame) : UIView(frame) {
    configureLayer();
}

void EAGLView::initWithCoder(platform::Coder& coder) {
    UIView::initWithCoder(coder);
    configureLayer();
}

void EAGLView::configureLayer() {
    // The cast holds because makeLayer creates this layer type. Both ways of constructing a view
    // with content, from a frame or from a coder, come through here.
    auto* eaglLayer = static_cast<CAEAGLLayer*>(layer());
    eaglLayer->setOpaque(true);
    eaglLayer->setDrawableProperties({false, kEAGLColorFormatRGBA8});
}

EAGLView::~EAGLView() {
    deleteFramebuffer();
}

void EAGLView::setContext(EAGLContext* newContext) {
    if (context_.get() == newContext) {
        return;
    }
    // Must run before context_ changes, as the framebuffer names belong to the old context and can
    // only be deleted with it current.
    deleteFramebuffer();
    context_.set(newContext);
    EAGLContext::setCurrentContext(nullptr);
}

void EAGLView::createFramebuffer() {
    if (!context_ || defaultFramebuffer_) {
        return;
    }
    EAGLContext::setCurrentContext(context_.get());

    glGenFramebuffers(1, &defaultFramebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer_);
    glGenRenderbuffers(1, &colorRenderbuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
    // Storage goes to the renderbuffer bound just above and takes its size from the layer, so the
    // width and height are queried afterwards rather than computed.
    context_->renderbufferStorage(GL_RENDERBUFFER, static_cast<CAEAGLLayer*>(layer()));
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &framebufferWidth_);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &framebufferHeight_);
    setDims(framebufferWidth_, framebufferHeight_);

    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              colorRenderbuffer_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        NSLog("Failed to make complete framebuffer object %x",
              glCheckFramebufferStatus(GL_FRAMEBUFFER));
    }
}

void EAGLView::deleteFramebuffer() {
    if (!context_) {
        return;
    }
    // GL deletes names in the current context, so ours is made current first; it stays current on
    // return.
    EAGLContext::setCurrentContext(context_.get());
    if (defaultFramebuffer_) {
        glDeleteFramebuffers(1, &defaultFramebuffer_);
        // Zero is what makes setFramebuffer build again and keeps a second delete from doing
        // anything.
        defaultFramebuffer_ = 0;
    }
    if (colorRenderbuffer_) {
        glDeleteRenderbuffers(1, &colorRenderbuffer_);
        colorRenderbuffer_ = 0;
    }
}

void EAGLView::setFramebuffer() {
    if (!context_) {
        return;
    }
    EAGLContext::setCurrentContext(context_.get());
    if (!defaultFramebuffer_) {
        createFramebuffer();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer_);
    glViewport(0, 0, framebufferWidth_, framebufferHeight_);
}

bool EAGLView::presentFramebuffer() {
    if (!context_) {
        return false;
    }
    EAGLContext::setCurrentContext(context_.get());
    // Presenting shows whichever renderbuffer is bound, and drawing may have bound another.
    glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
    return context_->presentRenderbuffer(GL_RENDERBUFFER);
}

void EAGLView::layoutSubviews() {
    // Rebuilding waits for the next setFramebuffer call, so several layouts between two frames
    // cost one rebuild.
    deleteFramebuffer();
}
