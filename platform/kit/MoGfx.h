// MoGfx: the kit's drawing helpers: the field projection and texture loading.
#pragma once

#include <string>

namespace MoGfx {

//! Loads an orthographic projection of 0..width by 0..height (z -1..1), makes
//! the model-view matrix current and loads it with: translate to the centre,
//! rotate by -90 degrees times `rotation` about z, translate back by the
//! rotated half-size. With (320, 480, 1) a field point (x, y) lands at
//! (y, 480 - x) of the portrait drawable.
void ortho(int width, int height, int rotation);

//! Decodes the resource "name.type" and uploads it as level 0, RGBA8 with
//! colour premultiplied by alpha, at its own size, into the texture bound to
//! GL_TEXTURE_2D. Creates no texture name and changes no binding. On any
//! failure logs one line naming the file and the reason and returns false.
bool loadTexture(const std::string& name, const std::string& type);

}  // namespace MoGfx
