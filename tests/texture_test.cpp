// MoGfx::loadTexture against real PNG files of every kind, good and bad, in a
// headless GLES 1.1 context; what was uploaded is read back by drawing it.
#include <GLES/gl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/backend/headless/EglContext.h"
#include "platform/backend/media/Offscreen.h"
#include "platform/kit/MoGfx.h"
#include "platform/ui/NSBundle.h"
#include "platform/ui/NSLog.h"
#include "tests/support/Files.h"

namespace fs = std::filesystem;

namespace {

using Rgba = std::array<int, 4>;

// The process's peak resident size so far, in KiB.
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

void appendChunk(std::string& png, const char* type, const std::string& data) {
    const std::string body = type + data;
    png += be32(uint32_t(data.size())) + body +
           be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A well-formed 8-bit RGBA PNG whose header declares width x height; its one
// IDAT holds a single compressed row, far short of what the header promises.
std::string pngDeclaring(uint32_t width, uint32_t height) {
    Bytef idat[64];
    uLongf idatSize = sizeof idat;
    const Bytef row[5] = {};
    compress(idat, &idatSize, row, sizeof row);
    std::string png = "\x89PNG\r\n\x1a\n";
    appendChunk(png, "IHDR", be32(width) + be32(height) + std::string("\x08\x06\0\0\0", 5));
    appendChunk(png, "IDAT", std::string(reinterpret_cast<char*>(idat), idatSize));
    appendChunk(png, "IEND", "");
    return png;
}

// A valid 64 x 64 RGBA PNG of noise, cut in the middle of its IDAT.
std::string truncatedPng() {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = 64;
    image.format = PNG_FORMAT_RGBA;
    std::mt19937 noise(1);
    std::vector<uint8_t> pixels(64 * 64 * 4);
    for (uint8_t& p : pixels) {
        p = uint8_t(noise());
    }
    png_alloc_size_t size = 0;
    png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr);
    std::string png(size, '\0');
    png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr);
    // Noise barely compresses, so IDAT is nearly all of the file and its
    // middle is the file's middle.
    png.resize(size / 2);
    return png;
}

class TextureTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { context_ = platform::EglContext::create().release(); }
    static void TearDownTestSuite() { delete context_; }

    void SetUp() override {
        ASSERT_NE(context_, nullptr);
        ASSERT_TRUE(context_->makeCurrent());
        platform::setResourceDir(dir_);
        platform::setLogSink(
            [this](std::string_view line) { log_.emplace_back(platform::logMessage(line)); });
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    void TearDown() override {
        glDeleteTextures(1, &texture_);
        platform::setLogSink(nullptr);
        platform::setResourceDir({});
    }

    // Loads "name.png", checking it leaves the binding alone and makes no name.
    bool load(const std::string& name) {
        const bool loaded = MoGfx::loadTexture(name, "png");
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(GLuint(bound), texture_);
        // Names are handed out in order, so one made inside would be the next.
        EXPECT_FALSE(glIsTexture(texture_ + 1)) << "a texture name was made";
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return loaded;
    }

    // Draws the bound texture over a width x height target, t = 0 at the
    // bottom, and returns the pixels bottom row (texture row 0) first.
    std::vector<Rgba> drawn(int width, int height) {
        platform::Offscreen target(width, height);
        glDisable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrthof(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        static const GLfloat quad[] = {0, 0, 1, 0, 0, 1, 1, 1};
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, quad);
        glTexCoordPointer(2, GL_FLOAT, 0, quad);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        std::vector<uint8_t> bytes;
        target.read(bytes);
        std::vector<Rgba> pixels(bytes.size() / 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
        }
        return pixels;
    }

    fs::path file(const std::string& name) const { return dir_ / (name + ".png"); }

    static inline platform::EglContext* context_ = nullptr;
    const testing_support::ScratchFolder dir_{"carombox-textures"};
    std::vector<std::string> log_;
    GLuint texture_ = 0;
};

// One image written with libpng's simplified writer and its expected texels:
// premultiplied, the file's first row first.
struct GoodImage {
    const char* name;
    png_uint_32 format;
    int width, height;
    std::vector<int> samples;   // per pixel in `format`'s layout (16-bit if linear)
    std::vector<int> colormap;  // RGBA entries of a colour-mapped image
    std::vector<Rgba> expected;
    int tolerance;  // for libpng's gamma conversion of 16-bit linear data
};

void PrintTo(const GoodImage& c, std::ostream* os) {
    *os << c.name;
}

class GoodTexture : public TextureTest, public ::testing::WithParamInterface<GoodImage> {};

TEST_P(GoodTexture, UploadsPremultipliedAtItsOwnSize) {
    const GoodImage& c = GetParam();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.format = c.format;
    image.width = png_uint_32(c.width);
    image.height = png_uint_32(c.height);
    image.colormap_entries = png_uint_32(c.colormap.size() / 4);
    std::vector<uint16_t> wide(c.samples.begin(), c.samples.end());
    std::vector<uint8_t> narrow(c.samples.begin(), c.samples.end());
    std::vector<uint8_t> colormap(c.colormap.begin(), c.colormap.end());
    const bool linear = (c.format & PNG_FORMAT_FLAG_LINEAR) != 0;
    ASSERT_TRUE(png_image_write_to_file(&image, file(c.name).c_str(), 0,
                                        linear ? static_cast<void*>(wide.data()) : narrow.data(), 0,
                                        colormap.empty() ? nullptr : colormap.data()))
        << image.message;

    ASSERT_TRUE(load(c.name));
    EXPECT_TRUE(log_.empty()) << log_.front();
    const std::vector<Rgba> got = drawn(c.width, c.height);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_NEAR(got[i][ch], c.expected[i][ch], c.tolerance)
                << "texel " << i % c.width << "," << i / c.width << " channel " << ch;
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Formats, GoodTexture, ::testing::Values(
    GoodImage{"rgba", PNG_FORMAT_RGBA, 2, 2,
              {255, 0, 0, 128,  200, 100, 50, 0,  255, 255, 255, 255,  200, 100, 40, 51}, {},
              {{128, 0, 0, 128}, {0, 0, 0, 0}, {255, 255, 255, 255}, {40, 20, 8, 51}}, 0},
    GoodImage{"single", PNG_FORMAT_RGBA, 1, 1, {10, 20, 30, 255}, {}, {{10, 20, 30, 255}}, 0},
    // Premultiplying rounds to the nearest level: 1 x 128/255 is 1, not 0.
    GoodImage{"rounded", PNG_FORMAT_RGBA, 1, 1, {1, 2, 3, 128}, {}, {{1, 1, 2, 128}}, 0},
    // Every texel differs, so a flipped, mirrored or transposed upload shows.
    GoodImage{"wide", PNG_FORMAT_RGBA, 3, 2,
              {255, 0, 0, 255,  0, 255, 0, 255,  0, 0, 255, 255,
               10, 20, 30, 255,  40, 50, 60, 255,  70, 80, 90, 255}, {},
              {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
               {10, 20, 30, 255}, {40, 50, 60, 255}, {70, 80, 90, 255}}, 0},
    // Linear and premultiplied in memory: opaque red, half-covered green,
    // opaque linear 0.2158 (sRGB 128) and nothing at all.
    GoodImage{"deep", PNG_FORMAT_LINEAR_RGB_ALPHA, 2, 2,
              {65535, 0, 0, 65535,  0, 32768, 0, 32768,  14145, 14145, 14145, 65535,  0, 0, 0, 0},
              {}, {{255, 0, 0, 255}, {0, 128, 0, 128}, {128, 128, 128, 255}, {0, 0, 0, 0}}, 1},
    GoodImage{"palette", PNG_FORMAT_RGBA_COLORMAP, 2, 2, {0, 1, 2, 1},
              {255, 0, 0, 128,  0, 0, 255, 255,  90, 180, 30, 0},
              {{128, 0, 0, 128}, {0, 0, 255, 255}, {0, 0, 0, 0}, {0, 0, 255, 255}}, 0},
    GoodImage{"grey", PNG_FORMAT_GRAY, 2, 1, {0, 100}, {},
              {{0, 0, 0, 255}, {100, 100, 100, 255}}, 0},
    GoodImage{"greyAlpha", PNG_FORMAT_GA, 2, 1, {200, 128, 255, 0}, {},
              {{100, 100, 100, 128}, {0, 0, 0, 0}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A file that cannot become a texture: how to make it and a word the log
// line's reason must contain.
struct BadFile {
    const char* name;
    void (*make)(const fs::path& file);
    const char* reason;
};

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

void PrintTo(const BadFile& c, std::ostream* os) {
    *os << c.name;
}

class BadTexture : public TextureTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadTexture, IsRefusedWithOneLogLine) {
    GetParam().make(file(GetParam().name));
    const long before = peakKiB();
    EXPECT_FALSE(load(GetParam().name));
    EXPECT_LT(peakKiB() - before, 64 * 1024) << "KiB more at the peak";
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_NE(log_[0].find(file(GetParam().name).string()), std::string::npos) << log_[0];
    EXPECT_NE(log_[0].find(GetParam().reason), std::string::npos) << log_[0];
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadTexture,
    ::testing::Values(
        BadFile{"missing", [](const fs::path&) {}, "No such file"},
        BadFile{"empty", [](const fs::path& f) { writeBytes(f, ""); }, "Read Error"},
        BadFile{"folder", [](const fs::path& f) { fs::create_directory(f); }, "folder"},
        // A FIFO with no writer: the decoder would wait for bytes forever.
        BadFile{"fifo", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); },
                "not a regular file"},
        // An endless device behind a name that looks like an image.
        BadFile{"device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
                "not a regular file"},
        BadFile{"truncated", [](const fs::path& f) { writeBytes(f, truncatedPng()); },
                "Read Error"},
        BadFile{"garbage",
                [](const fs::path& f) { writeBytes(f, "GIF89a, certainly not a PNG at all"); },
                "Not a PNG"},
        BadFile{"huge", [](const fs::path& f) { writeBytes(f, pngDeclaring(100000, 100000)); },
                "100000x100000"}),
    [](const auto& info) { return std::string(info.param.name); });

// The crafted header is one libpng itself accepts, so the refusal above is
// the loader's own size check and not a damaged file.
TEST(HugeHeader, IsWellFormed) {
    const std::string png = pngDeclaring(100000, 100000);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << image.message;
    EXPECT_EQ(image.width, 100000u);
    EXPECT_EQ(image.height, 100000u);
    png_image_free(&image);
}

}  // namespace
