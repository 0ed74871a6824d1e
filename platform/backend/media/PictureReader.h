// The picture the compositor composes, read back once, at the size a video or
// a snapshot wants: RGBA, bottom row first (GL's order, as VideoWriter takes
// it). Where the picture has just been composed at that size into the bound
// framebuffer (the window's), it is read from there; otherwise it is composed
// into a framebuffer of the wanted size and read from that (the player, or a
// window resized while recording).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class UIWindow;

namespace platform {

class Compositor;
class Offscreen;

class PictureReader {
  public:
    //! Where a picture was composed in the bound framebuffer, in pixels from
    //! its bottom left, as Compositor::compose takes it.
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
    };

    //! Reads `width` x `height` pictures (even numbers for a video) of what
    //! `compositor` composes. Makes no GL objects yet.
    PictureReader(Compositor& compositor, int width, int height);
    //! Lets go of its framebuffer in the compositor's context.
    ~PictureReader();
    PictureReader(const PictureReader&) = delete;
    PictureReader& operator=(const PictureReader&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    //! Fills `rgba` (resized to the picture) with `window` at `timestamp`:
    //! read from `composed` in the bound framebuffer when that area is of
    //! the wanted size (odd sizes rounded down to even), else composed again
    //! at the wanted size. False when the compositor's context cannot be made
    //! current; `rgba` is then left as it was.
    bool read(UIWindow& window, double timestamp, const Area* composed, std::vector<uint8_t>& rgba);

    //! The size a video of a picture shown at `width` x `height` pixels is
    //! written at: the shown size rounded down to even numbers, or the field
    //! at `maxScale` times its points when shown larger than that.
    static Area videoSize(int width, int height, int maxScale);

  private:
    Compositor& compositor_;
    int width_;
    int height_;
    std::unique_ptr<Offscreen> screen_;  // made on the first picture composed again
};

//! Every GL view of `window`, and of both sides of its transition, has its
//! drawable follow `scale` pixels a point, so the field is drawn at the size
//! it is shown or written at. A view whose drawable changes is laid out again.
void followContentsScale(UIWindow& window, float scale);

}  // namespace platform
