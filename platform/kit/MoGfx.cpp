#include "platform/kit/MoGfx.h"

#include <GLES/gl.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/ui/NSBundle.h"
#include "platform/ui/NSLog.h"

namespace MoGfx {

void ortho(int width, int height, int rotation) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(0.0f, float(width), 0.0f, float(height), -1.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(width / 2.0f, height / 2.0f, 0.0f);
    glRotatef(-90.0f * rotation, 0.0f, 0.0f, 1.0f);
    // A quarter turn swaps the sides: the field is height wide and width high.
    if (rotation % 2 != 0) {
        glTranslatef(-height / 2.0f, -width / 2.0f, 0.0f);
    } else {
        glTranslatef(-width / 2.0f, -height / 2.0f, 0.0f);
    }
}

namespace {

// Larger images are refused before any pixel memory is taken.
constexpr png_uint_32 kMaxSide = 4096;

struct ImageGuard {
    png_image* image;
    ~ImageGuard() { png_image_free(image); }
};

}  // namespace

bool loadTexture(const std::string& name, const std::string& type) {
    const std::string path = platform::resourcePath(name, type).string();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ImageGuard guard{&image};
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        NSLog("MoGfx: cannot load texture %s: %s", path.c_str(), image.message);
        return false;
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide ||
        image.height > kMaxSide) {
        NSLog("MoGfx: cannot load texture %s: size %ux%u is outside 1..%u", path.c_str(),
              image.width, image.height, kMaxSide);
        return false;
    }
    // libpng turns any colour type and bit depth into 8-bit straight RGBA.
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        NSLog("MoGfx: cannot load texture %s: %s", path.c_str(), image.message);
        return false;
    }
    // The colour is multiplied by alpha, as the platform's loader always did.
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const unsigned a = pixels[i + 3];
        for (std::size_t c = i; c < i + 3; ++c) {
            pixels[c] = static_cast<png_byte>((pixels[c] * a + 127) / 255);
        }
    }
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(image.width), GLsizei(image.height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return true;
}

}  // namespace MoGfx
