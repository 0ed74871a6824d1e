// A framebuffer object with one RGBA8 colour renderbuffer, for drawing with
// no window, and its read-back.
#pragma once

#include <GLES/gl.h>

#include <cstdint>
#include <vector>

namespace platform {

class Offscreen {
  public:
    //! Builds and binds the framebuffer in the current context.
    Offscreen(int width, int height);
    ~Offscreen();
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    void bind() const;
    int width() const { return width_; }
    int height() const { return height_; }
    //! The whole picture, RGBA, bottom row first (GL's order).
    void read(std::vector<uint8_t>& rgba) const;
    //! One pixel at GL window coordinates (origin bottom left), RGBA.
    uint32_t pixel(int x, int y) const;

  private:
    int width_;
    int height_;
    GLuint framebuffer_ = 0;
    GLuint renderbuffer_ = 0;
};

}  // namespace platform
