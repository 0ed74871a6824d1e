// Points, sizes and rectangles in points, and colours.
#pragma once

// Plain value types for points, sizes, rectangles and colours, compared member by member and zero
// by default.
struct CGPoint {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const CGPoint&) const = default;
};

struct CGSize {
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const CGSize&) const = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
    bool operator==(const CGRect&) const = default;

    // Half-open: the edges at the origin are inside and the far edges are not, so adjoining
    // rectangles share no point.
    bool contains(CGPoint p) const {
        return p.x >= origin.x && p.y >= origin.y && p.x < origin.x + size.width &&
               p.y < origin.y + size.height;
    }
};

inline CGRect CGRectMake(float x, float y, float w, float h) {
    return {{x, y}, {w, h}};
}

struct UIColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    bool operator==(const UIColor&) const = default;
};
