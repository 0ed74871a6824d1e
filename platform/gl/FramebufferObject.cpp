/*
 * Forwards each framebuffer and renderbuffer call to the matching extension function, found
 * through EGL. The first call of any wrapper fills one table with all the entry points, and later
 * calls go straight through it. An entry point that cannot be found ends the process, so no
 * wrapper calls a null pointer. The wrappers add no checks of their own: GL's usual rules on the
 * current context and the bound objects apply.
 */
#include "platform/gl/FramebufferObject.h"

#include <EGL/egl.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Filled by position in gl(), so the fields and the lookups there must keep the same order.
// Swapping genFramebuffers with genRenderbuffers would still compile, as both have the same
// function type.
struct Entries {
    PFNGLGENFRAMEBUFFERSOESPROC genFramebuffers;
    PFNGLDELETEFRAMEBUFFERSOESPROC deleteFramebuffers;
    PFNGLBINDFRAMEBUFFEROESPROC bindFramebuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSOESPROC checkFramebufferStatus;
    PFNGLFRAMEBUFFERRENDERBUFFEROESPROC framebufferRenderbuffer;
    PFNGLFRAMEBUFFERTEXTURE2DOESPROC framebufferTexture2D;
    PFNGLGENRENDERBUFFERSOESPROC genRenderbuffers;
    PFNGLDELETERENDERBUFFERSOESPROC deleteRenderbuffers;
    PFNGLBINDRENDERBUFFEROESPROC bindRenderbuffer;
    PFNGLISRENDERBUFFEROESPROC isRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEOESPROC renderbufferStorage;
    PFNGLGETRENDERBUFFERPARAMETERIVOESPROC getRenderbufferParameteriv;
};

template <typename F>
F lookUp(const char* name) {
    // eglGetProcAddress returns a generic function pointer, hence the cast. F has to fit the name,
    // which the compiler cannot check.
    auto f = reinterpret_cast<F>(eglGetProcAddress(name));
    if (!f) {
        // Without these nothing can be drawn at all: stop at once, loudly.
        std::fprintf(stderr, "OpenGL ES entry point %s is missing\n", name);
        std::abort();
    }
    return f;
}

// The local static is initialised on first use, by one thread alone even if several arrive
// together. One missing name therefore stops the program at the first wrapper call, whichever
// wrapper it is.
const Entries& gl() {
    // Looked up once; EGL's entry points do not depend on the current context.
    static const Entries entries{
        lookUp<PFNGLGENFRAMEBUFFERSOESPROC>("glGenFramebuffersOES"),
        lookUp<PFNGLDELETEFRAMEBUFFERSOESPROC>("glDeleteFramebuffersOES"),
        lookUp<PFNGLBINDFRAMEBUFFEROESPROC>("glBindFramebufferOES"),
        lookUp<PFNGLCHECKFRAMEBUFFERSTATUSOESPROC>("glCheckFramebufferStatusOES"),
        lookUp<PFNGLFRAMEBUFFERRENDERBUFFEROESPROC>("glFramebufferRenderbufferOES"),
        lookUp<PFNGLFRAMEBUFFERTEXTURE2DOESPROC>("glFramebufferTexture2DOES"),
        lookUp<PFNGLGENRENDERBUFFERSOESPROC>("glGenRenderbuffersOES"),
        lookUp<PFNGLDELETERENDERBUFFERSOESPROC>("glDeleteRenderbuffersOES"),
        lookUp<PFNGLBINDRENDERBUFFEROESPROC>("glBindRenderbufferOES"),
        lookUp<PFNGLISRENDERBUFFEROESPROC>("glIsRenderbufferOES"),
        lookUp<PFNGLRENDERBUFFERSTORAGEOESPROC>("glRenderbufferStorageOES"),
        lookUp<PFNGLGETRENDERBUFFERPARAMETERIVOESPROC>("glGetRenderbufferParameterivOES"),
    };
    return entries;
}

}  // namespace

void glGenFramebuffers(GLsizei n, GLuint* framebuffers) {
    gl().genFramebuffers(n, framebuffers);
}
// GL ignores the name 0 here, so EAGLContext can pass a framebuffer it never generated.
void glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
    gl().deleteFramebuffers(n, framebuffers);
}
void glBindFramebuffer(GLenum target, GLuint framebuffer) {
    gl().bindFramebuffer(target, framebuffer);
}
GLenum glCheckFramebufferStatus(GLenum target) {
    return gl().checkFramebufferStatus(target);
}
void glFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget,
                               GLuint renderbuffer) {
    gl().framebufferRenderbuffer(target, attachment, renderbufferTarget, renderbuffer);
}
void glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                            GLint level) {
    gl().framebufferTexture2D(target, attachment, textarget, texture, level);
}
void glGenRenderbuffers(GLsizei n, GLuint* renderbuffers) {
    gl().genRenderbuffers(n, renderbuffers);
}
void glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers) {
    gl().deleteRenderbuffers(n, renderbuffers);
}
void glBindRenderbuffer(GLenum target, GLuint renderbuffer) {
    gl().bindRenderbuffer(target, renderbuffer);
}
GLboolean glIsRenderbuffer(GLuint renderbuffer) {
    return gl().isRenderbuffer(renderbuffer);
}
void glRenderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height) {
    gl().renderbufferStorage(target, internalFormat, width, height);
}
void glGetRenderbufferParameteriv(GLenum target, GLenum name, GLint* params) {
    gl().getRenderbufferParameteriv(target, name, params);
}
