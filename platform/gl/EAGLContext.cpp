#include "platform/gl/EAGLContext.h"

#include <utility>

#include "platform/gl/FramebufferObject.h"

namespace platform {
namespace {

GraphicsBackend* g_backend = nullptr;

}  // namespace

void setGraphicsBackend(GraphicsBackend* backend) {
    g_backend = backend;
}
GraphicsBackend* graphicsBackend() {
    return g_backend;
}

bool GLContextImpl::drawableStorage(int width, int height) {
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    return true;
}

}  // namespace platform

namespace {

EAGLContext* g_current = nullptr;
// Whether g_current may no longer be the GL's current context.
bool g_stale = true;

}  // namespace

namespace platform {

void contextSwitchedOutside() {
    g_stale = true;
}

}  // namespace platform

EAGLContext::EAGLContext(std::unique_ptr<platform::GLContextImpl> impl) : impl_(std::move(impl)) {}

EAGLContext::~EAGLContext() {
    if (g_current == this) {
        setCurrentContext(nullptr);
    }
    if (readFramebuffer_ && impl_->makeCurrent()) {
        glDeleteFramebuffers(1, &readFramebuffer_);
        g_stale = true;
    }
    if (g_current) {
        setCurrentContext(g_current);
    } else if (platform::graphicsBackend()) {
        platform::graphicsBackend()->clearCurrent();
    }
}

EAGLContext* EAGLContext::initWithAPI(EAGLRenderingAPI api) {
    if (api != kEAGLRenderingAPIOpenGLES1 || !platform::graphicsBackend()) {
        return nullptr;
    }
    auto impl = platform::graphicsBackend()->createContext();
    return impl ? new EAGLContext(std::move(impl)) : nullptr;
}

bool EAGLContext::setCurrentContext(EAGLContext* context) {
    if (!context) {
        if (platform::graphicsBackend()) {
            platform::graphicsBackend()->clearCurrent();
        }
        g_current = nullptr;
        g_stale = false;
        return true;
    }
    // Making the current context current again is not free in every driver
    // (Mesa flushes and starts fresh upload buffers), and the GL view does
    // it twice a frame.
    if (context == g_current && !g_stale) {
        return true;
    }
    if (!context->impl_->makeCurrent()) {
        return false;
    }
    g_current = context;
    g_stale = false;
    return true;
}

EAGLContext* EAGLContext::currentContext() {
    return g_current;
}

bool EAGLContext::renderbufferStorage(GLenum target, CAEAGLLayer* drawable) {
    if (target != GL_RENDERBUFFER || !drawable || g_current != this) {
        return false;
    }
    GLint renderbuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING_OES, &renderbuffer);
    if (renderbuffer == 0) {
        return false;
    }
    // A drawable that gets no storage leaves the renderbuffer empty, so its
    // framebuffer is incomplete rather than drawing into stale storage.
    const bool empty =
        !impl_->drawableStorage(drawable->drawableWidth(), drawable->drawableHeight());
    if (empty) {
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 0, 0);
    }
    const int width = empty ? 0 : drawable->drawableWidth();
    const int height = empty ? 0 : drawable->drawableHeight();

    // Remember which layer this renderbuffer presents into; a slot whose
    // renderbuffer has since been deleted is reused.
    Storage* slot = nullptr;
    for (Storage& s : storages_) {
        if (s.renderbuffer == GLuint(renderbuffer) || !s.layer ||
            !glIsRenderbuffer(s.renderbuffer)) {
            slot = &s;
            break;
        }
    }
    if (!slot) {
        return false;
    }
    slot->renderbuffer = GLuint(renderbuffer);
    slot->layer.set(drawable);
    slot->width = width;
    slot->height = height;
    drawable->contents_.assign(std::size_t(width) * height * 4, 0);
    drawable->contentsWidth_ = width;
    drawable->contentsHeight_ = height;
    drawable->contentsChanged();
    return !empty;
}

bool EAGLContext::presentRenderbuffer(GLenum target) {
    if (target != GL_RENDERBUFFER || g_current != this) {
        return false;
    }
    GLint renderbuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING_OES, &renderbuffer);
    for (Storage& s : storages_) {
        if (s.layer && s.renderbuffer == GLuint(renderbuffer) && s.width > 0 && s.height > 0) {
            // Reads the renderbuffer through a framebuffer of our own, so the
            // caller's bindings stay as they were.
            GLint previous = 0;
            glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &previous);
            if (!readFramebuffer_) {
                glGenFramebuffers(1, &readFramebuffer_);
            }
            glBindFramebuffer(GL_FRAMEBUFFER, readFramebuffer_);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      s.renderbuffer);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE,
                         s.layer->contents_.data());
            glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
            s.layer->contentsChanged();
            return true;
        }
    }
    return false;
}
