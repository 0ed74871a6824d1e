// GLPainter in a headless GLES 1.1 context: what each call puts into an
// offscreen framebuffer, read back and looked at with the origin top left.
#include "platform/gl/GLPainter.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/backend/headless/EglContext.h"
#include "platform/backend/media/Offscreen.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/NSLog.h"
#include "platform/ui/NSObject.h"
#include "tests/support/CountingAllocator.h"

using platform::GLPainter;
using platform::TextAlignment;

namespace {

using Rgba = std::array<int, 4>;

// The screen in points. start() multiplies both by its scale to get the framebuffer's pixels, so
// at scale 1 a point is a pixel and the tests use the same numbers to draw and to read back.
constexpr int kWidth = 480;
constexpr int kHeight = 320;
constexpr UIColor kRed{1, 0, 0, 1};
constexpr UIColor kWhite{1, 1, 1, 1};
constexpr UIColor kOrange{1, 0.5f, 0, 1};

// A layer whose contents the test writes.
class TestLayer : public CALayer {
  public:
    //! Sets width x height contents, bottom row first, from `pixel(col, row)`.
    void fill(int width, int height, const std::function<Rgba(int col, int row)>& pixel) {
        // Writes size and bytes but leaves the contents version alone. A caller that wants a
        // painter that has already drawn this layer to notice must call bumpVersion() as well.
        contentsWidth_ = width;
        contentsHeight_ = height;
        contents_.resize(std::size_t(width) * height * 4);
        for (int row = 0; row < height; ++row) {
            for (int col = 0; col < width; ++col) {
                const Rgba p = pixel(col, row);
                // Rows lie one after another, four values to a pixel: in contents 300 wide, column
                // 2 of row 1 starts at (300 + 2) * 4 = 1208. The components should stay within 0
                // to 255, as they end up as bytes.
                std::copy(p.begin(), p.end(), &contents_[(std::size_t(row) * width + col) * 4]);
            }
        }
    }
    // Kept apart from fill() so that a test can change the pixels behind the painter's back and
    // see whether the old texture is still drawn.
    void bumpVersion() { contentsChanged(); }
    void setTurns(int turns) { turns_ = turns; }
    int contentsQuarterTurns() const override { return turns_; }

  private:
    int turns_ = 0;
};

// Where the picture has any alpha.
struct Ink {
    int count = 0;
    // Starts inside out, so that the first inked pixel replaces all four bounds. With a count of 0
    // the bounds mean nothing, so tests check the count before they rely on them.
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    // The + 1 is there because maxX names a pixel that reaches to maxX + 1: ink in columns 10 to
    // 19 covers 10 to 20, and its centre is (10 + 19 + 1) / 2 = 15.
    float centreX() const { return (minX + maxX + 1) / 2.0f; }
    float centreY() const { return (minY + maxY + 1) / 2.0f; }
};

class PainterTest : public ::testing::Test {
  protected:
    // One context serves a whole test suite, while SetUp() makes a fresh painter for each test.
    // The raw pointer owns the context from here until TearDownTestSuite() deletes it.
    static void SetUpTestSuite() { context_ = platform::EglContext::create().release(); }
    static void TearDownTestSuite() {
        delete context_;
        context_ = nullptr;
    }

    void SetUp() override {
        // A fatal failure here skips the test's body, but TearDown() still runs; it only resets
        // pointers, which may be null by then.
        ASSERT_NE(context_, nullptr);
        ASSERT_TRUE(context_->makeCurrent());
        painter_ = std::make_unique<GLPainter>();
        start(1.0f);
    }
    void TearDown() override {
        // Painter and target go here, while the context from SetUp() still exists, because GL
        // objects can be deleted only through a living, current context.
        painter_.reset();
        target_.reset();
    }

    // A cleared, transparent framebuffer of the screen at `scale`, and
    // begin() on it.
    void start(float scale) {
        const int w = int(kWidth * scale), h = int(kHeight * scale);
        // Comparing widths is enough, as the height comes from the same scale: 480 x 320 at scale
        // 1, 960 x 640 at scale 2. A second start() at the same scale reuses the framebuffer,
        // which the allocation test counts on.
        if (!target_ || target_->width() != w) {
            target_.reset();
            target_ = std::make_unique<platform::Offscreen>(w, h);
        }
        target_->bind();
        // Alpha 0 is what tells an untouched pixel from a drawn one: ink() and the shapes' empty
        // points rest on this clear.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        painter_->begin(w, h, scale);
    }

    // Copies the framebuffer into pixels_, which at() and ink() look at. They take the size from
    // target_, so after a start() at another scale read() must come before either of them.
    void read() { target_->read(pixels_); }
    // After read(): the pixel at (x, y) with y counted down from the top.
    Rgba at(int x, int y) const {
        // The bytes come bottom row first, so y is turned over. At scale 1, (10, 20) lies in row
        // 320 - 1 - 20 = 299 and starts at byte (299 * 480 + 10) * 4 = 574120.
        const std::size_t i =
            (std::size_t(target_->height() - 1 - y) * target_->width() + std::size_t(x)) * 4;
        return {pixels_[i], pixels_[i + 1], pixels_[i + 2], pixels_[i + 3]};
    }
    Ink ink(CGRect area = CGRectMake(0, 0, 1e6f, 1e6f)) const {
        Ink ink;
        for (int y = 0; y < target_->height(); ++y) {
            for (int x = 0; x < target_->width(); ++x) {
                // A pixel belongs to the area if its centre does, so a pixel never sits on the
                // edge of an area with whole coordinates: one from 10 to 40 takes in columns 10 to
                // 39.
                if (area.contains({x + 0.5f, y + 0.5f}) && at(x, y)[3] > 0) {
                    ++ink.count;
                    ink.minX = std::min(ink.minX, x);
                    ink.maxX = std::max(ink.maxX, x);
                    ink.minY = std::min(ink.minY, y);
                    ink.maxY = std::max(ink.maxY, y);
                }
            }
        }
        return ink;
    }

    // Static, so the fixtures derived from this one share the same pointer; it is set and cleared
    // anew around each suite, which GoogleTest runs one after another.
    static platform::EglContext* context_;
    std::unique_ptr<platform::Offscreen> target_;
    std::unique_ptr<GLPainter> painter_;
    std::vector<uint8_t> pixels_;
};

platform::EglContext* PainterTest::context_ = nullptr;

::testing::AssertionResult near(Rgba got, Rgba want) {
    // One step of tolerance per channel, because a half has no exact byte: 0.5 * 255 = 127.5 may
    // come back as 127 or 128.
    for (int i = 0; i < 4; ++i) {
        if (std::abs(got[i] - want[i]) > 1) {
            return ::testing::AssertionFailure()
                   << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3]
                   << "), want (" << want[0] << ", " << want[1] << ", " << want[2] << ", "
                   << want[3] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// ---- Shapes ----

struct ShapeCase {
    const char* name;
    std::function<void(GLPainter&)> draw;
    Rgba colour;  // of every point in `inside`
    std::vector<std::array<int, 2>> inside;
    std::vector<std::array<int, 2>> empty;  // alpha 0
};

// GoogleTest finds this by the argument's type and prints the case's name in its messages; without
// it, it would dump the struct's bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

// PainterTest is a plain fixture so that TEST_F can use it too; the parameter is therefore mixed
// in here rather than by TestWithParam.
class ShapeTest : public PainterTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ShapeTest, FillsInsideAndLeavesOutsideEmpty) {
    GetParam().draw(*painter_);
    read();
    for (const auto& [x, y] : GetParam().inside) {
        EXPECT_TRUE(near(at(x, y), GetParam().colour)) << "at (" << x << ", " << y << ")";
    }
    for (const auto& [x, y] : GetParam().empty) {
        EXPECT_EQ(at(x, y)[3], 0) << "at (" << x << ", " << y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapeTest,
    ::testing::Values(
        ShapeCase{"RectWithTopLeftOrigin",
                  [](GLPainter& p) { p.fillRect(CGRectMake(10, 20, 30, 40), kRed); },
                  {255, 0, 0, 255},
                  {{10, 20}, {39, 20}, {10, 59}, {39, 59}, {25, 40}},
                  {{9, 20}, {10, 19}, {40, 59}, {39, 60}, {25, 300}}},
        ShapeCase{"NestedTranslations",
                  [](GLPainter& p) {
                      // The offsets add up while nested: the first square lands at (100 + 20, 50 +
                      // 10) = (120, 60). Each pop takes back one level, so the second square lands
                      // at (100, 50) and the last at the origin.
                      p.pushTransform();
                      p.translate(100, 50);
                      p.pushTransform();
                      p.translate(20, 10);
                      p.fillRect(CGRectMake(0, 0, 10, 10), kRed);
                      p.popTransform();
                      p.fillRect(CGRectMake(0, 0, 10, 10), kRed);
                      p.popTransform();
                      p.fillRect(CGRectMake(0, 0, 4, 4), kRed);
                  },
                  {255, 0, 0, 255},
                  {{120, 60}, {129, 69}, {100, 50}, {109, 59}, {0, 0}, {3, 3}},
                  {{130, 60}, {119, 60}, {110, 50}, {99, 50}, {4, 4}, {100, 60}}},
        ShapeCase{"RoundedRectCornersCut",
                  [](GLPainter& p) { p.fillRoundedRect(CGRectMake(50, 50, 100, 60), 12, kRed); },
                  {255, 0, 0, 255},
                  {{100, 80}, {50, 80}, {149, 80}, {100, 50}, {100, 109}, {54, 54}},
                  {{50, 50}, {149, 50}, {50, 109}, {149, 109}, {52, 52}, {49, 80}}},
        ShapeCase{"RoundedRectRadiusLimitedToHalfTheHeight",
                  [](GLPainter& p) { p.fillRoundedRect(CGRectMake(300, 200, 40, 20), 50, kRed); },
                  {255, 0, 0, 255},
                  {{320, 210}, {301, 210}, {338, 210}, {320, 200}},
                  {{300, 200}, {339, 219}, {302, 202}}},
        ShapeCase{"Circle",
                  [](GLPainter& p) {
                      // The empty points (212, 132) and (267, 188) lie inside the circle's
                      // bounding square but about 39 points from the centre, so a filled square
                      // would fail.
                      p.fillCircle({240, 160}, 30, kRed);
                  },
                  {255, 0, 0, 255},
                  {{240, 160}, {240, 131}, {211, 160}, {268, 160}},
                  {{240, 125}, {205, 160}, {275, 160}, {212, 132}, {267, 188}}},
        ShapeCase{"Ring",
                  [](GLPainter& p) {
                      // The filled points have their centres 29.5 points from the circle's; the
                      // empty ones lie near the middle, 19.5 points out, or 34.5 and more.
                      p.strokeCircle({240, 160}, 30, 4, kRed);
                  },
                  {255, 0, 0, 255},
                  {{240, 130}, {210, 160}, {269, 160}, {240, 189}},
                  {{240, 160}, {240, 140}, {240, 125}, {200, 160}}},
        // Premultiplied: half-transparent red on nothing stays half red.
        ShapeCase{"TranslucentColour",
                  [](GLPainter& p) {
                      p.fillRect(CGRectMake(0, 0, 10, 10), {1, 0, 0, 0.5f});
                  },
                  {128, 0, 0, 128},
                  {{0, 0}, {9, 9}},
                  {{10, 10}}},
        ShapeCase{"TranslucentOverOpaqueStaysOpaque",
                  [](GLPainter& p) {
                      p.fillRect(CGRectMake(0, 0, 10, 10), {0, 0, 0, 1});
                      // Blending over opaque black gives colour 0.5 * 1 + 0.5 * 0, about 128, and
                      // alpha 0.5 + 0.5 * 1 = 1. Alpha must stay at 255, or the picture would turn
                      // see-through wherever something translucent is drawn on it.
                      p.fillRect(CGRectMake(0, 0, 10, 10), {1, 1, 1, 0.5f});
                  },
                  {128, 128, 128, 255},
                  {{0, 0}, {9, 9}},
                  {{10, 10}}},
        ShapeCase{"PainterAlpha",
                  [](GLPainter& p) {
                      // The painter's alpha multiplies the colour's: opaque red at 0.5 must look
                      // just like the translucent red above. The next test gets a new painter, so
                      // the setting doesn't carry over.
                      p.setAlpha(0.5f);
                      p.fillRect(CGRectMake(0, 0, 10, 10), kRed);
                  },
                  {128, 0, 0, 128},
                  {{0, 0}, {9, 9}},
                  {{10, 10}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PainterTest, CurvedEdgesFadeOverAboutAPixel) {
    painter_->fillCircle({240, 160}, 30, kRed);
    read();
    // Pixel centres 29.5 +- 1 points from the centre: inside and outside.
    EXPECT_EQ(at(268, 160)[3], 255);
    EXPECT_EQ(at(270, 160)[3], 0);
    const int partial = at(261, 180)[3];  // centre 29.7 points out
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, 255);
}

TEST_F(PainterTest, TwiceTheScaleGivesTheSamePictureAtTwiceThePixels) {
    const auto scene = [](GLPainter& p) {
        p.pushTransform();
        // An offset in points, so that the comparison also covers translations being scaled: 13
        // points must become 26 pixels at scale 2.
        p.translate(13, 7);
        p.fillRect(CGRectMake(10, 20, 100, 40), {0.2f, 0.4f, 0.6f, 1});
        p.fillRoundedRect(CGRectMake(150, 20, 120, 44), 10, kOrange);
        p.popTransform();
        p.fillCircle({300, 200}, 40, kWhite);
        p.strokeCircle({100, 200}, 40, 6, kRed);
    };
    scene(*painter_);
    read();
    // A copy, because the next read() overwrites pixels_. singleAt() indexes it with the screen's
    // own size, as at() will follow the larger framebuffer by then.
    const std::vector<uint8_t> single = pixels_;
    const auto singleAt = [&](int x, int y) {
        const std::size_t i = (std::size_t(kHeight - 1 - y) * kWidth + x) * 4;
        return Rgba{single[i], single[i + 1], single[i + 2], single[i + 3]};
    };

    start(2.0f);
    scene(*painter_);
    read();
    // Away from edges, every pixel at scale 1 is a 2 x 2 block at scale 2.
    int compared = 0;
    // The outermost pixels are left out, so that the 3 x 3 neighbourhood below stays within the
    // picture.
    for (int y = 1; y + 1 < kHeight; ++y) {
        for (int x = 1; x + 1 < kWidth; ++x) {
            const Rgba p = singleAt(x, y);
            // Only a pixel equal to its eight neighbours is compared. Near an edge, the four
            // smaller pixels are covered differently from the one they replace, and a difference
            // there would be no mistake.
            bool uniform = true;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    uniform = uniform && singleAt(x + dx, y + dy) == p;
                }
            }
            if (!uniform) {
                continue;
            }
            ++compared;
            for (int k = 0; k < 4; ++k) {
                // k counts through the 2 x 2 block, its low bit giving the column and its high bit
                // the row: for (10, 20) that is (20, 40), (21, 40), (20, 41) and (21, 41).
                ASSERT_TRUE(near(at(2 * x + k % 2, 2 * y + k / 2), p))
                    << "at (" << x << ", " << y << ")";
            }
        }
    }
    // Guards the test itself: if the picture were mostly edges, hardly anything would have been
    // compared. More than 76800 of the 153600 pixels must have been.
    EXPECT_GT(compared, kWidth * kHeight / 2);
}

// ---- Text ----

TEST_F(PainterTest, TextInksInsideItsBoxInItsColour) {
    const CGRect box = CGRectMake(40, 100, 300, 40);
    // The text has a two-byte letter with marks above it and a run of descenders, to reach for
    // both the top and the bottom of the box.
    painter_->drawText("Hello, Wörld! gjpqy", box, 20, kOrange, TextAlignment::Left);
    read();
    const Ink inside = ink(box);
    EXPECT_GT(inside.count, 200);
    EXPECT_EQ(ink().count, inside.count) << "ink outside the box";
    bool solid = false;
    for (int y = inside.minY; y <= inside.maxY; ++y) {
        for (int x = inside.minX; x <= inside.maxX; ++x) {
            const Rgba p = at(x, y);
            // Premultiplied orange at any coverage.
            EXPECT_NEAR(p[0], p[3], 1);
            // Orange's green is half its red, and with premultiplied colour red equals alpha.
            // Pixels without ink pass as well, being zero in every channel. Full coverage gives
            // 255 / 2 = 127, and the tolerance of 1 lets 128 through.
            const int half = p[3] / 2;
            EXPECT_NEAR(p[1], half, 1);
            EXPECT_EQ(p[2], 0);
            solid = solid || near(p, {255, 128, 0, 255});
        }
    }
    EXPECT_TRUE(solid) << "no pixel fully covered";
}

TEST_F(PainterTest, TextFollowsTheTransform) {
    // The box is given at the origin, so the ink can be inside (100, 50) to (160, 80) only if the
    // text moves with the transform.
    painter_->translate(100, 50);
    painter_->drawText("Hi", CGRectMake(0, 0, 60, 30), 17, kWhite, TextAlignment::Left);
    read();
    const Ink all = ink();
    EXPECT_GT(all.count, 0);
    EXPECT_EQ(ink(CGRectMake(100, 50, 60, 30)).count, all.count);
}

// The box the text is drawn in, and for each alignment the ink's edge (or
// centre) that it holds to and where that must lie.
const CGRect kTextBox = CGRectMake(60, 120, 360, 60);

struct AlignmentCase {
    TextAlignment alignment;
    const char* name;
    // A plain function pointer, which the lambdas in the table convert to because they capture
    // nothing.
    float (*held)(const Ink&);
    float low, high;  // held(ink) within [low, high]
};

void PrintTo(const AlignmentCase& c, std::ostream* os) {
    *os << c.name;
}

class AlignmentTest : public PainterTest, public ::testing::WithParamInterface<AlignmentCase> {};

TEST_P(AlignmentTest, PlacesTheInkAndCentresItVertically) {
    const AlignmentCase& c = GetParam();
    // Capitals without descenders, the same from left to right, so the middle of the ink can stand
    // for the middle of the line.
    painter_->drawText("HIH", kTextBox, 20, kWhite, c.alignment);
    read();
    const Ink i = ink();
    ASSERT_GT(i.count, 0);
    EXPECT_GE(c.held(i), c.low);
    EXPECT_LE(c.held(i), c.high);
    // Capitals sit about the middle of a line's ascent and descent.
    EXPECT_NEAR(i.centreY(), kTextBox.origin.y + kTextBox.size.height / 2, 2);
}

// kTextBox's left edge, right edge and middle: 60, 420 and 240. They repeat its numbers, so a
// change to the box has to be made here too. The last column inside it is 419, hence the upper
// limit of kRight - 1 for right alignment.
constexpr float kLeft = 60, kRight = kLeft + 360, kMiddle = kLeft + 180;

INSTANTIATE_TEST_SUITE_P(
    Text, AlignmentTest,
    ::testing::Values(
        // The first inked column at the left edge, at most 4 pixels in.
        AlignmentCase{TextAlignment::Left, "Left",
                      [](const Ink& i) { return static_cast<float>(i.minX); }, kLeft, kLeft + 4},
        AlignmentCase{TextAlignment::Center, "Center", [](const Ink& i) { return i.centreX(); },
                      kMiddle - 2, kMiddle + 2},
        // The last inked column inside the right edge, at most 5 pixels in.
        AlignmentCase{TextAlignment::Right, "Right",
                      [](const Ink& i) { return static_cast<float>(i.maxX); }, kRight - 5,
                      kRight - 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PainterTest, TextAtTwiceTheScaleCoversTwiceThePixels) {
    const CGRect box = CGRectMake(100, 100, 200, 40);
    painter_->drawText("Carom 42", box, 18, kWhite, TextAlignment::Center);
    read();
    const Ink single = ink();
    start(2.0f);
    painter_->drawText("Carom 42", box, 18, kWhite, TextAlignment::Center);
    read();
    const Ink twice = ink();
    // Part of the tolerance goes to counting pixels: a last column 150 at scale 1 covers up to
    // 151, which at scale 2 makes the last column 301, not 300. The rest is for glyphs drawn at
    // another size.
    EXPECT_NEAR(twice.minX, 2 * single.minX, 3);
    EXPECT_NEAR(twice.maxX, 2 * single.maxX, 3);
    EXPECT_NEAR(twice.minY, 2 * single.minY, 3);
    EXPECT_NEAR(twice.maxY, 2 * single.maxY, 3);
}

TEST_F(PainterTest, Utf8AccentedLetterIsOneGlyph) {
    const CGRect box = CGRectMake(100, 100, 100, 60);
    painter_->drawText("e", box, 40, kWhite, TextAlignment::Left);
    read();
    const Ink plain = ink();
    start(1.0f);
    // Two bytes of UTF-8 for one letter. Taken as two characters, they would widen the ink, so its
    // left and right edges must match those of the plain letter; the bottom must match as well,
    // and only the top may rise.
    painter_->drawText("\xC3\xA9", box, 40, kWhite, TextAlignment::Left);  // é
    read();
    const Ink accented = ink();
    EXPECT_NEAR(accented.minX, plain.minX, 1);
    EXPECT_NEAR(accented.maxX, plain.maxX, 1);
    EXPECT_EQ(accented.maxY, plain.maxY);
    EXPECT_LT(accented.minY, plain.minY - 3) << "no accent above";
}

// A string too large for even the largest atlas fills it many times over;
// what was queued before each restart must still come out right.
TEST_F(PainterTest, TextSurvivesTheAtlasFillingUp) {
    const CGRect box = CGRectMake(0, 0, 480, 320);
    painter_->drawText("W", box, 512, kWhite, TextAlignment::Left);
    read();
    const std::vector<uint8_t> alone = pixels_;
    // Without this, two empty pictures would be equal and the test would pass having shown
    // nothing.
    ASSERT_GT(ink().count, 1000);

    std::string many = "W";
    // These 94 characters follow the first W and include a second one, so a glyph already used is
    // asked for again further on in the same string.
    for (char c = '!'; c <= '~'; ++c) {
        many += c;
    }
    start(1.0f);
    painter_->drawText(many, box, 512, kWhite, TextAlignment::Left);
    read();
    // Only the first letter is on screen; it is drawn as when alone.
    EXPECT_EQ(pixels_, alone);
}

TEST_F(PainterTest, MissingFontLogsOnceAndDrawsNoText) {
    std::vector<std::string> log;
    // Set before the new painter is made, so the message is caught whether it comes on
    // construction or on the first text.
    platform::setLogSink(
        [&](std::string_view line) { log.emplace_back(platform::logMessage(line)); });
    painter_ = std::make_unique<GLPainter>("/nonexistent/NoSuchFont.ttf");
    // begin() was last called on the painter that has just been replaced; the new one needs its
    // own before it draws.
    start(1.0f);
    painter_->drawText("Hello", CGRectMake(0, 0, 200, 40), 20, kWhite, TextAlignment::Left);
    painter_->drawText("again", CGRectMake(0, 50, 200, 40), 20, kWhite, TextAlignment::Left);
    painter_->fillRect(CGRectMake(300, 0, 10, 10), kRed);
    // The sink refers to the local log, so it is taken out before the assertion below, which may
    // leave the function early.
    platform::setLogSink(nullptr);
    read();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("/nonexistent/NoSuchFont.ttf"), std::string::npos) << log[0];
    // The area ends at 250: it holds both text boxes but not the rectangle at 300, which must be
    // drawn.
    EXPECT_EQ(ink(CGRectMake(0, 0, 250, 320)).count, 0);
    EXPECT_EQ(at(305, 5)[3], 255) << "shapes still drawn";
}

// ---- Layers ----

// Contents pixels that say where they are: column and row, alpha below 1.
Rgba coordinatePixel(int col, int row) {
    // The third channel holds the bits above the low bytes, the column's in its lower half and the
    // row's in its upper half. Column 300, row 479 gives {44, 223, 17, 128}, so no two pixels of
    // the contents used here look alike.
    return {col & 255, row & 255, (col >> 8) | (row >> 8) << 4, 128};
}

struct LayerCase {
    const char* name;
    int turns;
    int width, height;  // contents
    CGPoint origin;     // translation before drawing
    CGRect rect;
    // The contents pixel (column, row from the bottom) expected at rect
    // pixel (i, j), counted from the rect's top left.
    std::function<std::array<int, 2>(int i, int j)> source;
};

void PrintTo(const LayerCase& c, std::ostream* os) {
    *os << c.name;
}

class LayerTest : public PainterTest, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(LayerTest, ShowsEveryContentsPixelInItsPlace) {
    const LayerCase& c = GetParam();
    Ref<TestLayer> layer = make<TestLayer>();
    layer->fill(c.width, c.height, coordinatePixel);
    layer->setTurns(c.turns);
    layer->bumpVersion();
    painter_->translate(c.origin.x, c.origin.y);
    painter_->drawLayer(*layer, c.rect);
    read();
    // The rect's place on screen is the translation plus its own origin, since some cases move the
    // painter and others the rect.
    const int x0 = int(c.origin.x + c.rect.origin.x), y0 = int(c.origin.y + c.rect.origin.y);
    const int w = int(c.rect.size.width), h = int(c.rect.size.height);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The whole screen is checked, not just the rect: outside it a pixel must still be
            // transparent, so a layer that spills over fails too.
            const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            Rgba want{0, 0, 0, 0};
            if (inside) {
                const auto [col, row] = c.source(x - x0, y - y0);
                want = coordinatePixel(col, row);
                want[3] = 255;  // shown opaque
            }
            // Compared exactly, without near(): rect and turned contents have the same size, so
            // each screen pixel shows one contents pixel unmixed. At most five are reported,
            // though the count goes on.
            if (at(x, y) != want && ++wrong <= 5) {
                ADD_FAILURE() << "screen (" << x << ", " << y
                              << "): " << near(at(x, y), want).message();
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Layers, LayerTest,
                         ::testing::Values(
                             // The portrait drawable shown on the landscape screen.
                             LayerCase{"PortraitOnLandscapeScreen",
                                       1,
                                       320,
                                       480,
                                       {0, 0},
                                       CGRectMake(0, 0, 480, 320),
                                       [](int x, int y) {
                                           // Moving right on screen goes down the contents, and
                                           // moving down goes left: the top left shows column 319
                                           // of the top row, 479, and the bottom right shows (0,
                                           // 0).
                                           return std::array{319 - y, 479 - x};
                                       }},
                             LayerCase{"AsIs",
                                       0,
                                       200,
                                       100,
                                       {30, 40},
                                       CGRectMake(0, 0, 200, 100),
                                       [](int i, int j) {
                                           // Upright, yet j is turned over, because contents rows
                                           // count from the bottom: the rect's top line shows row
                                           // 99.
                                           return std::array{i, 99 - j};
                                       }},
                             LayerCase{"OneTurnInPart",
                                       1,
                                       100,
                                       200,
                                       {0, 0},
                                       CGRectMake(30, 40, 200, 100),
                                       [](int i, int j) {
                                           // The same turn as for the full screen, now with the
                                           // rect itself set off from the origin, so the mapping
                                           // can't depend on filling the screen.
                                           return std::array{99 - j, 199 - i};
                                       }},
                             LayerCase{"TwoTurns",
                                       2,
                                       200,
                                       100,
                                       {30, 40},
                                       CGRectMake(0, 0, 200, 100),
                                       [](int i, int j) {
                                           // Both directions are the reverse of those without a
                                           // turn: the top left shows the last column of the
                                           // bottom row.
                                           return std::array{199 - i, j};
                                       }},
                             LayerCase{"ThreeTurns",
                                       3,
                                       100,
                                       200,
                                       {30, 40},
                                       CGRectMake(0, 0, 200, 100),
                                       [](int i, int j) {
                                           // One turn with both directions reversed: 99 - j
                                           // becomes j, and 199 - i becomes i.
                                           return std::array{j, i};
                                       }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PainterTest, LayerTextureFollowsTheContentsVersion) {
    const CGRect rect = CGRectMake(0, 0, 64, 48);
    // start() clears the screen but keeps the painter, so the pixel comes from this draw while the
    // texture may come from an earlier one.
    const auto shown = [&](TestLayer& layer) {
        start(1.0f);
        painter_->drawLayer(layer, rect);
        read();
        return at(32, 24);
    };
    const auto solid = [](Rgba colour) { return [colour](int, int) { return colour; }; };
    Ref<TestLayer> layer = make<TestLayer>();
    layer->fill(64, 48, solid({255, 0, 0, 255}));
    layer->bumpVersion();
    EXPECT_EQ(shown(*layer), (Rgba{255, 0, 0, 255}));

    // Same version: the texture already made is drawn again.
    layer->fill(64, 48, solid({0, 255, 0, 255}));
    EXPECT_EQ(shown(*layer), (Rgba{255, 0, 0, 255}));

    layer->bumpVersion();
    EXPECT_EQ(shown(*layer), (Rgba{0, 255, 0, 255}));

    // A new size with a new version: still fills the rect.
    layer->fill(300, 30, solid({0, 0, 255, 255}));
    // The new contents are stretched from 300 x 30 to 64 x 48. The corners are looked at besides
    // the middle because a texture still laid out for the old size could go wrong there first.
    layer->bumpVersion();
    EXPECT_EQ(shown(*layer), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(63, 47), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(0, 0), (Rgba{0, 0, 255, 255}));

    // Forgotten: made again from whatever the contents are now.
    layer->fill(300, 30, solid({255, 255, 0, 255}));
    // The version hasn't been bumped since the last draw, so yellow can appear only because the
    // old texture was dropped.
    painter_->forgetLayer(layer.get());
    EXPECT_EQ(shown(*layer), (Rgba{255, 255, 0, 255}));
}

TEST_F(PainterTest, LayerWithoutContentsDrawsNothing) {
    Ref<TestLayer> layer = make<TestLayer>();
    painter_->drawLayer(*layer, CGRectMake(0, 0, 480, 320));
    read();
    EXPECT_EQ(ink().count, 0);
}

TEST_F(PainterTest, AFrameAllocatesNothingOnceWarm) {
    Ref<TestLayer> layer = make<TestLayer>();
    // Filled once, outside the frame, so that the test's own writing of pixels isn't counted. The
    // version is bumped in every frame instead, which brings the layer's texture update into the
    // measurement.
    layer->fill(320, 480, coordinatePixel);
    layer->setTurns(1);
    const auto frame = [&] {
        start(1.0f);
        layer->bumpVersion();
        painter_->drawLayer(*layer, CGRectMake(0, 0, 480, 320));
        painter_->pushTransform();
        painter_->translate(20, 20);
        painter_->fillRoundedRect(CGRectMake(0, 0, 120, 40), 8, kWhite);
        painter_->drawText("Reset 1/2", CGRectMake(0, 0, 120, 40), 15, kRed, TextAlignment::Center);
        painter_->popTransform();
        painter_->fillCircle({300, 200}, 14, kOrange);
        painter_->strokeCircle({300, 200}, 20, 2, kOrange);
        painter_->fillRect(CGRectMake(0, 300, 480, 20), kRed);
        // Waits until GL has carried out the frame's drawing, so that what the driver allocates
        // for it falls in this frame and not in a later, counted one.
        glFinish();
    };
    // The software GL driver compiles code for drawing states it meets in
    // the first frames; by the third, what allocates would be the painter.
    frame();
    frame();
    // Made after the two warming frames, so the count covers the third alone. The frame doesn't
    // call read(), whose buffer is the test's and not the painter's.
    testing_support::AllocationCounter counter;
    frame();
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
