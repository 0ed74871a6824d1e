// The compositor's painter: draws views' shapes, text and layer contents
// with OpenGL ES 1.1 in the current context, in screen points with the
// origin at the top left and y down.
//
// Colours arrive with straight alpha and are drawn premultiplied, blended
// with (GL_ONE, GL_ONE_MINUS_SRC_ALPHA), so destination alpha composes
// correctly too. Text is rasterised by FreeType into a glyph atlas; layer
// contents are kept in textures of their own, uploaded again only when the
// layer's contents version changes. Once the atlas holds the glyphs in use,
// a frame allocates nothing.
#pragma once

#include <GLES/gl.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/Painter.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace platform {

class GLPainter final : public Painter {
  public:
    static constexpr const char* kDefaultFontPath =
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    //! Needs the context to be current; loads the font, or logs once why text
    //! will not be drawn.
    explicit GLPainter(const std::string& fontPath = kDefaultFontPath);
    //! Frees the painter's textures; the context must still be current.
    ~GLPainter() override;
    GLPainter(const GLPainter&) = delete;
    GLPainter& operator=(const GLPainter&) = delete;

    //! Starts a frame into the bound framebuffer of pixelWidth x pixelHeight
    //! pixels at `scale` pixels per point: sets the viewport, projection and
    //! every piece of GL state the painter relies on, and clears the
    //! transform stack and the alpha.
    void begin(int pixelWidth, int pixelHeight, float scale);

    //! The transform lives in GL's model-view matrix (a stack at least 16
    //! deep); a copy kept here lets text land on whole pixels, so change it
    //! through these rather than with GL calls.
    void pushTransform();
    void popTransform();
    void translate(float x, float y);
    void scale(float sx, float sy);

    //! Multiplies the opacity of everything drawn after it, until begin().
    void setAlpha(float alpha) { alpha_ = alpha; }

    void fillRect(CGRect rect, UIColor color) override;
    void fillRoundedRect(CGRect rect, float radius, UIColor color) override;
    void fillCircle(CGPoint centre, float radius, UIColor color) override;
    void strokeCircle(CGPoint centre, float radius, float width, UIColor color) override;
    void drawText(std::string_view text, CGRect box, float size, UIColor color,
                  TextAlignment alignment) override;
    //! Draws the contents opaque, turned by layer.contentsQuarterTurns();
    //! nothing while they are empty. The texture is kept under the layer's
    //! address until forgetLayer.
    void drawLayer(CALayer& layer, CGRect rect) override;
    //! Drops the texture kept for `layer`; call it before the layer dies.
    void forgetLayer(const CALayer* layer);
    //! Whether this context sees the textures GL layers are presented into
    //! (its backend's contexts share them); while not, layers are drawn
    //! from their contents.
    void setSharedTextures(bool shared) { sharedTextures_ = shared; }

  private:
    // The bound texture's (s, t) corner of the contents drawn over `rect`,
    // turned as the layer says.
    void drawTexture(const CALayer& layer, CGRect rect, float s, float t);

    struct Glyph {
        uint32_t index = 0;  // FreeType glyph index, for kerning
        int x = 0, y = 0;    // place in the atlas, pixels
        int width = 0, height = 0;
        int left = 0, top = 0;  // bitmap offset from the pen, y up
        float advance = 0.0f;   // pixels
    };
    struct LayerTexture {
        GLuint texture = 0;
        int width = 0, height = 0;                // contents size
        int textureWidth = 0, textureHeight = 0;  // power-of-two allocation
        uint64_t version = 0;
    };
    enum class Mode { None, Shapes, Text, Layer };

    void use(Mode mode);
    // Premultiplied colour, with the painter's alpha.
    void premultiply(UIColor color, float out[4]) const;
    // Shapes are built in `shape_` as (x, y, r, g, b, a) triangles.
    void addVertex(float x, float y, const float rgba[4]);
    void addQuad(const float* a, const float* b, const float* c, const float* d,
                 const float rgbaAB[4], const float rgbaCD[4]);
    // A convex outline (points and outward unit normals in `outline_`)
    // filled, with a one-pixel soft edge.
    void fillOutline(UIColor color);
    void drawShapes();
    int segmentsForRadius(float radius, float angle) const;

    bool glyph(uint32_t codepoint, Glyph& out);
    bool rasterise(uint32_t codepoint, Glyph& out);
    void setPixelSize(int pixels);
    void makeAtlas(int size);
    void flushText();

    // Drawing coordinates to screen points: scale, then translation.
    struct Transform {
        float sx = 1.0f, sy = 1.0f, tx = 0.0f, ty = 0.0f;
    };

    float scale_ = 1.0f;
    float alpha_ = 1.0f;
    bool sharedTextures_ = false;
    Transform transform_;
    std::vector<Transform> transforms_;
    Mode mode_ = Mode::None;

    std::vector<float> shape_;
    std::vector<float> outline_;  // x, y, nx, ny per point
    std::vector<float> text_;     // x, y, s, t per vertex
    float textColour_[4] = {};

    FT_LibraryRec_* library_ = nullptr;
    FT_FaceRec_* face_ = nullptr;  // null when the font could not be loaded
    int pixelSize_ = 0;
    GLuint atlas_ = 0;
    int atlasSize_ = 0;
    int maxAtlasSize_ = 0;
    int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
    std::unordered_map<uint64_t, Glyph> glyphs_;  // key: pixel size << 32 | codepoint
    std::vector<uint8_t> staging_;                // a glyph, or a layer's edge column

    std::unordered_map<const CALayer*, LayerTexture> layers_;
};

}  // namespace platform
