#include "platform/backend/headless/EglContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "platform/ui/NSLog.h"

namespace platform {
namespace {

// Whether the contexts made share textures; false for good once one could
// not be made so.
bool sharing = true;

EGLDisplay surfacelessDisplay() {
    // One display for the process: eglInitialize is reference-free in EGL,
    // so it is initialised once and never terminated.
    static const EGLDisplay display = [] {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) {
            NSLog("EGL: eglGetPlatformDisplayEXT is missing");
            return EGL_NO_DISPLAY;
        }
        EGLDisplay d =
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) {
            NSLog("EGL: cannot initialise the surfaceless display (error 0x%x)", eglGetError());
            return EGL_NO_DISPLAY;
        }
        return d;
    }();
    return display;
}

}  // namespace

std::unique_ptr<EglContext> EglContext::create() {
    EGLDisplay display = surfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        return nullptr;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_SURFACE_TYPE, 0,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count == 0) {
        config = nullptr;  // EGL_KHR_no_config_context
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    // Every context shares its textures with one of the process's own, made
    // first and never destroyed, so pictures pass between contexts on the GPU.
    static EGLContext root = EGL_NO_CONTEXT;
    if (sharing && root == EGL_NO_CONTEXT) {
        root = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    }
    EGLContext context = EGL_NO_CONTEXT;
    if (sharing && root != EGL_NO_CONTEXT) {
        context = eglCreateContext(display, config, root, contextAttribs);
    }
    if (sharing && context == EGL_NO_CONTEXT) {
        NSLog("EGL: no shared OpenGL ES context (error 0x%x): pictures go through the CPU",
              eglGetError());
        sharing = false;
    }
    if (context == EGL_NO_CONTEXT) {
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    }
    if (context == EGL_NO_CONTEXT) {
        NSLog("EGL: cannot create an OpenGL ES 1.1 context (error 0x%x)", eglGetError());
        return nullptr;
    }
    return std::unique_ptr<EglContext>(new EglContext(display, context, sharing));
}

EglContext::~EglContext() {
    if (eglGetCurrentContext() == context_) {
        clearCurrent();
    }
    eglDestroyContext(display_, context_);
}

bool EglContext::sharesTextures() const {
    return shared_ && sharing;
}

bool EglContext::makeCurrent() {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

void EglContext::clearCurrent() {
    EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

}  // namespace platform
