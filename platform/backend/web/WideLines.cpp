// Lines wider than a pixel, which WebGL does not draw: glLineWidth above 1 is
// ignored there. The page is linked with glLineWidth, glVertexPointer and
// glDrawArrays wrapped (cmake/web.cmake), so a line strip drawn while the
// width is above 1 is drawn as a band of two triangles a segment, the width
// in window pixels, from the same vertices. The native builds draw real GL
// lines and are untouched.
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

// Up to this many points a strip; longer ones are drawn as they come.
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

// A strip of 2-D float points drawn as bands `g_width` pixels wide.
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
    // Pixels a unit along x and y of the vertices: the 2-D part of the
    // vertices-to-window map, whose area scale gives a uniform scale.
    const float a = mvp[0] * viewport[2] / 2, b = mvp[4] * viewport[2] / 2;
    const float c = mvp[1] * viewport[3] / 2, d = mvp[5] * viewport[3] / 2;
    const float pixelsPerUnit = std::sqrt(std::fabs(a * d - b * c));
    if (!(pixelsPerUnit > 0.0f)) {
        return false;
    }
    const float half = g_width / 2 / pixelsPerUnit;
    const GLsizei stride =
        g_vertices.stride ? g_vertices.stride : GLsizei(g_vertices.size * sizeof(GLfloat));
    const auto* base = static_cast<const uint8_t*>(g_vertices.pointer);
    static GLfloat bands[(kMaxPoints - 1) * 4 * 2];
    int n = 0;
    for (GLsizei i = first; i + 1 < first + count; ++i) {
        const auto* p = reinterpret_cast<const GLfloat*>(base + i * stride);
        const auto* q = reinterpret_cast<const GLfloat*>(base + (i + 1) * stride);
        const float dx = q[0] - p[0], dy = q[1] - p[1];
        const float length = std::hypot(dx, dy);
        if (!(length > 0.0f)) {
            continue;
        }
        const float nx = -dy / length * half, ny = dx / length * half;
        const GLfloat quad[4][2] = {{p[0] + nx, p[1] + ny},
                                    {p[0] - nx, p[1] - ny},
                                    {q[0] + nx, q[1] + ny},
                                    {q[0] - nx, q[1] - ny}};
        for (const auto& v : quad) {
            bands[n++] = v[0];
            bands[n++] = v[1];
        }
    }
    if (n > 0) {
        __real_glVertexPointer(2, GL_FLOAT, 0, bands);
        for (int k = 0; k < n / 8; ++k) {
            __real_glDrawArrays(GL_TRIANGLE_STRIP, 4 * k, 4);
        }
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
