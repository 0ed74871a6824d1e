// EAGLView: the main view. Its layer is an OpenGL ES drawable; the view owns
// the framebuffer the playfield draws into, builds it lazily at the layer's
// size, reports each new size with setDims, binds it before a frame and
// presents it after.
#pragma once

#include <GLES/gl.h>

#include "platform/gl/EAGLContext.h"
#include "platform/ui/UIView.h"

class EAGLView : public UIView {
  public:
    EAGLView() = default;
    //! A view made in code, for a controller that loads its view again.
    explicit EAGLView(CGRect frame);
    void initWithCoder(platform::Coder& coder) override;

    EAGLContext* context() const { return context_.get(); }
    //! Drops the framebuffer of the old context, then holds the new one and
    //! leaves no context current.
    void setContext(EAGLContext* newContext);

    //! Context current, framebuffer built if need be, bound, viewport set.
    void setFramebuffer();
    //! Hands the frame to the screen; NO without a context.
    bool presentFramebuffer();

    //! A new layout drops the framebuffer; the next frame builds it again at
    //! the layer's size.
    void layoutSubviews() override;

  protected:
    ~EAGLView() override;
    CALayer* makeLayer() override;

  private:
    void configureLayer();
    void createFramebuffer();
    void deleteFramebuffer();

    Ref<EAGLContext> context_;
    GLint framebufferWidth_ = 0;
    GLint framebufferHeight_ = 0;
    GLuint defaultFramebuffer_ = 0;
    GLuint colorRenderbuffer_ = 0;
};
