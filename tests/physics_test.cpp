// The frame step: edge bounces, collisions between projectiles, retirement
// and the two settings.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/PlayfieldHarness.h"

namespace {

using testing_support::launch;
using testing_support::PlayfieldTest;
using testing_support::renderFrame;

// One step of a lone projectile: its state before the step, its state after it, and the value
// updatePosition() returns. The expected values are whole numbers, so they can be compared
// exactly.
struct BounceCase {
    const char* name;
    Vector3D start, velocity;
    Vector3D end, endVelocity;
    int bounced;
};

class EdgeBounce : public ::testing::TestWithParam<BounceCase> {};

// An overshoot is mirrored about the edge it crossed, and that axis of the velocity changes sign:
// from 1 at -3 the centre gets to -2 and ends at 2, moving at +3. Landing exactly on 0, 320 or 480
// is no crossing, so position and velocity stay as the plain step left them.
TEST_P(EdgeBounce, ReflectsOnlyWhenTheCentreCrossesAnEdge) {
    const BounceCase& c = GetParam();
    Projectile p;
    p.position = c.start;
    p.velocity = c.velocity;
    // The result is per step, not per edge: PastCorner crosses two edges at once, flips both
    // velocity components and still returns 1.
    EXPECT_EQ(p.updatePosition(), c.bounced);
    EXPECT_EQ(p.position, c.end);
    EXPECT_EQ(p.velocity, c.endVelocity);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, EdgeBounce,
    ::testing::Values(
        BounceCase{"RestingOnRightEdge", {480, 100, 0}, {0, 0, 0}, {480, 100, 0}, {0, 0, 0}, 0},
        BounceCase{"ReachingRightEdge", {478, 100, 0}, {2, 0, 0}, {480, 100, 0}, {2, 0, 0}, 0},
        BounceCase{"PastRightEdge", {479, 100, 0}, {2, 0, 0}, {479, 100, 0}, {-2, 0, 0}, 1},
        BounceCase{"ReachingLeftEdge", {2, 100, 0}, {-2, 0, 0}, {0, 100, 0}, {-2, 0, 0}, 0},
        BounceCase{"PastLeftEdge", {1, 100, 0}, {-3, 0, 0}, {2, 100, 0}, {3, 0, 0}, 1},
        BounceCase{"ReachingTopEdge", {50, 316, 0}, {0, 4, 0}, {50, 320, 0}, {0, 4, 0}, 0},
        BounceCase{"PastTopEdge", {50, 319, 0}, {0, 4, 0}, {50, 317, 0}, {0, -4, 0}, 1},
        BounceCase{"RestingOnBottomEdge", {50, 0, 0}, {0, 0, 0}, {50, 0, 0}, {0, 0, 0}, 0},
        BounceCase{"PastCorner", {1, 1, 0}, {-2, -3, 0}, {1, 2, 0}, {2, 3, 0}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Relies on a budget of 30: the first bounce brings the count to 29 and the building lives on, the
// second reaches 30 and retires it.
TEST_F(PlayfieldTest, EdgeBounceCountsAndRetiresAtTheBudget) {
    Projectile* p = launch(0, {479, 100, 0}, {2, 0, 0});
    p->collisionCount = 28;
    renderFrame();
    EXPECT_TRUE(p->active);
    EXPECT_EQ(p->collisionCount, 29);

    // The first bounce left the velocity at -2, so a start at 1 steps to -1 and crosses the left
    // edge.
    p->position = {1, 100, 0};
    renderFrame();
    EXPECT_FALSE(p->active);
    // Retiring clears the count, so the 30 that caused it can't be read here afterwards.
    EXPECT_EQ(p->collisionCount, 0);
}

// The budget is compared only when an edge is hit. A count of 35, already past it, survives five
// frames in open space, and the step from 479.5 to 480.5 then retires the building.
TEST_F(PlayfieldTest, BudgetSpentInCollisionsRetiresOnlyAtTheNextEdge) {
    Projectile* p = launch(0, {240, 160, 0}, {1, 0, 0});
    p->collisionCount = 35;
    for (int i = 0; i < 5; ++i) {
        renderFrame();
    }
    EXPECT_TRUE(p->active);
    EXPECT_EQ(p->collisionCount, 35);
    p->position = {479.5f, 160, 0};
    renderFrame();
    EXPECT_FALSE(p->active);
}

// Each collision and the retirement are told as they happen, with the
// buildings' slots and their wear at that moment.
TEST_F(PlayfieldTest, TellsListenersOfCollisionsAndRetirement) {
    using Kind = platform::ToyEvent::Kind;
    testing_support::ToldEvents told;
    maxCollisions = 3;
    launch(4, {200, 160, 0}, {1, 0, 0}, 30.0f, 2);
    launch(7, {220, 160, 0}, {-1, 0, 0});
    renderFrame();
    // A pair gives one event, not one for each partner: the exchange pushes the two out of
    // contact, so the same frame doesn't find them again.
    ASSERT_EQ(told.events.size(), 1u);
    EXPECT_EQ(told.events[0].kind, Kind::Collide);
    EXPECT_EQ(told.events[0].id, 4);
    EXPECT_EQ(told.events[0].other, 7);
    EXPECT_EQ(told.events[0].buildingKind, 2);
    EXPECT_EQ(told.events[0].hits, 1);

    g_bouncers[7]->active = false;
    Projectile* p = g_bouncers[4];
    p->position = {479.5f, 160, 0};
    p->velocity = {1, 0, 0};
    // One short of the budget of 3, so this edge bounce is both a collision and the retirement,
    // told in that order.
    p->collisionCount = 2;
    told.events.clear();
    renderFrame();
    ASSERT_EQ(told.events.size(), 2u);
    EXPECT_EQ(told.events[0].kind, Kind::Collide);
    // An edge has no slot, so -1 stands where the partner's would be.
    EXPECT_EQ(told.events[0].other, -1);
    EXPECT_EQ(told.events[1].kind, Kind::Retire);
    EXPECT_EQ(told.events[1].id, 4);
    // The event carries the count as it was on retiring, 3, although retirement resets the
    // projectile's own count.
    EXPECT_EQ(told.events[1].hits, 3);
    EXPECT_FALSE(p->active);
}

struct CollisionCase {
    const char* name;
    Vector3D pPos, pVel, oPos, oVel;
    Vector3D pVelAfter, oVelAfter, oPosAfter;
    float pSize = 30.0f, oSize = 30.0f;
};

class Collision : public PlayfieldTest, public ::testing::WithParamInterface<CollisionCase> {};

// Calls the collision step directly, without a frame, so nothing moves by its velocity and the
// only change of position is the push given to the partner.
TEST_P(Collision, ExchangesAlongTheLineOfCentresAndMovesOnlyThePartner) {
    const CollisionCase& c = GetParam();
    Projectile* p = launch(0, c.pPos, c.pVel, c.pSize);
    Projectile* o = launch(1, c.oPos, c.oVel, c.oSize);
    calculateBallCollisions(p);
    // Only the components along the line of centres are swapped. In OneAtRest that line is
    // vertical, so (3, 1) keeps its 3 and hands its 1 to the partner. In SamePosition there is no
    // such line: velocities and positions stay, yet both counts still rise.
    EXPECT_EQ(p->velocity, c.pVelAfter);
    EXPECT_EQ(o->velocity, c.oVelAfter);
    EXPECT_EQ(p->position, c.pPos);
    EXPECT_EQ(o->position, c.oPosAfter);
    EXPECT_EQ(p->collisionCount, 1);
    EXPECT_EQ(o->collisionCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Pairs, Collision,
                         ::testing::Values(
                             // Size 30 at scale 0.5 on both sides: they touch at 30, end 31 apart.
                             CollisionCase{"HeadOn",
                                           {100, 100, 0},
                                           {2, 0, 0},
                                           {120, 100, 0},
                                           {-2, 0, 0},
                                           {-2, 0, 0},
                                           {2, 0, 0},
                                           {131, 100, 0}},
                             CollisionCase{"OneAtRest",
                                           {100, 100, 0},
                                           {3, 1, 0},
                                           {100, 110, 0},
                                           {0, 0, 0},
                                           {3, 0, 0},
                                           {0, 1, 0},
                                           {100, 131, 0}},
                             CollisionCase{"SamePosition",
                                           {200, 200, 0},
                                           {1, 2, 0},
                                           {200, 200, 0},
                                           {-1, 0, 0},
                                           {1, 2, 0},
                                           {-1, 0, 0},
                                           {200, 200, 0}},
                             // Radii 10 and 30 at scale 0.5: they touch at 40, end 41 apart.
                             CollisionCase{"UnequalSizes",
                                           {100, 100, 0},
                                           {2, 0, 0},
                                           {135, 100, 0},
                                           {-2, 0, 0},
                                           {-2, 0, 0},
                                           {2, 0, 0},
                                           {141, 100, 0},
                                           20.0f,
                                           60.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// The radii of 15 and 15 add up to the distance of 30, and contact needs a distance strictly below
// the sum.
TEST_F(PlayfieldTest, CirclesThatExactlyTouchDoNotCollide) {
    Projectile* p = launch(0, {100, 100, 0}, {1, 0, 0});
    Projectile* o = launch(1, {130, 100, 0}, {0, 0, 0});
    calculateBallCollisions(p);
    EXPECT_EQ(p->collisionCount, 0);
    EXPECT_EQ(o->position, Vector3D(130, 100, 0));
}

TEST_F(PlayfieldTest, BuildingScaleSetsTheCollisionRadiusFromTheNextFrame) {
    Projectile* p = launch(0, {100, 100, 0}, {0, 0, 0});
    Projectile* o = launch(1, {140, 100, 0}, {0, 0, 0});
    renderFrame();
    EXPECT_EQ(p->collisionCount, 0);

    // At scale 0.5 the pair touches at 30 and is 40 apart. At 1.0 it touches at 60, so it collides
    // and the partner is set 61 away, at 161.
    setBuildingScale(1.0f);
    renderFrame();
    EXPECT_EQ(p->collisionCount, 1);
    EXPECT_EQ(o->position, Vector3D(161, 100, 0));

    setBuildingScale(0.0f);
    // With zero radii even a distance of 0 isn't below the sum, so the count stays at 1.
    o->position = p->position;
    renderFrame();
    EXPECT_EQ(p->collisionCount, 1);
}

TEST_F(PlayfieldTest, InactiveProjectilesTakeNoPartInTheFrame) {
    Projectile* idle = g_bouncers[5];
    // Within a unit of the launched building, so it would collide if it counted, and its velocity
    // would carry it to (105, 105) if it were stepped.
    idle->position = {100, 100, 0};
    idle->velocity = {5, 5, 0};
    Projectile* p = launch(0, {101, 100, 0}, {0, 0, 0});
    renderFrame();
    EXPECT_EQ(idle->position, Vector3D(100, 100, 0));
    EXPECT_EQ(p->collisionCount, 0);
}

struct BudgetCase {
    float value;
    int32_t budget;
};

class CollisionBudget : public ::testing::TestWithParam<BudgetCase> {};

// The rows tell truncation from its neighbours: rounding would make 31.5 into 32, and flooring
// would make -0.5 into -1.
TEST_P(CollisionBudget, IsTruncatedTowardZero) {
    setCollisionNum(GetParam().value);
    EXPECT_EQ(maxCollisions, GetParam().budget);
    // The budget is a global that outlives the test, and this fixture doesn't restore it.
    setCollisionNum(30.0f);
}

INSTANTIATE_TEST_SUITE_P(Values, CollisionBudget,
                         ::testing::Values(BudgetCase{7.9f, 7}, BudgetCase{-0.5f, 0},
                                           BudgetCase{31.5f, 31}, BudgetCase{2.0f, 2}));

TEST(RandomRange, StaysWithinItsBounds) {
    srand(7);
    for (int i = 0; i < 10000; ++i) {
        const float v = rand2f(-2.0f, 2.0f);
        ASSERT_GE(v, -2.0f);
        ASSERT_LE(v, 2.0f);
    }
}

TEST(RandomRange, FillsEveryQuarterOfItsRange) {
    // A fixed seed makes the counts below repeatable.
    srand(7);
    int quarters[4] = {};
    for (int i = 0; i < 10000; ++i) {
        const float v = rand2f(10.0f, 14.0f);
        // The upper bound itself may be drawn: 14 gives index 4, which the clamp keeps inside the
        // array.
        ++quarters[std::clamp(int(v - 10.0f), 0, 3)];
    }
    for (int q : quarters) {
        // An even spread puts 2500 in each quarter with a standard deviation of about 43, so 250
        // leaves ample room for chance.
        EXPECT_NEAR(q, 2500, 250);
    }
}

}  // namespace
