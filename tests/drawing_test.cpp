// What a frame draws, read back from the 320 x 480 renderbuffer: sprites
// under their field points, the flames, the markers and the aim line.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kit/MoGfx.h"
#include "tests/support/PlayfieldHarness.h"

namespace {

using namespace testing_support;

// Sets projectiles and touches directly in the playfield's state, renders a frame and reads pixels
// back at field points. The fixture first swaps the images for solid colours, so one pixel tells
// which texture lies on top there; geometry, stacking order and burning are all judged that way.
// The textures outlive a test, so the fixture loads the images again at the end. Parameterised
// cases supply the edges and thresholds.
constexpr uint32_t kBackground = 0x00000080;  // clear colour (0, 0, 0, 0.5)

// Red is the top byte and alpha the lowest; alpha is ignored. Green may land on 178 or 179, so
// either rounding passes.
bool isAimGreen(uint32_t rgba) {
    const uint32_t g = rgba >> 16 & 0xff;
    return (rgba >> 24) == 0 && (rgba >> 8 & 0xff) == 0 && g >= 178 && g <= 179;
}

// A line two pixels wide covers a point on it or one of its neighbours,
// depending on how the rasteriser rounds a diagonal.
bool aimGreenNear(float x, float y) {
    // Zero comes first in both loops, so the exact point is tried before its eight neighbours.
    for (float dx : {0.0f, -1.0f, 1.0f}) {
        for (float dy : {0.0f, -1.0f, 1.0f}) {
            if (isAimGreen(pixelAt(x + dx, y + dy))) {
                return true;
            }
        }
    }
    return false;
}

class DrawingTest : public PlayfieldTest {
  protected:
    void SetUp() override {
        PlayfieldTest::SetUp();
        useSolidTextures();
    }
    void TearDown() override {
        // The real images come back for the tests that follow.
        for (int i = 0; i < kNumTextures; ++i) {
            // loadTexture fills the texture bound at that moment, so the bind must come first and
            // the names must stand in g_texture order.
            glBindTexture(GL_TEXTURE_2D, g_texture[i]);
            static const char* const names[] = {"Supply256", "Armory256", "Starport256",
                                                "Command256", "flames256"};
            MoGfx::loadTexture(names[i], "png");
        }
    }
    // Fill slots from 0 upwards: the count becomes slot + 1, so holding a lower slot later would
    // drop the higher ones from it.
    void hold(int slot, Vector3D at, int textureIndex = 0) {
        g_touches[slot]->active = true;
        g_touches[slot]->position = at;
        g_touches[slot]->textureIndex = textureIndex;
        g_numActiveTouches = slot + 1;
    }
};

// inside and outside are distances from the centre, two units either side of the sprite's edge: at
// scale 0.5 the half width is 30, hence 28 and 32.
struct ExtentCase {
    float x, y, scale, inside, outside;
};

class SpriteExtent : public DrawingTest, public ::testing::WithParamInterface<ExtentCase> {};

TEST_P(SpriteExtent, SpriteSitsUnderItsFieldPointAtItsSize) {
    const ExtentCase& c = GetParam();
    setBuildingScale(c.scale);
    launch(0, {c.x, c.y, 0}, {0, 0, 0}, 1.0f, 2);
    renderFrame();
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        EXPECT_EQ(pixelAt(c.x + dx * c.inside, c.y + dy * c.inside), kSolid[2]);
        EXPECT_EQ(pixelAt(c.x + dx * c.outside, c.y + dy * c.outside), kBackground);
    }
}

// The first two points lie off centre on both axes, so a swapped or mirrored axis would show; the
// centre point alone could not reveal it.
INSTANTIATE_TEST_SUITE_P(Places, SpriteExtent,
                         ::testing::Values(ExtentCase{100, 200, 0.5f, 28, 32},
                                           ExtentCase{400, 60, 0.5f, 28, 32},
                                           ExtentCase{240, 160, 1.0f, 58, 62}));

TEST_F(DrawingTest, InactiveProjectileLeavesTheFrameAsIfAbsent) {
    renderFrame();
    std::vector<uint8_t> empty, withIdle;
    target().read(empty);
    Projectile* p = launch(0, {240, 160, 0}, {0, 0, 0});
    // Cleared after the launch, so the slot holds a complete projectile and only this flag keeps
    // it from being drawn.
    p->active = false;
    renderFrame();
    target().read(withIdle);
    EXPECT_EQ(empty, withIdle);
}

struct FlamesCase {
    int32_t budget;
    int32_t count;
    bool burning;
};

class Flames : public DrawingTest, public ::testing::WithParamInterface<FlamesCase> {};

TEST_P(Flames, BurnFromThreeFifthsOfTheBudgetAndDoubleTheSpin) {
    const FlamesCase& c = GetParam();
    setCollisionNum(float(c.budget));
    Projectile* p = launch(0, {240, 160, 0}, {0, 0, 0}, 1.0f, 1);
    p->collisionCount = c.count;
    p->spin = 1.5f;
    renderFrame();
    // The centre lies under both sprites, so it shows the flames when they burn. The next probe,
    // 26 units out, is past the flames' half width of 22.5 but within the building's 30.
    EXPECT_EQ(pixelAt(240, 160), c.burning ? kSolid[4] : kSolid[1]);
    // Flames cover 45 x 45 units, the building 60 x 60.
    EXPECT_EQ(pixelAt(240, 160 + 26), kSolid[1]);
    // One frame turns the projectile by its spin once, or by twice 1.5 while it burns.
    EXPECT_FLOAT_EQ(p->orientation.x, c.burning ? 3.0f : 1.5f);
}

// The threshold drops its fraction: three fifths of 7 is 4.2, yet a count of 4 burns. For a budget
// of 1 it falls to 0, so a projectile burns before any collision.
INSTANTIATE_TEST_SUITE_P(Thresholds, Flames,
                         ::testing::Values(FlamesCase{30, 17, false}, FlamesCase{30, 18, true},
                                           FlamesCase{5, 2, false}, FlamesCase{5, 3, true},
                                           FlamesCase{7, 3, false}, FlamesCase{7, 4, true},
                                           FlamesCase{1, 0, true}, FlamesCase{0, 0, true}));

// Burning follows from the count and the current budget at each frame and is not remembered: with
// 60 the threshold is 36, above the count of 20.
TEST_F(DrawingTest, RaisingTheBudgetPutsFlamesOutAtTheNextFrame) {
    Projectile* p = launch(0, {240, 160, 0}, {0, 0, 0}, 1.0f, 0);
    p->collisionCount = 20;
    renderFrame();
    EXPECT_EQ(pixelAt(240, 160), kSolid[4]);
    setCollisionNum(60.0f);
    renderFrame();
    EXPECT_EQ(pixelAt(240, 160), kSolid[0]);
}

TEST_F(DrawingTest, MarkersShowTheCommandImageBeneathEveryProjectile) {
    hold(0, {100, 100, 0}, 0);
    launch(0, {130, 100, 0}, {0, 0, 0}, 1.0f, 0);
    launch(1, {140, 100, 0}, {0, 0, 0}, 1.0f, 1);
    renderFrame();
    // Only the marker reaches x = 75, and it shows texture 3 although its touch carries index 0.
    // At 105 the first projectile, spanning 100 to 160, covers the marker; at 130 the second,
    // spanning 110 to 170, covers the first.
    EXPECT_EQ(pixelAt(75, 100), kSolid[3]);
    EXPECT_EQ(pixelAt(105, 100), kSolid[0]);
    EXPECT_EQ(pixelAt(130, 100), kSolid[1]);
}

struct AimCase {
    const char* name;
    std::vector<Vector3D> markers;
    // Points the line must pass, with a pixel of tolerance; those in bare must match the
    // background exactly.
    std::vector<Vector3D> green;
    std::vector<Vector3D> bare;
    float fc;
};

class AimLine : public DrawingTest, public ::testing::WithParamInterface<AimCase> {};

TEST_P(AimLine, JoinsTheFingersAndSetsThePitchFromTwo) {
    const AimCase& c = GetParam();
    for (std::size_t i = 0; i < c.markers.size(); ++i) {
        hold(int(i), c.markers[i]);
    }
    renderFrame();
    for (const Vector3D& v : c.green) {
        EXPECT_TRUE(aimGreenNear(v.x, v.y)) << v.x << "," << v.y;
    }
    for (const Vector3D& v : c.bare) {
        EXPECT_EQ(pixelAt(v.x, v.y), kBackground) << v.x << "," << v.y;
    }
    EXPECT_FLOAT_EQ(g_fc.load(), c.fc);
}

// Two fingers give three times their distance: 200 units make 600, and none make 0. One or three
// leave 440. With three, lines run from the first two fingers to the third, so (100,150) and
// (200,150) are green while (150,100), midway between the first two, stays bare.
INSTANTIATE_TEST_SUITE_P(
    Fingers, AimLine,
    ::testing::Values(
        AimCase{"One", {{50, 100, 0}}, {}, {{150, 100, 0}}, 440.0f},
        AimCase{"Two", {{50, 100, 0}, {250, 100, 0}}, {{150, 100, 0}}, {{150, 150, 0}}, 600.0f},
        AimCase{"TwoOnOnePoint", {{50, 100, 0}, {50, 100, 0}}, {}, {{150, 100, 0}}, 0.0f},
        AimCase{"ThreeLikeASlingshot",
                {{50, 100, 0}, {250, 100, 0}, {150, 200, 0}},
                {{200, 150, 0}, {100, 150, 0}},
                {{150, 100, 0}},
                440.0f}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
