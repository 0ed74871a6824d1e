// CAEAGLLayer: a layer that is an OpenGL ES drawable. A renderbuffer is
// allocated from it, and each present copies the renderbuffer into the
// layer's contents for the compositor to show.
#pragma once

#include <GLES/gl.h>

#include <string>

#include "platform/ui/CALayer.h"

extern const char* const kEAGLDrawablePropertyRetainedBacking;
extern const char* const kEAGLDrawablePropertyColorFormat;
extern const char* const kEAGLColorFormatRGBA8;

//! The drawable's properties, a dictionary of the two keys above.
struct EAGLDrawableProperties {
    bool retainedBacking = false;
    std::string colorFormat = kEAGLColorFormatRGBA8;
};

class CAEAGLLayer : public CALayer {
  public:
    const EAGLDrawableProperties& drawableProperties() const { return properties_; }
    void setDrawableProperties(const EAGLDrawableProperties& p) { properties_ = p; }

    //! The drawable is in the phone's native portrait orientation while the
    //! layer is laid out landscape: its pixel size is the bounds turned a
    //! quarter, times the scale.
    int drawableWidth() const;
    int drawableHeight() const;
    int contentsQuarterTurns() const override { return 1; }

    //! The texture the last present was copied into, in the GL objects the
    //! backend's contexts share, with the contents in its bottom left corner
    //! (the texture is textureWidth() x textureHeight(), powers of two);
    //! 0 while the contents() hold the last present instead.
    GLuint presentedTexture() const { return texture_; }
    int textureWidth() const { return textureWidth_; }
    int textureHeight() const { return textureHeight_; }

  private:
    EAGLDrawableProperties properties_;
    GLuint texture_ = 0;
    int textureWidth_ = 0;
    int textureHeight_ = 0;

    // The context writes the contents it presents.
    friend class EAGLContext;
};
