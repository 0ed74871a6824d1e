// Lines wider than a pixel, which WebGL does not draw: glLineWidth above 1 is
// ignored there (and by the fixed-function emulation's line path). The page
// is linked with glLineWidth, glVertexPointer and glDrawArrays wrapped
// (cmake/web.cmake), so a line strip drawn while the width is above 1 is
// drawn as two triangles a segment, from the same vertices: the band GL
// itself rasterises for a wide line, the segment moved by half the width
// either way along the window's minor axis (up and down for a line nearer
// horizontal, left and right otherwise), the width in window pixels. The
// native builds draw real GL lines and link none of this.
#include <GLES/gl.h>

#include <cmath>
#include <cstdint>

extern "C" {
void __real_glLineWidth(GLfloat width);
void __real_glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void __real_glDrawArrays(GLenum mode, GLint first, GLsizei count);
}

namespace {

GLfloat g_width = 1.0f;
struct VertexPointer {
    GLint size = 4;
    GLenum type = GL_FLOAT;
    GLsizei stride = 0;
    const void* pointer = nullptr;
} g_vertices;

// Up to this many points a strip are drawn as bands; a longer one (the toy
// draws three) is drawn as GL's thin line.
constexpr int kMaxPoints = 16;

// The product a * b of column-major 4x4 matrices.
void multiply(const GLfloat* a, const GLfloat* b, GLfloat* out) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            GLfloat sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a[k * 4 + r] * b[c * 4 + k];
            }
            out[c * 4 + r] = sum;
        }
    }
}

// A strip of 2-D float points drawn as bands `g_width` window pixels wide;
// false where it cannot be (then GL draws the thin line).
bool drawBands(GLint first, GLsizei count) {
    if (g_vertices.type != GL_FLOAT || g_vertices.size < 2 || count < 2 || count > kMaxPoints ||
        !g_vertices.pointer) {
        return false;
    }
    GLfloat modelview[16], projection[16], mvp[16];
    GLint viewport[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    multiply(projection, modelview, mvp);
    // The 2-D linear part of the vertices-to-window map (orthographic: the
    // toy's projection), and its inverse, which takes a window offset back
    // to the vertices' units.
    const float a = mvp[0] * float(viewport[2]) / 2, b = mvp[4] * float(viewport[2]) / 2;
    const float c = mvp[1] * float(viewport[3]) / 2, d = mvp[5] * float(viewport[3]) / 2;
    const float det = a * d - b * c;
    if (!(std::fabs(det) > 0.0f)) {
        return false;
    }
    const float half = g_width / 2;
    const GLsizei stride =
        g_vertices.stride ? g_vertices.stride : GLsizei(g_vertices.size * sizeof(GLfloat));
    const auto* base = static_cast<const uint8_t*>(g_vertices.pointer);
    static GLfloat bands[(kMaxPoints - 1) * 6 * 2];
    int n = 0;
    for (GLint i = first; i + 1 < first + count; ++i) {
        const auto* p = reinterpret_cast<const GLfloat*>(base + i * stride);
        const auto* q = reinterpret_cast<const GLfloat*>(base + (i + 1) * stride);
        const float dx = q[0] - p[0], dy = q[1] - p[1];
        const float wx = a * dx + b * dy, wy = c * dx + d * dy;  // in the window
        if (wx == 0.0f && wy == 0.0f) {
            continue;
        }
        // Half the width across the minor axis, in the window, then in the
        // vertices' units.
        const float ox = std::fabs(wx) >= std::fabs(wy) ? 0.0f : half;
        const float oy = std::fabs(wx) >= std::fabs(wy) ? half : 0.0f;
        const float nx = (d * ox - b * oy) / det, ny = (-c * ox + a * oy) / det;
        const GLfloat quad[6][2] = {{p[0] + nx, p[1] + ny}, {p[0] - nx, p[1] - ny},
                                    {q[0] + nx, q[1] + ny}, {q[0] + nx, q[1] + ny},
                                    {p[0] - nx, p[1] - ny}, {q[0] - nx, q[1] - ny}};
        for (const auto& v : quad) {
            bands[n++] = v[0];
            bands[n++] = v[1];
        }
    }
    if (n > 0) {
        __real_glVertexPointer(2, GL_FLOAT, 0, bands);
        __real_glDrawArrays(GL_TRIANGLES, 0, n / 2);
        __real_glVertexPointer(g_vertices.size, g_vertices.type, g_vertices.stride,
                               g_vertices.pointer);
    }
    return true;
}

}  // namespace

extern "C" {

void __wrap_glLineWidth(GLfloat width) {
    g_width = width;
    __real_glLineWidth(width);
}

void __wrap_glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    g_vertices = {size, type, stride, pointer};
    __real_glVertexPointer(size, type, stride, pointer);
}

void __wrap_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    if (mode == GL_LINE_STRIP && g_width > 1.0f && drawBands(first, count)) {
        return;
    }
    __real_glDrawArrays(mode, first, count);
}

}  // extern "C"
