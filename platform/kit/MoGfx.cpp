#include "platform/kit/MoGfx.h"

#include <GLES/gl.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for reading, or says why not. A FIFO or a device
// would leave the decoder waiting for bytes that may never come, so those
// are refused; opening without blocking keeps a FIFO with no writer from
// stopping the open itself.
File openRegularFile(const std::string& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    // Each step that fails gives errno's text as the reason, so the first and
    // the last two branches read the same.
    // NOLINTNEXTLINE(bugprone-branch-clone)
    if (::fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        why = "it is a folder";
    } else if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
    } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        why = std::strerror(errno);
    } else if (std::FILE* file = ::fdopen(fd, "rb")) {
        return File(file);
    } else {
        why = std::strerror(errno);
    }
    ::close(fd);
    return nullptr;
}

}  // namespace

bool loadTexture(const std::string& name, const std::string& type) {
    const std::string path = platform::resourcePath(name, type).string();
    std::string why;
    // Declared before the image, so that the image is freed first.
    const File file = openRegularFile(path, why);
    if (!file) {
        NSLog("MoGfx: cannot load texture %s: %s", path.c_str(), why.c_str());
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ImageGuard guard{&image};
    if (!png_image_begin_read_from_stdio(&image, file.get())) {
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
