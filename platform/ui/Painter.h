// What a view draws with. The compositor implements it with OpenGL ES 1.1;
// coordinates are the drawing view's own points.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui/CGGeometry.h"

class CALayer;

namespace platform {

enum class TextAlignment { Left, Center, Right };

class Painter {
  public:
    virtual ~Painter() = default;
    virtual void fillRect(CGRect rect, UIColor color) = 0;
    virtual void fillRoundedRect(CGRect rect, float radius, UIColor color) = 0;
    virtual void fillCircle(CGPoint centre, float radius, UIColor color) = 0;
    virtual void strokeCircle(CGPoint centre, float radius, float width, UIColor color) = 0;
    //! One line of text, vertically centred in `box`.
    virtual void drawText(std::string_view text, CGRect box, float size, UIColor color,
                          TextAlignment alignment) = 0;
    //! A layer's contents scaled into `rect`.
    virtual void drawLayer(CALayer& layer, CGRect rect) = 0;
};

}  // namespace platform
