// Reading back the pictures the player writes.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace testing_support {

//! RGBA pixels of a PNG file, top row first; empty, with w and h 0, when it
//! cannot be read.
inline std::vector<uint8_t> picture(const std::filesystem::path& p, int& w, int& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> pixels;
    if (png_image_begin_read_from_file(&image, p.c_str())) {
        image.format = PNG_FORMAT_RGBA;
        pixels.resize(PNG_IMAGE_SIZE(image));
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    }
    w = int(image.width);
    h = int(image.height);
    return pixels;
}

}  // namespace testing_support
