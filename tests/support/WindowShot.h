// A window's picture, read with xwd: what the window tests look at.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/ProgramWindow.h"

namespace testing_support {

// A window's picture from xwd: 32-bit pixels, blue-green-red-pad in memory.
struct Shot {
    int width = 0, height = 0;
    std::string bytes;
    std::size_t offset = 0, stride = 0;

    explicit Shot(const std::string& id) : bytes(capture("xwd -silent -id " + id)) {
        if (bytes.size() < 100) {
            bytes.clear();
            return;
        }
        auto word = [&](int i) {
            const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 4 * i;
            return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        };
        width = int(word(4));
        height = int(word(5));
        stride = word(12);
        offset = word(0) + 12 * word(19);
    }
    // Pixels in a window rectangle that are near white (text).
    int whiteIn(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1 && y < height && !bytes.empty(); ++y) {
            for (int x = x0; x < x1 && x < width; ++x) {
                const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + offset +
                                std::size_t(y) * stride + std::size_t(x) * 4;
                n += p[0] > 200 && p[1] > 200 && p[2] > 200;
            }
        }
        return n;
    }
    std::string pixels() const { return bytes.substr(std::min(offset, bytes.size())); }
    //! The pixel at (x, y) as 0xRRGGBB; 0 outside the picture.
    uint32_t rgb(int x, int y) const {
        if (bytes.empty() || x < 0 || y < 0 || x >= width || y >= height) {
            return 0;
        }
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + offset +
                        std::size_t(y) * stride + std::size_t(x) * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};

}  // namespace testing_support
