// The compositor: in a GL context of its own, draws the window as the user
// sees it: each view's background and content, layers with what was last
// presented into them, subviews on top, and a running transition (the
// flip) in place of the window's views.
#pragma once

#include <memory>

#include "platform/ui/CGGeometry.h"

class UIWindow;
class UIView;

namespace platform {

class GLContextImpl;
class GLPainter;
class Painter;

class Compositor {
  public:
    //! What a backend draws over the screen, in screen points, after the
    //! window's views (hints and notices of its own).
    class Overlay {
      public:
        virtual void draw(Painter& painter) = 0;

      protected:
        ~Overlay() = default;
    };

    //! Makes a context of its own through the graphics backend.
    Compositor();
    ~Compositor();
    bool valid() const { return painter_ != nullptr; }

    //! Draws `window` at `timestamp` into the framebuffer bound in the
    //! compositor's context (0 = its default): the screen fills `width` x
    //! `height` pixels from (x, y), `scale` pixels a point; the rest of the
    //! framebuffer is cleared to the margin colour. The caller's current EAGLContext is
    //! current again afterwards.
    void compose(UIWindow& window, double timestamp, int x, int y, int width, int height,
                 float scale, Overlay* overlay = nullptr);

    //! The colour around the screen where the framebuffer is larger; black
    //! unless set.
    void setMarginColor(UIColor color) { margin_ = color; }

    //! Draws only `overlay` over what is in the framebuffer, placed as
    //! compose() places the screen: for an overlay drawn after the picture
    //! has been read back.
    void drawOverlay(Overlay& overlay, int x, int y, int width, int height, float scale);

    //! Makes the compositor's context current (for the backend's own
    //! framebuffer work); restoreCurrent() gives the EAGLContext back.
    bool makeCurrent();
    void restoreCurrent();

  private:
    void drawTree(UIView& view);
    std::unique_ptr<GLContextImpl> context_;
    std::unique_ptr<GLPainter> painter_;
    UIColor margin_{0.0f, 0.0f, 0.0f, 1.0f};
};

}  // namespace platform
