// Draws the building sprites and the flame overlay with Cairo and writes them as
// 256 x 256 RGBA PNG files into the folder given on the command line.
//
// Every sprite is drawn around the image centre and stays inside a circle of
// radius ~120 px so that it can spin on the playfield without being clipped.
// Light falls from the upper left in all of them so they look alike in play.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kSize = 256;
constexpr double kPi = std::numbers::pi;

struct Rgb {
    double r;
    double g;
    double b;
};

Rgb scaled(Rgb c, double f) {
    return {std::clamp(c.r * f, 0.0, 1.0), std::clamp(c.g * f, 0.0, 1.0),
            std::clamp(c.b * f, 0.0, 1.0)};
}

Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void setColor(cairo_t* cr, Rgb c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void addStop(cairo_pattern_t* p, double offset, Rgb c, double alpha = 1.0) {
    cairo_pattern_add_color_stop_rgba(p, offset, c.r, c.g, c.b, alpha);
}

// Small deterministic generator so the flame tongues are irregular but identical on every run.
class Lcg {
  public:
    explicit Lcg(std::uint32_t seed) : state_(seed) {}

    // Uniform in [lo, hi).
    double next(double lo, double hi) {
        state_ = state_ * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<double>(state_ >> 8) / 16777216.0;
    }

  private:
    std::uint32_t state_;
};

// ---- Path helpers ---------------------------------------------------------------------------

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void circle(cairo_t* cr, double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    cairo_close_path(cr);
}

void regularPolygon(cairo_t* cr, int sides, double radius, double rotation) {
    cairo_new_sub_path(cr);
    for (int i = 0; i < sides; ++i) {
        const double a = rotation + 2 * kPi * i / sides;
        cairo_line_to(cr, radius * std::cos(a), radius * std::sin(a));
    }
    cairo_close_path(cr);
}

// ---- Fill and stroke helpers ----------------------------------------------------------------

struct GlowStop {
    double offset;
    Rgb color;
    double alpha = 1.0;
};

// The inner circle of a radial gradient: where its first stop lies, the light spot of a
// sphere-like disc.
struct Focus {
    double x;
    double y;
    double r;
};

// Fills (and clears) the current path with a radial gradient from `focus` out to the circle of
// radius `radius` around (x, y); `fade` scales every stop's alpha.
void fillGradient(cairo_t* cr, Focus focus, double x, double y, double radius,
                  std::initializer_list<GlowStop> stops, double fade = 1.0) {
    cairo_pattern_t* p = cairo_pattern_create_radial(focus.x, focus.y, focus.r, x, y, radius);
    for (const GlowStop& s : stops) {
        addStop(p, s.offset, s.color, s.alpha * fade);
    }
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Fills the current path with a gradient running outwards from the sprite centre.
void fillRadial(cairo_t* cr, double radius, std::initializer_list<GlowStop> stops,
                double fade = 1.0) {
    fillGradient(cr, {0, 0, 0}, 0, 0, radius, stops, fade);
}

// A disc of radius `r` around (x, y) filled with a radial gradient from `focus` out to its
// edge.
void gradientDisc(cairo_t* cr, double x, double y, double r, Focus focus,
                  std::initializer_list<GlowStop> stops) {
    circle(cr, x, y, r);
    fillGradient(cr, focus, x, y, r, stops);
}

// The same, lit from its centre.
void gradientDisc(cairo_t* cr, double x, double y, double r,
                  std::initializer_list<GlowStop> stops) {
    gradientDisc(cr, x, y, r, {x, y, 0}, stops);
}

// Fills the current path (keeping it) with a diagonal gradient taken across the path's bounds
// in image space, so rotated parts are still lit from the upper left.
void fillLit(cairo_t* cr, Rgb base, double contrast = 0.35) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
    addStop(p, 0.0, scaled(base, 1.0 + contrast));
    addStop(p, 0.5, base);
    addStop(p, 1.0, scaled(base, 1.0 - contrast));
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
}

// Strokes and clears the current path.
void outline(cairo_t* cr, Rgb c, double width, double alpha = 1.0) {
    setColor(cr, c, alpha);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1, Rgb c, double width,
          double alpha = 1.0) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    setColor(cr, c, alpha);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

// A small lamp: soft halo, coloured body and a white hot spot.
void lamp(cairo_t* cr, double x, double y, double r, Rgb c) {
    gradientDisc(cr, x, y, r * 2.2, {{0.0, c, 0.8}, {1.0, c, 0.0}});
    gradientDisc(cr, x, y, r, {x - r * 0.3, y - r * 0.3, 0},
                 {{0.0, {1, 1, 1}}, {0.45, mix(c, {1, 1, 1}, 0.3)}, {1.0, scaled(c, 0.8)}});
}

// A lit window: dark frame with a glowing pane.
void window(cairo_t* cr, double x, double y, double w, double h, Rgb glow) {
    roundedRect(cr, x - w / 2 - 1, y - h / 2 - 1, w + 2, h + 2, 1.5);
    setColor(cr, {0.05, 0.05, 0.08}, 0.9);
    cairo_fill(cr);
    cairo_pattern_t* p = cairo_pattern_create_linear(x, y - h / 2, x, y + h / 2);
    addStop(p, 0.0, mix(glow, {1, 1, 1}, 0.5));
    addStop(p, 1.0, glow);
    cairo_set_source(cr, p);
    roundedRect(cr, x - w / 2, y - h / 2, w, h, 1);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// A soft white sheen, the reflection of the light on a curved roof.
void sheen(cairo_t* cr, double x, double y, double r, double alpha) {
    gradientDisc(cr, x, y, r, {{0.0, {1, 1, 1}, alpha}, {1.0, {1, 1, 1}, 0.0}});
}

// ---- Buildings ------------------------------------------------------------------------------

// Supply depot: a squat crate-like block with loading docks, hazard-striped roof rim and two
// braced crate lids.
void drawSupply(cairo_t* cr) {
    const Rgb olive{0.56, 0.58, 0.20};
    const Rgb yellow{1.0, 0.82, 0.12};
    const Rgb dark{0.14, 0.15, 0.04};

    // Loading docks on the short sides, under the main block.
    for (const double side : {-1.0, 1.0}) {
        const double x = side > 0 ? 66 : -108;
        roundedRect(cr, x, -30, 42, 60, 6);
        fillLit(cr, scaled(olive, 0.75));
        outline(cr, dark, 3);
        // Roller door slats on the outer face.
        const double doorX = side > 0 ? 96 : -96;
        for (int i = 0; i < 5; ++i) {
            const double y = -20 + i * 10;
            line(cr, doorX - 5, y, doorX + 5, y, dark, 2, 0.7);
        }
        lamp(cr, side * 100, -22, 3, {0.3, 1.0, 0.3});
        lamp(cr, side * 100, 22, 3, {1.0, 0.6, 0.1});
    }

    // Main block.
    roundedRect(cr, -88, -72, 176, 144, 12);
    fillLit(cr, olive);
    outline(cr, dark, 4);

    // Hazard stripes around the roof rim, clipped to the frame between two rectangles.
    cairo_save(cr);
    roundedRect(cr, -80, -64, 160, 128, 8);
    roundedRect(cr, -68, -52, 136, 104, 4);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    fillLit(cr, yellow, 0.2);
    cairo_new_path(cr);
    for (double x = -240; x < 120; x += 20) {
        line(cr, x, -80, x + 160, 80, dark, 7, 0.85);
    }
    cairo_restore(cr);
    roundedRect(cr, -80, -64, 160, 128, 8);
    outline(cr, dark, 2.5);
    roundedRect(cr, -68, -52, 136, 104, 4);
    outline(cr, dark, 2.5);

    // Two crate lids with planks and cross braces.
    for (const double x : {-64.0, 4.0}) {
        roundedRect(cr, x, -48, 60, 96, 3);
        fillLit(cr, scaled(olive, 1.12));
        outline(cr, dark, 2);
        for (int i = 1; i < 6; ++i) {
            const double y = -48 + i * 16;
            line(cr, x + 2, y, x + 58, y, dark, 1.2, 0.35);
        }
        for (const auto& [ya, yb] : {std::pair{-44.0, 44.0}, std::pair{44.0, -44.0}}) {
            line(cr, x + 5, ya, x + 55, yb, dark, 7, 0.8);
            line(cr, x + 5, ya, x + 55, yb, scaled(olive, 1.3), 3.5);
        }
        roundedRect(cr, x, -48, 60, 96, 3);
        outline(cr, dark, 2);
    }

    // Ventilation hatch across the join of the lids.
    roundedRect(cr, -15, -22, 30, 44, 4);
    fillLit(cr, yellow, 0.3);
    outline(cr, dark, 2.5);
    for (int i = 0; i < 5; ++i) {
        const double y = -14 + i * 7;
        line(cr, -9, y, 9, y, dark, 2.2, 0.8);
    }

    // Corner beacons on the rim.
    for (const double x : {-74.0, 74.0}) {
        for (const double y : {-58.0, 58.0}) {
            lamp(cr, x, y, 3.5, {1.0, 0.9, 0.4});
        }
    }
}

// Armoury: an octagonal fortified base with corner bastions under a large rounded dome.
void drawArmory(cairo_t* cr) {
    const Rgb red{0.72, 0.16, 0.08};
    const Rgb orange{1.0, 0.50, 0.10};
    const Rgb dark{0.22, 0.04, 0.02};

    // Bastions at the diagonals, each with a small gun turret.
    for (int k = 0; k < 4; ++k) {
        cairo_save(cr);
        cairo_rotate(cr, kPi / 4 + k * kPi / 2);
        roundedRect(cr, 66, -22, 44, 44, 7);
        fillLit(cr, scaled(red, 0.85));
        outline(cr, dark, 3);
        circle(cr, 90, 0, 11);
        fillLit(cr, scaled(orange, 0.75));
        outline(cr, dark, 2);
        line(cr, 90, 0, 106, 0, dark, 5);
        line(cr, 90, 0, 105, 0, scaled(orange, 0.6), 2.5);
        lamp(cr, 90, 0, 3, {1.0, 0.85, 0.3});
        cairo_restore(cr);
    }

    // Octagonal base.
    regularPolygon(cr, 8, 96, kPi / 8);
    fillLit(cr, red);
    outline(cr, dark, 4);
    circle(cr, 0, 0, 82);
    outline(cr, scaled(red, 0.55), 2);

    // Glowing arrow slits around the wall.
    for (int i = 0; i < 16; ++i) {
        cairo_save(cr);
        cairo_rotate(cr, (i + 0.5) * kPi / 8);
        window(cr, 89, 0, 5, 9, {1.0, 0.65, 0.15});
        cairo_restore(cr);
    }

    // The dome, shaded as a sphere lit from the upper left.
    gradientDisc(cr, 0, 0, 72, {-26, -28, 4},
                 {{0.0, {1.0, 0.88, 0.60}},
                  {0.3, orange},
                  {0.75, {0.80, 0.22, 0.06}},
                  {1.0, {0.42, 0.06, 0.02}}});

    // Ribs and a ring course on the dome.
    for (int i = 0; i < 8; ++i) {
        const double a = i * kPi / 4;
        line(cr, 18 * std::cos(a), 18 * std::sin(a), 71 * std::cos(a), 71 * std::sin(a), dark, 2.2,
             0.4);
    }
    circle(cr, 0, 0, 46);
    outline(cr, dark, 2, 0.35);
    circle(cr, 0, 0, 72);
    outline(cr, dark, 3.5);
    sheen(cr, -28, -30, 28, 0.45);

    // Cap with a warning light.
    circle(cr, 0, 0, 17);
    fillLit(cr, scaled(red, 1.1));
    outline(cr, dark, 2.5);
    lamp(cr, 0, 0, 5, {1.0, 0.25, 0.1});
}

// Starport: a segmented landing ring joined by three spokes to a central pad; the gaps between
// the spokes are open.
void drawStarport(cairo_t* cr) {
    const Rgb blue{0.16, 0.38, 0.85};
    const Rgb cyan{0.25, 0.92, 1.0};
    const Rgb dark{0.02, 0.07, 0.22};

    // Spokes.
    for (int k = 0; k < 3; ++k) {
        cairo_save(cr);
        cairo_rotate(cr, -kPi / 2 + k * 2 * kPi / 3);
        roundedRect(cr, 40, -12, 56, 24, 4);
        fillLit(cr, scaled(blue, 0.8));
        outline(cr, dark, 3);
        line(cr, 50, 0, 84, 0, scaled(blue, 0.5), 3);
        for (const double x : {56.0, 68.0, 80.0}) {
            lamp(cr, x, 0, 2, cyan);
        }
        cairo_restore(cr);
    }

    // Outer ring.
    circle(cr, 0, 0, 112);
    circle(cr, 0, 0, 84);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    fillLit(cr, blue, 0.45);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    outline(cr, dark, 3.5);
    circle(cr, 0, 0, 104);
    outline(cr, scaled(blue, 1.5), 1.5, 0.6);
    for (int i = 0; i < 24; ++i) {
        const double a = i * kPi / 12;
        line(cr, 86 * std::cos(a), 86 * std::sin(a), 110 * std::cos(a), 110 * std::sin(a), dark, 2,
             0.55);
    }
    // Landing lights between the segments.
    for (int i = 0; i < 24; ++i) {
        const double a = (i + 0.5) * kPi / 12;
        lamp(cr, 94 * std::cos(a), 94 * std::sin(a), i % 2 == 0 ? 3 : 2, cyan);
    }

    // Three docking bays on the ring between the spokes.
    for (int k = 0; k < 3; ++k) {
        cairo_save(cr);
        cairo_rotate(cr, kPi / 2 + k * 2 * kPi / 3);
        roundedRect(cr, 86, -13, 24, 26, 4);
        fillLit(cr, scaled(blue, 0.6));
        outline(cr, dark, 2.5);
        window(cr, 98, 0, 12, 14, {0.2, 0.75, 1.0});
        cairo_restore(cr);
    }

    // Central landing pad.
    gradientDisc(cr, 0, 0, 54, {-14, -16, 2},
                 {{0.0, {0.30, 0.50, 0.85}}, {1.0, {0.06, 0.14, 0.38}}});
    circle(cr, 0, 0, 54);
    outline(cr, dark, 3.5);
    circle(cr, 0, 0, 42);
    outline(cr, cyan, 3, 0.9);
    const double dash[] = {6, 5};
    cairo_set_dash(cr, dash, 2, 0);
    circle(cr, 0, 0, 31);
    outline(cr, cyan, 2, 0.6);
    cairo_set_dash(cr, nullptr, 0, 0);

    // Landing marker: a chevron pointing out along the first spoke.
    cairo_move_to(cr, -16, 10);
    cairo_line_to(cr, 0, -16);
    cairo_line_to(cr, 16, 10);
    cairo_line_to(cr, 0, 2);
    cairo_close_path(cr);
    setColor(cr, mix(cyan, {1, 1, 1}, 0.3));
    cairo_fill_preserve(cr);
    outline(cr, dark, 1.5);
    for (int i = 0; i < 8; ++i) {
        const double a = i * kPi / 4 + kPi / 8;
        lamp(cr, 48 * std::cos(a), 48 * std::sin(a), 2.2, {1.0, 1.0, 0.8});
    }
}

// Command centre: a four-armed star with shorter diagonal wings around a violet hub, topped
// by a dish and an antenna.
void drawCommand(cairo_t* cr) {
    const Rgb white{0.88, 0.86, 0.95};
    const Rgb violet{0.56, 0.44, 0.82};
    const Rgb dark{0.16, 0.11, 0.28};

    // Diagonal wings.
    for (int k = 0; k < 4; ++k) {
        cairo_save(cr);
        cairo_rotate(cr, kPi / 4 + k * kPi / 2);
        cairo_move_to(cr, 0, -20);
        cairo_line_to(cr, 74, -12);
        cairo_line_to(cr, 90, 0);
        cairo_line_to(cr, 74, 12);
        cairo_line_to(cr, 0, 20);
        cairo_close_path(cr);
        fillLit(cr, mix(white, violet, 0.55));
        outline(cr, dark, 3);
        lamp(cr, 78, 0, 2.5, {0.85, 0.7, 1.0});
        cairo_restore(cr);
    }

    // Main arms with window rows and navigation lights at the tips.
    const Rgb navColor[] = {{1.0, 0.2, 0.15}, {0.2, 1.0, 0.35}};
    for (int k = 0; k < 4; ++k) {
        cairo_save(cr);
        cairo_rotate(cr, k * kPi / 2);
        cairo_move_to(cr, 0, -28);
        cairo_line_to(cr, 90, -22);
        cairo_line_to(cr, 114, 0);
        cairo_line_to(cr, 90, 22);
        cairo_line_to(cr, 0, 28);
        cairo_close_path(cr);
        fillLit(cr, white, 0.3);
        outline(cr, dark, 3.5);
        line(cr, 50, 0, 96, 0, scaled(white, 0.7), 3);
        line(cr, 50, -1, 96, -1, {1, 1, 1}, 1, 0.7);
        for (const double x : {56.0, 68.0, 80.0}) {
            window(cr, x, -12, 7, 5, {0.45, 0.85, 1.0});
            window(cr, x, 12, 7, 5, {0.45, 0.85, 1.0});
        }
        lamp(cr, 102, 0, 3.5, navColor[k % 2]);
        cairo_restore(cr);
    }

    // Hub.
    regularPolygon(cr, 8, 54, kPi / 8);
    fillLit(cr, violet, 0.4);
    outline(cr, dark, 3.5);
    for (int i = 0; i < 16; ++i) {
        cairo_save(cr);
        cairo_rotate(cr, i * kPi / 8 + kPi / 16);
        window(cr, 44, 0, 4, 6, {1.0, 0.9, 0.55});
        cairo_restore(cr);
    }
    circle(cr, 0, 0, 36);
    fillLit(cr, mix(white, violet, 0.25), 0.3);
    outline(cr, dark, 3);

    // Radar dish.
    gradientDisc(cr, 0, 0, 22, {6, 6, 1},
                 {{0.0, {1, 1, 1}}, {0.6, {0.80, 0.78, 0.90}}, {1.0, {0.45, 0.40, 0.60}}});
    circle(cr, 0, 0, 22);
    outline(cr, dark, 2.5);
    circle(cr, 0, 0, 14);
    outline(cr, dark, 1.2, 0.35);
    // Feed horn held over the dish by three struts.
    for (int i = 0; i < 3; ++i) {
        const double a = -kPi / 2 + i * 2 * kPi / 3;
        line(cr, 21 * std::cos(a), 21 * std::sin(a), -3, -3, dark, 1.8, 0.8);
    }
    circle(cr, -3, -3, 4.5);
    fillLit(cr, {0.75, 0.72, 0.85});
    outline(cr, dark, 1.5);

    // Antenna mast on the hub roof with a red warning light.
    line(cr, 26, -26, 38, -38, dark, 4);
    line(cr, 26, -26, 38, -38, {0.85, 0.85, 0.9}, 2);
    lamp(cr, 38, -38, 3.5, {1.0, 0.15, 0.1});
}

// ---- Flames ---------------------------------------------------------------------------------

// Shape of one flame tongue: rooted at radius `root` with half-width `halfWidth` (px), licking
// outwards to `tip`. Its centre line bends `sway` px to the side at the tip and wiggles by
// `wiggle` px on the way, so the tongue curls like a real flame.
struct Tongue {
    double angle;
    double root;
    double tip;
    double halfWidth;
    double sway;
    double wiggle;
};

// Adds a tongue to the current path, shrunk around its root by `scale` (1 = full size). The
// nested smaller copies drawn on top make each tongue brighter along its core and soft at the
// edges.
void addTongue(cairo_t* cr, const Tongue& t, double scale) {
    constexpr int kSteps = 24;
    const double length = (t.tip - t.root) * (0.6 + 0.4 * scale);
    auto centre = [&](double u) {
        return t.sway * scale * u * u + t.wiggle * std::sin(2.5 * kPi * u) * u * (1 - u);
    };
    // Bulging low down and drawn out into a thin curling tip.
    auto width = [&](double u) {
        return t.halfWidth * scale * std::pow(1 - u, 1.6) * (1 + 1.2 * std::sin(kPi * u));
    };
    cairo_save(cr);
    cairo_rotate(cr, t.angle);
    cairo_new_sub_path(cr);
    for (int i = 0; i <= kSteps; ++i) {
        const double u = static_cast<double>(i) / kSteps;
        cairo_line_to(cr, t.root + length * u, centre(u) - width(u));
    }
    for (int i = kSteps - 1; i >= 0; --i) {
        const double u = static_cast<double>(i) / kSteps;
        cairo_line_to(cr, t.root + length * u, centre(u) + width(u));
    }
    cairo_close_path(cr);
    cairo_restore(cr);
}

// One ring of tongues, each drawn as three nested copies with the given colouring.
void flameRing(cairo_t* cr, Lcg& rng, int count, double phase, double root, double tipMin,
               double tipMax, double widthMin, double widthMax,
               std::initializer_list<GlowStop> stops) {
    // A shared sway direction gives the whole blaze a slight swirl.
    std::vector<Tongue> tongues;
    tongues.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Braced initialisers evaluate left to right, so the draw order of rng is fixed.
        tongues.push_back({2 * kPi * (i + phase + rng.next(-0.2, 0.2)) / count,
                           root + rng.next(-3, 5), rng.next(tipMin, tipMax),
                           rng.next(widthMin, widthMax), rng.next(4, 40), rng.next(-12, 12)});
    }
    for (const double scale : {1.0, 0.7, 0.42}) {
        for (const Tongue& t : tongues) {
            addTongue(cr, t, scale);
        }
        fillRadial(cr, 118, stops, 0.5);
    }
}

// Blaze overlay: a soft heat glow under rings of red, orange and yellow tongues, plus a few
// embers. The centre stays clear so the burning building shows through.
void drawFlames(cairo_t* cr) {
    const Rgb deepRed{0.70, 0.04, 0.0};
    const Rgb red{0.95, 0.16, 0.02};
    const Rgb orange{1.0, 0.50, 0.06};
    const Rgb yellow{1.0, 0.88, 0.35};
    const Rgb white{1.0, 0.98, 0.80};
    Lcg rng(20240611u);

    // Heat glow under the tongues.
    gradientDisc(cr, 0, 0, 118,
                 {{0.0, orange, 0.0},
                  {0.30, orange, 0.0},
                  {0.50, orange, 0.20},
                  {0.78, red, 0.10},
                  {1.0, red, 0.0}});

    flameRing(cr, rng, 13, 0.0, 30, 96, 117, 20, 28,
              {{0.30, red, 0.0},
               {0.42, orange, 0.45},
               {0.66, red, 0.45},
               {0.86, deepRed, 0.35},
               {1.0, deepRed, 0.0}});
    flameRing(cr, rng, 11, 0.5, 30, 74, 96, 16, 22,
              {{0.30, yellow, 0.0}, {0.40, yellow, 0.45}, {0.58, orange, 0.40}, {0.80, red, 0.0}});
    flameRing(cr, rng, 9, 0.25, 30, 56, 70, 12, 16,
              {{0.32, white, 0.0}, {0.42, white, 0.40}, {0.58, yellow, 0.0}});

    // Embers drifting off the blaze.
    for (int i = 0; i < 14; ++i) {
        const double a = rng.next(0, 2 * kPi);
        const double r = rng.next(92, 112);
        const double x = r * std::cos(a);
        const double y = r * std::sin(a);
        const double size = rng.next(1.2, 2.4);
        gradientDisc(cr, x, y, size * 2, {{0.0, yellow, 0.8}, {0.5, orange, 0.5}, {1.0, red, 0.0}});
    }
}

// ---- Output ---------------------------------------------------------------------------------

bool writeSprite(const std::string& folder, const char* name, void (*draw)(cairo_t*)) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    cairo_translate(cr, kSize / 2.0, kSize / 2.0);
    draw(cr);
    const cairo_status_t drawStatus = cairo_status(cr);
    cairo_destroy(cr);

    const std::string path = folder + "/" + name;
    cairo_status_t status = drawStatus;
    if (status == CAIRO_STATUS_SUCCESS) {
        status = cairo_surface_write_to_png(surface, path.c_str());
    }
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "draw_sprites: %s: %s\n", path.c_str(),
                     cairo_status_to_string(status));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    struct Sprite {
        const char* name;
        void (*draw)(cairo_t*);
    };
    const Sprite sprites[] = {
        {"Supply256.png", drawSupply},     {"Armory256.png", drawArmory},
        {"Starport256.png", drawStarport}, {"Command256.png", drawCommand},
        {"flames256.png", drawFlames},
    };
    bool ok = true;
    for (const Sprite& s : sprites) {
        ok = writeSprite(folder, s.name, s.draw) && ok;
    }
    return ok ? 0 : 1;
}
