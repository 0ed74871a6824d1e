// Framebuffer objects for OpenGL ES 1.1. The distribution's GLES 1.1 library
// exports only the core functions, so the GL_OES_framebuffer_object entry
// points are looked up at run time, here and nowhere else, and offered under
// their ES 2 names.
#pragma once

#include <GLES/gl.h>
#include <GLES/glext.h>

constexpr GLenum GL_FRAMEBUFFER = GL_FRAMEBUFFER_OES;
constexpr GLenum GL_RENDERBUFFER = GL_RENDERBUFFER_OES;
constexpr GLenum GL_RENDERBUFFER_WIDTH = GL_RENDERBUFFER_WIDTH_OES;
constexpr GLenum GL_RENDERBUFFER_HEIGHT = GL_RENDERBUFFER_HEIGHT_OES;
constexpr GLenum GL_COLOR_ATTACHMENT0 = GL_COLOR_ATTACHMENT0_OES;
constexpr GLenum GL_FRAMEBUFFER_COMPLETE = GL_FRAMEBUFFER_COMPLETE_OES;
constexpr GLenum GL_RGBA8 = GL_RGBA8_OES;

void glGenFramebuffers(GLsizei n, GLuint* framebuffers);
void glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers);
void glBindFramebuffer(GLenum target, GLuint framebuffer);
GLenum glCheckFramebufferStatus(GLenum target);
void glFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget,
                               GLuint renderbuffer);
void glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                            GLint level);
void glGenRenderbuffers(GLsizei n, GLuint* renderbuffers);
void glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers);
void glBindRenderbuffer(GLenum target, GLuint renderbuffer);
GLboolean glIsRenderbuffer(GLuint renderbuffer);
void glRenderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height);
void glGetRenderbufferParameteriv(GLenum target, GLenum name, GLint* params);
