#include "platform/gl/EAGLContext.h"

#include <algorithm>
#include <iterator>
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

int powerOfTwoAtLeast(int n) {
    int p = 1;
    while (p < n) {
        p *= 2;
    }
    return p;
}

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
    const bool textures = std::any_of(std::begin(storages_), std::end(storages_),
                                      [](const Storage& s) { return s.texture != 0; });
    if ((readFramebuffer_ || textures) && impl_->makeCurrent()) {
        for (Storage& s : storages_) {
            // A layer that outlives its context keeps its last picture, in
            // its contents from here on.
            if (s.layer && s.texture && s.layer->texture_ == s.texture) {
                keepInContents(s);
            }
            glDeleteTextures(1, &s.texture);
        }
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
    if (slot->layer.get() != drawable) {
        dropTexture(*slot);
    }
    slot->renderbuffer = GLuint(renderbuffer);
    slot->layer.set(drawable);
    slot->width = width;
    slot->height = height;
    // Until its first present the drawable shows empty (black) contents.
    drawable->texture_ = 0;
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
            if (impl_->sharesTextures()) {
                copyToTexture(s);
            } else {
                // Through the CPU: the compositor's context sees none of ours.
                s.layer->texture_ = 0;
                s.layer->contents_.resize(std::size_t(s.width) * s.height * 4);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE,
                             s.layer->contents_.data());
            }
            glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
            s.layer->contentsChanged();
            return true;
        }
    }
    return false;
}

void EAGLContext::copyToTexture(Storage& s) {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    // Laid out as the compositor lays out contents it uploads (a power of
    // two each way, the contents at the origin, their last column and row
    // once more beyond them for filtering), so it draws the same pixels.
    const int tw = powerOfTwoAtLeast(s.width), th = powerOfTwoAtLeast(s.height);
    if (!s.texture) {
        glGenTextures(1, &s.texture);
        glBindTexture(GL_TEXTURE_2D, s.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, s.texture);
    if (tw != s.textureWidth || th != s.textureHeight) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        s.textureWidth = tw;
        s.textureHeight = th;
    }
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, s.width, s.height);
    if (tw > s.width) {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, s.width, 0, s.width - 1, 0, 1, s.height);
    }
    if (th > s.height) {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, s.height, 0, s.height - 1, s.width, 1);
        if (tw > s.width) {
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, s.width, s.height, s.width - 1, s.height - 1, 1,
                                1);
        }
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    // Seen by the compositor's context once this one has flushed.
    glFlush();
    CAEAGLLayer& layer = *s.layer;
    layer.texture_ = s.texture;
    layer.textureWidth_ = tw;
    layer.textureHeight_ = th;
    // The picture is in the texture alone now.
    std::vector<uint8_t>().swap(layer.contents_);
}

void EAGLContext::dropTexture(Storage& s) {
    if (!s.texture) {
        return;
    }
    if (s.layer && s.layer->texture_ == s.texture) {
        s.layer->texture_ = 0;
    }
    glDeleteTextures(1, &s.texture);
    s.texture = 0;
    s.textureWidth = 0;
    s.textureHeight = 0;
}

void EAGLContext::keepInContents(Storage& s) {
    CAEAGLLayer& layer = *s.layer;
    if (!readFramebuffer_) {
        glGenFramebuffers(1, &readFramebuffer_);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, readFramebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.texture, 0);
    layer.contents_.resize(std::size_t(s.width) * s.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, layer.contents_.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    layer.texture_ = 0;
    layer.contentsChanged();
}
