/*
 * Draws filled shapes, text and layer pictures with OpenGL ES 1.1, in points measured from the top
 * left. begin() sets the matrices and GL state the other drawing methods rely on, so it comes
 * first in each frame, with the painter's context current. Shapes are built as triangles in shape_
 * and drawn at once; text becomes quads over a glyph atlas that FreeType fills on demand; layers
 * are drawn from cached uploads or a shared texture. use() switches GL between these three and
 * remembers the choice in mode_, so replacing the atlas must reset it.
 */
#include "platform/gl/GLPainter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "platform/gl/CAEAGLLayer.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/NSLog.h"

namespace platform {

namespace {

constexpr int kFirstAtlasSize = 512;
constexpr int kLargestAtlasSize = 2048;
// Text that would need more pixels than this is rasterised, and so drawn, at this size.
constexpr int kLargestPixelSize = 512;
// Largest distance, in pixels, between a curve and the chords drawing it.
constexpr float kCurveTolerance = 0.2f;

// The next code point of UTF-8 `text` from `i`, which it moves past it;
// malformed input gives U+FFFD and skips one byte.
uint32_t nextCodepoint(std::string_view text, std::size_t& i) {
    constexpr uint32_t kReplacement = 0xFFFD;
    const auto byte = [&](std::size_t k) { return uint8_t(text[k]); };
    const uint8_t lead = byte(i);
    int length = 0;
    uint32_t cp = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        ++i;
        return kReplacement;
    }
    // A sequence cut off by the end of the text is malformed too, and checking here keeps the loop
    // below inside it.
    if (i + length > text.size()) {
        ++i;
        return kReplacement;
    }
    // Each further byte adds six bits: E2 82 AC starts with 0x2, then takes in 0x02 and 0x2C,
    // which makes 0x20AC.
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = cp << 6 | (byte(i + k) & 0x3F);
    }
    // Indexed by length: the smallest code point that needs so many bytes. C0 80 decodes to 0 but
    // is two bytes long, so it is refused, as are surrogates and values past 0x10FFFF.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return cp;
}

// 320 gives 512, 512 stays 512, and zero or less gives 1.
int powerOfTwoAtLeast(int n) {
    int p = 1;
    while (p < n) {
        p *= 2;
    }
    return p;
}

}  // namespace

// Needs a current GL context. If FreeType or the font fails, face_ stays null and no atlas is
// made: drawText() then returns at once, while shapes and layers still draw.
GLPainter::GLPainter(const std::string& fontPath) {
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    maxAtlasSize_ = std::clamp(int(maxTexture), 64, kLargestAtlasSize);

    FT_Library library = nullptr;
    if (const FT_Error error = FT_Init_FreeType(&library)) {
        NSLog("Cannot start FreeType (error %d); text will not be drawn", error);
        return;
    }
    library_ = library;
    FT_Face face = nullptr;
    if (const FT_Error error = FT_New_Face(library, fontPath.c_str(), 0, &face)) {
        NSLog("Cannot load the font %s (FreeType error %d); text will not be drawn",
              fontPath.c_str(), error);
        return;
    }
    face_ = face;
    makeAtlas(std::min(kFirstAtlasSize, maxAtlasSize_));
}

// Needs the context current as well, since it deletes textures. The face goes before the library
// that made it.
GLPainter::~GLPainter() {
    for (auto& [layer, entry] : layers_) {
        glDeleteTextures(1, &entry.texture);
    }
    if (atlas_) {
        glDeleteTextures(1, &atlas_);
    }
    if (face_) {
        FT_Done_Face(face_);
    }
    if (library_) {
        FT_Done_FreeType(library_);
    }
}

void GLPainter::begin(int pixelWidth, int pixelHeight, float scale) {
    // A scale of zero or less would divide by zero or flip the picture below, so 1 is used
    // instead.
    scale_ = scale > 0.0f ? scale : 1.0f;
    alpha_ = 1.0f;
    // GL state may have been changed outside the painter since the last frame, so the first use()
    // must set it anew.
    mode_ = Mode::None;

    glViewport(0, 0, pixelWidth, pixelHeight);
    glMatrixMode(GL_MODELVIEW);
    // Pushes left over from an unbalanced frame are taken off, so GL's matrix stack and
    // transforms_ start level. This needs the modelview mode chosen just above.
    for (std::size_t i = 0; i < transforms_.size(); ++i) {
        glPopMatrix();
    }
    transforms_.clear();
    transform_ = {};
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Points, origin top left, y down.
    glOrthof(0.0f, float(pixelWidth) / scale_, float(pixelHeight) / scale_, 0.0f, -1.0f, 1.0f);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // Left in modelview mode, which the transform methods count on.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    for (const GLenum cap : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE,
                             GL_LIGHTING, GL_ALPHA_TEST, GL_FOG, GL_DITHER, GL_COLOR_LOGIC_OP,
                             GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE}) {
        glDisable(cap);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glShadeModel(GL_SMOOTH);
    // Everything is drawn premultiplied, so "over" holds for alpha as well.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glDisableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
}

// GL's matrix and transform_ describe the same transform. Each change goes to both, because
// drawText() needs the values without reading them back from GL.
void GLPainter::pushTransform() {
    glPushMatrix();
    transforms_.push_back(transform_);
}

void GLPainter::popTransform() {
    if (!transforms_.empty()) {
        glPopMatrix();
        transform_ = transforms_.back();
        transforms_.pop_back();
    }
}

void GLPainter::translate(float x, float y) {
    glTranslatef(x, y, 0.0f);
    // The offset is in the current, scaled units: after scale(2, 2), translate(5, 0) moves tx by
    // 10.
    transform_.tx += transform_.sx * x;
    transform_.ty += transform_.sy * y;
}

void GLPainter::scale(float sx, float sy) {
    glScalef(sx, sy, 1.0f);
    transform_.sx *= sx;
    transform_.sy *= sy;
}

void GLPainter::use(Mode mode) {
    // Repeated calls cost nothing, but they do not rebind the atlas either; makeAtlas() resets the
    // mode for that reason.
    if (mode == mode_) {
        return;
    }
    mode_ = mode;
    switch (mode) {
        case Mode::None:
            break;
        case Mode::Shapes:
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glEnableClientState(GL_COLOR_ARRAY);
            break;
        case Mode::Text:
            // Both channels of the atlas hold the coverage, so modulating a
            // premultiplied colour by it stays premultiplied.
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, atlas_);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glDisableClientState(GL_COLOR_ARRAY);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            break;
        case Mode::Layer:
            // Colour from the texture times the painter's alpha; alpha from
            // the painter alone, as layer contents are shown opaque.
            glEnable(GL_TEXTURE_2D);
            // No texture is bound here: layers differ from draw to draw, so drawLayer() binds the
            // right one before drawTexture() switches the mode.
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
            glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
            glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_TEXTURE);
            glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
            glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_PRIMARY_COLOR);
            glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
            glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
            glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_PRIMARY_COLOR);
            glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
            glDisableClientState(GL_COLOR_ARRAY);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            break;
    }
}

void GLPainter::premultiply(UIColor color, float out[4]) const {
    // With alpha_ at 1, the colour (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0, 0.5).
    const float a = std::clamp(color.a * alpha_, 0.0f, 1.0f);
    out[0] = color.r * a;
    out[1] = color.g * a;
    out[2] = color.b * a;
    out[3] = a;
}

// ---- Shapes ----

void GLPainter::addVertex(float x, float y, const float rgba[4]) {
    // Six floats a vertex, position then colour; drawShapes() takes its strides and vertex count
    // from this.
    shape_.insert(shape_.end(), {x, y, rgba[0], rgba[1], rgba[2], rgba[3]});
}

// Two triangles, a-b-c and a-c-d, so the corners must go round the quad in order. The edge a-b has
// the first colour and c-d the second, which gives a gradient between them.
void GLPainter::addQuad(const float* a, const float* b, const float* c, const float* d,
                        const float rgbaAB[4], const float rgbaCD[4]) {
    addVertex(a[0], a[1], rgbaAB);
    addVertex(b[0], b[1], rgbaAB);
    addVertex(c[0], c[1], rgbaCD);
    addVertex(a[0], a[1], rgbaAB);
    addVertex(c[0], c[1], rgbaCD);
    addVertex(d[0], d[1], rgbaCD);
}

void GLPainter::drawShapes() {
    if (!shape_.empty()) {
        use(Mode::Shapes);
        glVertexPointer(2, GL_FLOAT, 6 * sizeof(float), shape_.data());
        glColorPointer(4, GL_FLOAT, 6 * sizeof(float), shape_.data() + 2);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(shape_.size() / 6));
    }
    shape_.clear();
}

int GLPainter::segmentsForRadius(float radius, float angle) const {
    const float pixels = radius * scale_;
    // For tiny radii the argument of acos below would drop under -1, where it has no result.
    if (pixels <= kCurveTolerance) {
        return 1;
    }
    const float step = 2.0f * std::acos(1.0f - kCurveTolerance / pixels);
    return std::clamp(int(std::ceil(angle / step)), 1, 256);
}

// outline_ holds four floats a point: position, then the outward unit normal. The inside is a fan
// from the first point, so the outline has to be convex, and a skirt of quads around it fades from
// the colour to clear. The index wraps, which closes the skirt, and the call uses the outline up.
void GLPainter::fillOutline(UIColor color) {
    float full[4];
    premultiply(color, full);
    const float clear[4] = {};
    // The edge fades over one pixel centred on the outline.
    const float half = 0.5f / scale_;
    const std::size_t n = outline_.size() / 4;
    const auto inner = [&](std::size_t i, float out[2]) {
        const float* p = &outline_[4 * (i % n)];
        out[0] = p[0] - half * p[2];
        out[1] = p[1] - half * p[3];
    };
    const auto outer = [&](std::size_t i, float out[2]) {
        const float* p = &outline_[4 * (i % n)];
        out[0] = p[0] + half * p[2];
        out[1] = p[1] + half * p[3];
    };
    float first[2], a[2], b[2], c[2], d[2];
    inner(0, first);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        inner(i, a);
        inner(i + 1, b);
        addVertex(first[0], first[1], full);
        addVertex(a[0], a[1], full);
        addVertex(b[0], b[1], full);
    }
    for (std::size_t i = 0; i < n; ++i) {
        inner(i, a);
        inner(i + 1, b);
        outer(i + 1, c);
        outer(i, d);
        addQuad(a, b, c, d, full, clear);
    }
    outline_.clear();
    drawShapes();
}

void GLPainter::fillRect(CGRect rect, UIColor color) {
    float rgba[4];
    premultiply(color, rgba);
    const float x0 = rect.origin.x, y0 = rect.origin.y;
    const float x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
    const float a[2] = {x0, y0}, b[2] = {x1, y0}, c[2] = {x1, y1}, d[2] = {x0, y1};
    addQuad(a, b, c, d, rgba, rgba);
    drawShapes();
}

void GLPainter::fillRoundedRect(CGRect rect, float radius, UIColor color) {
    const float w = rect.size.width, h = rect.size.height;
    // No more than half the shorter side, or the corners would overlap: 20 x 10 with radius 8 gets
    // 5.
    const float r = std::min({radius, w / 2.0f, h / 2.0f});
    if (w <= 0.0f || h <= 0.0f) {
        return;
    }
    if (r <= 0.0f) {
        fillRect(rect, color);
        return;
    }
    const float x0 = rect.origin.x, y0 = rect.origin.y;
    const float x1 = x0 + w, y1 = y0 + h;
    const float pi = std::numbers::pi_v<float>;
    const int segments = segmentsForRadius(r, pi / 2.0f);
    // Corners clockwise on screen from the top left; angles with y down.
    const float corners[4][3] = {{x0 + r, y0 + r, pi},
                                 {x1 - r, y0 + r, 1.5f * pi},
                                 {x1 - r, y1 - r, 0.0f},
                                 {x0 + r, y1 - r, 0.5f * pi}};
    // Each corner adds both its end points, and the straight sides arise where one corner's last
    // point joins the next one's first. The top left runs from angle pi, pointing left, to 1.5 pi,
    // pointing up because y grows downwards.
    for (const auto& corner : corners) {
        for (int k = 0; k <= segments; ++k) {
            const float angle = corner[2] + 0.5f * pi * float(k) / float(segments);
            const float nx = std::cos(angle), ny = std::sin(angle);
            outline_.insert(outline_.end(), {corner[0] + r * nx, corner[1] + r * ny, nx, ny});
        }
    }
    fillOutline(color);
}

void GLPainter::fillCircle(CGPoint centre, float radius, UIColor color) {
    if (radius <= 0.0f) {
        return;
    }
    const float cx = centre.x, cy = centre.y;
    const float pi = std::numbers::pi_v<float>;
    // A tiny radius alone would give one segment, which encloses no area.
    const int segments = std::max(8, segmentsForRadius(radius, 2.0f * pi));
    // Inside half a pixel the soft edge would cross the centre.
    const float r = std::max(radius, 0.5f / scale_);
    for (int k = 0; k < segments; ++k) {
        const float angle = 2.0f * pi * float(k) / float(segments);
        const float nx = std::cos(angle), ny = std::sin(angle);
        outline_.insert(outline_.end(), {cx + r * nx, cy + r * ny, nx, ny});
    }
    fillOutline(color);
}

void GLPainter::strokeCircle(CGPoint centre, float radius, float width, UIColor color) {
    if (radius <= 0.0f || width <= 0.0f) {
        return;
    }
    float full[4];
    premultiply(color, full);
    const float half = 0.5f / scale_;
    float inside = std::max(0.0f, radius - width / 2.0f);
    float outside = radius + width / 2.0f;
    // Four rings: clear, full, full, clear; a ring thinner than a pixel
    // keeps its full rings together and fades by how much it covers.
    float rgba[4] = {full[0], full[1], full[2], full[3]};
    // With scale 1 and radius 10, a width of 4 gives the radii 8, 8.5, 11.5 and 12. A width of 0.5
    // gives 9.5, 10, 10 and 10.5, with the colour at half strength.
    if (outside - inside < 2.0f * half) {
        const float coverage = (outside - inside) / (2.0f * half);
        for (float& c : rgba) {
            c *= coverage;
        }
        inside = outside = (inside + outside) / 2.0f;
    } else {
        inside += half;
        outside -= half;
    }
    const float clear[4] = {};
    const float radii[4] = {std::max(0.0f, inside - half), inside, outside, outside + half};
    const float* colours[4] = {clear, rgba, rgba, clear};
    const float cx = centre.x, cy = centre.y;
    const float pi = std::numbers::pi_v<float>;
    const int segments = std::max(8, segmentsForRadius(radius + width / 2.0f, 2.0f * pi));
    for (int k = 0; k < segments; ++k) {
        const float a0 = 2.0f * pi * float(k) / float(segments);
        const float a1 = 2.0f * pi * float(k + 1) / float(segments);
        const float c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
        for (int ring = 0; ring < 3; ++ring) {
            const float ri = radii[ring], ro = radii[ring + 1];
            const float a[2] = {cx + ri * c0, cy + ri * s0}, b[2] = {cx + ri * c1, cy + ri * s1};
            const float c[2] = {cx + ro * c1, cy + ro * s1}, d[2] = {cx + ro * c0, cy + ro * s0};
            addQuad(a, b, c, d, colours[ring], colours[ring + 1]);
        }
    }
    drawShapes();
}

// ---- Text ----

void GLPainter::makeAtlas(int size) {
    // The cached glyphs and queued quads refer to places in the old texture, so text still queued
    // must be drawn before this is called, as glyph() does.
    if (atlas_) {
        glDeleteTextures(1, &atlas_);
    }
    glGenTextures(1, &atlas_);
    glBindTexture(GL_TEXTURE_2D, atlas_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Cleared, so the gaps between glyphs are empty.
    const std::vector<uint8_t> zeros(std::size_t(size) * size * 2);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, size, size, 0, GL_LUMINANCE_ALPHA,
                 GL_UNSIGNED_BYTE, zeros.data());
    atlasSize_ = size;
    // A one-texel gap around every glyph keeps filtering from bleeding.
    shelfX_ = shelfY_ = 1;
    shelfHeight_ = 0;
    glyphs_.clear();
    // The next use(Mode::Text) must bind the new texture instead of returning early.
    if (mode_ == Mode::Text) {
        mode_ = Mode::None;
    }
}

void GLPainter::setPixelSize(int pixels) {
    // FreeType keeps the size in the face; pixelSize_ mirrors it and is part of glyph()'s cache
    // key.
    if (pixels != pixelSize_) {
        FT_Set_Pixel_Sizes(face_, 0, FT_UInt(pixels));
        pixelSize_ = pixels;
    }
}

// Renders one glyph and packs it into the atlas in rows: left to right, then a new row below the
// tallest glyph of the last. False means only that there is no room. A glyph that cannot be
// rendered, or has no pixels, such as a space, counts as done and keeps a width of 0, which
// drawText() does not draw.
bool GLPainter::rasterise(uint32_t codepoint, Glyph& out) {
    out = {};
    out.index = FT_Get_Char_Index(face_, codepoint);
    if (FT_Load_Glyph(face_, out.index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
        return true;  // kept as an empty glyph, not tried again
    }
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    out.advance = float(slot->advance.x) / 64.0f;
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    const int w = int(bitmap.width), h = int(bitmap.rows);
    if (w == 0 || h == 0) {
        return true;
    }
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
        return true;
    }
    // In an atlas of 512 with shelfX_ at 500, a glyph 20 wide would need 521, so it opens a new
    // row.
    if (shelfX_ + w + 1 > atlasSize_) {
        shelfX_ = 1;
        shelfY_ += shelfHeight_ + 1;
        shelfHeight_ = 0;
    }
    if (w + 2 > atlasSize_ || shelfY_ + h + 1 > atlasSize_) {
        return false;
    }
    out.x = shelfX_;
    out.y = shelfY_;
    out.width = w;
    out.height = h;
    shelfX_ += w + 1;
    shelfHeight_ = std::max(shelfHeight_, h);

    staging_.resize(std::size_t(w) * h * 2);
    const int pitch = std::abs(bitmap.pitch);
    for (int row = 0; row < h; ++row) {
        // A negative pitch means the rows are stored bottom up; the atlas takes the top row first.
        const uint8_t* src = bitmap.buffer + (bitmap.pitch >= 0 ? row : h - 1 - row) * pitch;
        uint8_t* dst = &staging_[std::size_t(row) * w * 2];
        for (int col = 0; col < w; ++col) {
            // Monochrome bitmaps have eight pixels a byte, highest bit first: column 10 is bit 5
            // of byte 1 and becomes 0 or 255.
            const uint8_t coverage = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY
                                         ? src[col]
                                         : ((src[col / 8] >> (7 - col % 8)) & 1) * 255;
            dst[2 * col] = dst[2 * col + 1] = coverage;
        }
    }
    glBindTexture(GL_TEXTURE_2D, atlas_);
    // A glyph 3 texels wide has rows of 6 bytes, which GL's default alignment of 4 would read as
    // 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, out.x, out.y, w, h, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE,
                    staging_.data());
    return true;
}

bool GLPainter::glyph(uint32_t codepoint, Glyph& out) {
    // Size and character together, as the same character at another size is another bitmap.
    const uint64_t key = uint64_t(pixelSize_) << 32 | codepoint;
    if (const auto found = glyphs_.find(key); found != glyphs_.end()) {
        out = found->second;
        return true;
    }
    if (!rasterise(codepoint, out)) {
        // Full: draw what is queued, then start over in a larger atlas.
        flushText();
        // At the largest size this empties the atlas without growing it. The queued quads hold
        // coordinates in the old texture, which is why they are drawn first.
        makeAtlas(std::min(atlasSize_ * 2, maxAtlasSize_));
        if (!rasterise(codepoint, out)) {
            return false;
        }
    }
    glyphs_.emplace(key, out);
    return true;
}

void GLPainter::flushText() {
    if (!text_.empty()) {
        use(Mode::Text);
        glColor4f(textColour_[0], textColour_[1], textColour_[2], textColour_[3]);
        glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), text_.data());
        glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), text_.data() + 2);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(text_.size() / 4));
    }
    text_.clear();
}

// Draws a single line without wrapping or clipping, in two passes: one adds up advances and
// kerning for the alignment, the other queues the quads. Both go through glyph(), which may
// replace the atlas at any point, so no atlas coordinates are kept from the first pass.
void GLPainter::drawText(std::string_view text, CGRect box, float size, UIColor color,
                         TextAlignment alignment) {
    if (!face_ || text.empty() || size <= 0.0f) {
        return;
    }
    premultiply(color, textColour_);
    setPixelSize(std::clamp(int(std::lround(size * scale_)), 1, kLargestPixelSize));
    const bool kerning = FT_HAS_KERNING(face_);
    const auto kern = [&](uint32_t previous, uint32_t index) {
        FT_Vector delta{};
        // Index 0 is the missing glyph and also marks the start of the line; neither is kerned.
        if (kerning && previous && index) {
            FT_Get_Kerning(face_, previous, index, FT_KERNING_DEFAULT, &delta);
        }
        return float(delta.x) / 64.0f;
    };

    // The line's width first, for the alignment.
    float width = 0.0f;
    uint32_t previous = 0;
    Glyph g;
    for (std::size_t i = 0; i < text.size();) {
        if (glyph(nextCodepoint(text, i), g)) {
            width += kern(previous, g.index) + g.advance;
            previous = g.index;
        }
    }
    // Laid out in pixels of drawing coordinates. Where the transform is a
    // plain translation, pen and baseline are moved onto whole framebuffer
    // pixels so glyphs are drawn texel for pixel.
    const bool unscaled = transform_.sx == 1.0f && transform_.sy == 1.0f;
    const float originX = transform_.tx * scale_, originY = transform_.ty * scale_;
    // With v at 10.3 and an origin of 0.5, the sum 10.8 rounds to 11 and the result is 10.5, which
    // lands on a whole pixel once the origin is added.
    const auto snapX = [&](float v) { return unscaled ? std::round(v + originX) - originX : v; };
    const auto snapY = [&](float v) { return unscaled ? std::round(v + originY) - originY : v; };

    float x = box.origin.x * scale_;
    if (alignment == TextAlignment::Center) {
        x += (box.size.width * scale_ - width) / 2.0f;
    } else if (alignment == TextAlignment::Right) {
        x += box.size.width * scale_ - width;
    }
    // The line's ascent and descent centred in the box.
    const FT_Size_Metrics& metrics = face_->size->metrics;
    // Both metrics are in 64ths of a pixel and the descender is negative. With 1216 and -320, so
    // 19 up and 5 down, the baseline lies 896 / 128 = 7 pixels below the middle, leaving 12 on
    // either side.
    const float baseline = snapY((box.origin.y + box.size.height / 2.0f) * scale_ +
                                 float(metrics.ascender + metrics.descender) / 128.0f);

    float pen = x;
    previous = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!glyph(nextCodepoint(text, i), g)) {
            continue;
        }
        pen += kern(previous, g.index);
        previous = g.index;
        if (g.width > 0) {
            // Per glyph: the atlas may have grown since the last one.
            const float texel = 1.0f / float(atlasSize_);
            // Only the drawn position is snapped. The pen keeps its fraction, so rounding does not
            // add up along the line.
            const float x0 = (snapX(pen) + float(g.left)) / scale_;
            const float y0 = (baseline - float(g.top)) / scale_;
            const float x1 = x0 + float(g.width) / scale_, y1 = y0 + float(g.height) / scale_;
            const float s0 = float(g.x) * texel, t0 = float(g.y) * texel;
            const float s1 = float(g.x + g.width) * texel, t1 = float(g.y + g.height) * texel;
            text_.insert(text_.end(), {x0, y0, s0, t0, x1, y0, s1, t0, x1, y1, s1, t1,
                                       x0, y0, s0, t0, x1, y1, s1, t1, x0, y1, s0, t1});
        }
        pen += g.advance;
    }
    flushText();
}

// ---- Layers ----

void GLPainter::drawLayer(CALayer& layer, CGRect rect) {
    const int w = layer.contentsWidth(), h = layer.contentsHeight();
    if (w <= 0 || h <= 0) {
        return;
    }
    // A GL layer's last present, where it went into a texture this context
    // sees, is drawn from there.
    if (const auto* gl = dynamic_cast<const CAEAGLLayer*>(&layer);
        gl && gl->presentedTexture() && sharedTextures_) {
        glBindTexture(GL_TEXTURE_2D, gl->presentedTexture());
        // The picture fills only part of the power-of-two texture: 320 x 480 in 512 x 512 gives
        // 0.625 and 0.9375.
        drawTexture(layer, rect, float(w) / float(gl->textureWidth()),
                    float(h) / float(gl->textureHeight()));
        return;
    }
    const std::vector<uint8_t>& pixels = layer.contents();
    // Also the way out when a present went into a texture this context cannot see, as the layer's
    // contents are empty then.
    if (pixels.size() < std::size_t(w) * h * 4) {
        return;
    }
    LayerTexture& entry = layers_[&layer];
    if (!entry.texture) {
        glGenTextures(1, &entry.texture);
        glBindTexture(GL_TEXTURE_2D, entry.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, entry.texture);
    const bool resized = w != entry.width || h != entry.height;
    if (resized || layer.contentsVersion() != entry.version) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Power-of-two sizes, which every GLES 1.1 implementation takes.
        const int tw = powerOfTwoAtLeast(w), th = powerOfTwoAtLeast(h);
        // Going from 300 to 320 wide stays at 512, so the storage is kept and only pixels are
        // sent.
        if (tw != entry.textureWidth || th != entry.textureHeight) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            entry.textureWidth = tw;
            entry.textureHeight = th;
        }
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // The last column and row once more beyond the contents, so
        // filtering at their edge does not reach into unset texels.
        if (tw > w) {
            staging_.resize(std::size_t(h) * 4);
            for (int row = 0; row < h; ++row) {
                std::copy_n(&pixels[(std::size_t(row) * w + w - 1) * 4], 4, &staging_[row * 4]);
            }
            glTexSubImage2D(GL_TEXTURE_2D, 0, w, 0, 1, h, GL_RGBA, GL_UNSIGNED_BYTE,
                            staging_.data());
        }
        if (th > h) {
            // The last row in memory is the picture's top, as rows run bottom up, the way
            // glReadPixels delivers them.
            const uint8_t* top = &pixels[std::size_t(h - 1) * w * 4];
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, h, w, 1, GL_RGBA, GL_UNSIGNED_BYTE, top);
            if (tw > w) {
                glTexSubImage2D(GL_TEXTURE_2D, 0, w, h, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                top + std::size_t(w - 1) * 4);
            }
        }
        entry.width = w;
        entry.height = h;
        entry.version = layer.contentsVersion();
    }

    drawTexture(layer, rect, float(w) / float(entry.textureWidth),
                float(h) / float(entry.textureHeight));
}

void GLPainter::drawTexture(const CALayer& layer, CGRect rect, float s, float t) {
    // The contents' top left, top right, bottom right and bottom left; each
    // quarter turn moves them one place along the screen's corners.
    const float corners[4][2] = {{0, t}, {s, t}, {s, 0}, {0, 0}};
    // The remainder of a negative number is not positive in C++; this brings -1 turns to 3.
    const int turns = ((layer.contentsQuarterTurns() % 4) + 4) % 4;
    const float x0 = rect.origin.x, y0 = rect.origin.y;
    const float x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
    const float screen[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    float vertices[16];
    for (int i = 0; i < 4; ++i) {
        // With one turn the screen's top left shows the contents' top right.
        const float* uv = corners[(i + turns) % 4];
        vertices[4 * i] = screen[i][0];
        vertices[4 * i + 1] = screen[i][1];
        vertices[4 * i + 2] = uv[0];
        vertices[4 * i + 3] = uv[1];
    }
    use(Mode::Layer);
    glColor4f(alpha_, alpha_, alpha_, alpha_);
    glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), vertices);
    glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), vertices + 2);
    // Fully opaque, "over" leaves nothing of what is beneath: drawn without
    // blending, which gives the same pixels and spares reading them.
    const bool opaque = alpha_ >= 1.0f;
    if (opaque) {
        glDisable(GL_BLEND);
    }
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    if (opaque) {
        // begin() turns blending on just once a frame, and shapes and text depend on it.
        glEnable(GL_BLEND);
    }
}

void GLPainter::forgetLayer(const CALayer* layer) {
    // The pointer serves only as a key and is not read through. An unknown layer is ignored; for a
    // known one a texture is deleted, so the context must be current.
    if (const auto found = layers_.find(layer); found != layers_.end()) {
        glDeleteTextures(1, &found->second.texture);
        layers_.erase(found);
    }
}

}  // namespace platform
