// CALayer: what a view's pixels are. A plain layer has none of its own (the
// compositor draws its view); a layer class above this floor (the GL one)
// fills its contents.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/CGGeometry.h"
#include "platform/ui/NSObject.h"

class CALayer : public NSObject {
  public:
    CGRect bounds() const { return bounds_; }
    void setBounds(CGRect bounds) { bounds_ = bounds; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    float contentsScale() const { return contentsScale_; }
    void setContentsScale(float scale) { contentsScale_ = scale; }

    //! RGBA pixels, bottom row first, and their size; empty until drawn.
    const std::vector<uint8_t>& contents() const { return contents_; }
    int contentsWidth() const { return contentsWidth_; }
    int contentsHeight() const { return contentsHeight_; }
    //! Changes whenever the contents change, so copies know when to
    //! refresh. Versions are unique across all layers, so a copy kept for a
    //! layer that died never matches a new one.
    uint64_t contentsVersion() const { return contentsVersion_; }
    //! How many quarter turns the contents are shown at: with 1, the top
    //! edge of the contents lies along the left edge of the layer.
    virtual int contentsQuarterTurns() const { return 0; }

  protected:
    //! Gives the contents a new version.
    void contentsChanged();

    std::vector<uint8_t> contents_;
    int contentsWidth_ = 0;
    int contentsHeight_ = 0;
    uint64_t contentsVersion_ = 0;

  private:
    CGRect bounds_;
    bool opaque_ = false;
    float contentsScale_ = 1.0f;
};
