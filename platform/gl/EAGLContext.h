// EAGLContext: an OpenGL ES rendering context, made current per thread, that
// allocates renderbuffer storage from a layer and presents it.
#pragma once

#include <GLES/gl.h>

#include <memory>

#include "platform/gl/CAEAGLLayer.h"
#include "platform/ui/NSObject.h"

enum EAGLRenderingAPI {
    kEAGLRenderingAPIOpenGLES1 = 1,
    kEAGLRenderingAPIOpenGLES2 = 2,
};

namespace platform {

//! A backend's GL context.
class GLContextImpl {
  public:
    virtual ~GLContextImpl() = default;
    virtual bool makeCurrent() = 0;
    //! Gives the bound renderbuffer RGBA8 storage for a drawable of
    //! `width` x `height` pixels; false when the drawable can have none.
    virtual bool drawableStorage(int width, int height);
    //! True while textures made in this context are seen by every other
    //! context of the backend that says so too (one share group): a present
    //! then stays on the GPU, copied into a texture the compositor draws.
    virtual bool sharesTextures() const { return false; }
};

//! Where contexts come from: the backend that runs.
class GraphicsBackend {
  public:
    virtual ~GraphicsBackend() = default;
    virtual std::unique_ptr<GLContextImpl> createContext() = 0;
    //! Leaves no context current on the calling thread.
    virtual void clearCurrent() = 0;
};
void setGraphicsBackend(GraphicsBackend* backend);
GraphicsBackend* graphicsBackend();

//! Tells EAGLContext that a context of the platform's own (the compositor's)
//! was made current behind its back, so the next setCurrentContext switches
//! for real even to the context it last made current.
void contextSwitchedOutside();

}  // namespace platform

class EAGLContext : public NSObject {
  public:
    //! A new ES 1 context holding one reference (the caller's), or nullptr
    //! when the API is not ES 1 or the backend cannot make one.
    static EAGLContext* initWithAPI(EAGLRenderingAPI api);

    static bool setCurrentContext(EAGLContext* context);
    static EAGLContext* currentContext();

    //! Allocates the bound renderbuffer's storage at the drawable's pixel
    //! size and remembers the layer as the target of its presents.
    bool renderbufferStorage(GLenum target, CAEAGLLayer* drawable);
    //! Copies the bound renderbuffer into its layer: into a texture the
    //! compositor draws where the contexts share one, else into the layer's
    //! contents through the CPU.
    bool presentRenderbuffer(GLenum target);

  protected:
    ~EAGLContext() override;

  private:
    explicit EAGLContext(std::unique_ptr<platform::GLContextImpl> impl);
    struct Storage {
        GLuint renderbuffer = 0;
        Ref<CAEAGLLayer> layer;
        int width = 0;
        int height = 0;
        GLuint texture = 0;  // the presents' copy, power-of-two sized
        int textureWidth = 0;
        int textureHeight = 0;
    };
    // The renderbuffer bound to readFramebuffer_ (bound by the caller) goes
    // into the slot's texture, in this context.
    void copyToTexture(Storage& storage);
    void dropTexture(Storage& storage);
    // The slot's texture read into its layer's contents.
    void keepInContents(Storage& storage);
    std::unique_ptr<platform::GLContextImpl> impl_;
    Storage storages_[4];
    GLuint readFramebuffer_ = 0;
};
