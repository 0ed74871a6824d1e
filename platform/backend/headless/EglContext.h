// An OpenGL ES-CM 1.1 context with no window: EGL on Mesa's surfaceless
// platform (llvmpipe where there is no GPU). Draws only into framebuffer
// objects.
#pragma once

#include <memory>

namespace platform {

class EglContext {
  public:
    //! A new context, or nullptr after a log line saying why.
    static std::unique_ptr<EglContext> create();
    ~EglContext();

    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    //! Makes this context current on the calling thread.
    bool makeCurrent();
    //! Leaves no context current on the calling thread.
    static void clearCurrent();
    //! Whether textures made in it are seen by the process's other contexts
    //! that say so too.
    bool sharesTextures() const;

  private:
    EglContext(void* display, void* context, bool shared)
        : display_(display), context_(context), shared_(shared) {}
    void* display_;
    void* context_;
    bool shared_;
};

}  // namespace platform
