// Fingers taking, moving and freeing the three markers, and the launch when
// the building finger lifts.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "platform/kit/MoTouch.h"
#include "platform/ui/UIView.h"
#include "tests/support/PlayfieldHarness.h"

namespace {

using namespace testing_support;

// Drives fingers through deliver() and reads the outcome from the playfield's own globals: the
// markers in g_touches, their count in g_numActiveTouches and the projectiles in g_bouncers.
class TouchTest : public PlayfieldTest {
  protected:
    // Three fingers down one after the other at the field points
    // (50, 100), (250, 100) and (150, 200).
    void threeDown() {
        // The order of the fingers decides their roles: f[0] and f[1] take markers 0 and 1 and
        // aim, and f[2] takes marker 2 and builds. The tests below count on these indices.
        f[0].at(50, 100);
        f[1].at(250, 100);
        f[2].at(150, 200);
        for (Finger& finger : f) {
            deliver(UITouchPhaseBegan, {&finger});
        }
    }
    // Matches by the address of the touch, not by position, and gives nullptr when no marker holds
    // the finger. A caller that dereferences the result must know that the finger is held.
    TouchEntity* markerOf(const Finger& finger) const {
        for (TouchEntity* t : g_touches) {
            if (t->touch == &finger.touch) {
                return t;
            }
        }
        return nullptr;
    }
    int activeProjectiles() const {
        return int(std::count_if(std::begin(g_bouncers), std::end(g_bouncers),
                                 [](const Projectile* p) { return p->active; }));
    }
    // Clears only the active flags, so that a later activeProjectiles() counts just the launches
    // made after this call. Positions, spin and the other fields keep their old values.
    void resetLaunches() {
        for (Projectile* p : g_bouncers) {
            p->active = false;
        }
    }
    // Markers point at the touch inside these objects, so the fingers are fixture members that
    // stay in place for the whole test.
    Finger f[4];
};

TEST_F(TouchTest, ThreeFingersTakeTheMarkersUnderThem) {
    threeDown();
    ASSERT_EQ(g_numActiveTouches, 3u);
    EXPECT_EQ(g_touches[0]->position, Vector3D(50, 100, 0));
    EXPECT_EQ(g_touches[1]->position, Vector3D(250, 100, 0));
    EXPECT_EQ(g_touches[2]->position, Vector3D(150, 200, 0));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_touches[i]->touch, &f[i].touch);
    }
}

TEST_F(TouchTest, LiftingTheBuildingFingerLaunchesTowardTheMidpoint) {
    ToldEvents told;
    threeDown();
    // Read before the lift, because the lift frees marker 2 and the projectile is expected to
    // carry this index.
    const int building = g_touches[2]->textureIndex;
    EXPECT_TRUE(told.events.empty());
    deliver(UITouchPhaseEnded, {&f[2]});
    // The launch is told once, as it happens.
    ASSERT_EQ(told.events.size(), 1u);
    EXPECT_EQ(told.events[0].kind, platform::ToyEvent::Kind::Launch);
    EXPECT_EQ(told.events[0].id, 0);
    // The aiming fingers at (50, 100) and (250, 100) have their midpoint at (150, 100), straight
    // above the building finger at (150, 200). The launch therefore has no sideways speed and a
    // negative y.
    EXPECT_EQ(told.events[0].x, 150.0f);
    EXPECT_EQ(told.events[0].vy, -5.0f);
    EXPECT_EQ(told.events[0].buildingKind, building);

    const Projectile* p = g_bouncers[0];
    ASSERT_TRUE(p->active);
    EXPECT_EQ(p->position, Vector3D(150, 200, 0));
    EXPECT_EQ(p->velocity, Vector3D(0, -5, 0));
    EXPECT_EQ(p->textureIndex, building);
    // Buildings 0 to 3 give the sizes 25, 35, 45 and 55.
    EXPECT_EQ(p->size, float(10 * building + 25));
    EXPECT_EQ(activeProjectiles(), 1);
    EXPECT_EQ(g_numActiveTouches, 2u);
}

TEST_F(TouchTest, LaunchTakesTheLowestFreeSlotAndKeepsItsSpin) {
    // With slot 0 taken, the launch has to go to slot 1. The spin and orientation put there
    // beforehand must survive, as a launch reuses the slot without resetting them.
    g_bouncers[0]->active = true;
    g_bouncers[1]->spin = 1.25f;
    g_bouncers[1]->orientation.x = 33.0f;
    threeDown();
    deliver(UITouchPhaseEnded, {&f[2]});
    EXPECT_TRUE(g_bouncers[1]->active);
    EXPECT_EQ(g_bouncers[1]->spin, 1.25f);
    EXPECT_EQ(g_bouncers[1]->orientation.x, 33.0f);
    EXPECT_FALSE(g_bouncers[2]->active);
}

TEST_F(TouchTest, SizeFollowsTheBuilding) {
    threeDown();
    // Replaces the building drawn at touch down, so the expected size is fixed: 10 x 3 + 25 = 55.
    g_touches[2]->textureIndex = 3;
    deliver(UITouchPhaseEnded, {&f[2]});
    EXPECT_EQ(g_bouncers[0]->size, 55.0f);
}

TEST_F(TouchTest, FullTableLaunchesNothingButFreesTheMarker) {
    for (Projectile* p : g_bouncers) {
        p->active = true;
        // A launch starts at the building finger, (150, 200), so one that overwrote a taken slot
        // would show as a projectile no longer at (10, 10).
        p->position = {10, 10, 0};
    }
    threeDown();
    deliver(UITouchPhaseEnded, {&f[2]});
    for (const Projectile* p : g_bouncers) {
        EXPECT_EQ(p->position, Vector3D(10, 10, 0));
    }
    EXPECT_EQ(g_numActiveTouches, 2u);
    EXPECT_EQ(markerOf(f[2]), nullptr);
    // No launch, no pluck: the string stays silent.
    std::vector<float> sound(2 * 512);
    ASSERT_TRUE(audio().pull(sound.data(), 512));
    for (float s : sound) {
        // ASSERT stops at the first sample that isn't silent, rather than reporting up to 1024 of
        // them.
        ASSERT_EQ(s, 0.0f);
    }
}

TEST_F(TouchTest, BuildingFingerDrawsEachOfTheFourBuildings) {
    LogCapture quiet;
    threeDown();
    // Each round lifts the finger, which launches the building its marker holds, and puts it down
    // again, which draws another. The draws are random, so the test needs many rounds to see all
    // four.
    for (int i = 0; i < 60; ++i) {
        deliver(UITouchPhaseEnded, {&f[2]});
        deliver(UITouchPhaseBegan, {&f[2]});
    }
    std::set<int> launched;
    for (const Projectile* p : g_bouncers) {
        if (p->active) {
            launched.insert(p->textureIndex);
        }
    }
    // The set drops repeats, and comparing for equality also catches an index outside 0 to 3.
    EXPECT_EQ(launched, (std::set<int>{0, 1, 2, 3}));
}

// One lift and its expected outcome. Fingers are given by their index in f, and a finger's place
// in `after` is the marker it must hold: {1, 2} means that f[1] has moved to marker 0 and f[2] to
// marker 1.
struct LiftCase {
    const char* name;
    int held;                // fingers down, 1 to 3
    int lifts;               // which of them lifts
    std::vector<int> after;  // fingers holding markers 0.. afterwards
    bool launches;
};

class Lift : public TouchTest, public ::testing::WithParamInterface<LiftCase> {};

TEST_P(Lift, RemainingFingersMoveDownInOrder) {
    const LiftCase& c = GetParam();
    threeDown();
    // Lifts from the highest index down, so the fingers that stay keep markers 0 to held - 1. With
    // held at 2 or 1, lifting f[2] here launches a projectile, which is why resetLaunches()
    // follows.
    for (int i = 2; i >= c.held; --i) {
        deliver(UITouchPhaseEnded, {&f[i]});
    }
    resetLaunches();
    // Taken before the lift under test, to show that a marker's position moves along with its
    // finger. When f[0] of three lifts, f[2] goes from marker 2 to marker 1 and must still be at
    // (150, 200).
    const Vector3D kept = c.after.empty() ? Vector3D() : markerOf(f[c.after.back()])->position;

    deliver(UITouchPhaseEnded, {&f[c.lifts]});

    ASSERT_EQ(g_numActiveTouches, c.after.size());
    for (std::size_t slot = 0; slot < c.after.size(); ++slot) {
        EXPECT_EQ(g_touches[slot]->touch, &f[c.after[slot]].touch) << "slot " << slot;
        EXPECT_TRUE(g_touches[slot]->active);
    }
    // The markers past the remaining fingers must be inactive and must also have dropped their
    // touch pointer.
    for (std::size_t slot = c.after.size(); slot < 3; ++slot) {
        EXPECT_FALSE(g_touches[slot]->active);
        EXPECT_EQ(g_touches[slot]->touch, nullptr);
    }
    if (!c.after.empty()) {
        EXPECT_EQ(markerOf(f[c.after.back()])->position, kept);
    }
    EXPECT_EQ(activeProjectiles(), c.launches ? 1 : 0);
}

// A launch is expected only when the lifting finger holds marker 2, which takes three held
// fingers.
INSTANTIATE_TEST_SUITE_P(Roles, Lift,
                         ::testing::Values(LiftCase{"ThreeBuildingLifts", 3, 2, {0, 1}, true},
                                           LiftCase{"ThreeSecondLifts", 3, 1, {0, 2}, false},
                                           LiftCase{"ThreeFirstLifts", 3, 0, {1, 2}, false},
                                           LiftCase{"TwoSecondLifts", 2, 1, {0}, false},
                                           LiftCase{"TwoFirstLifts", 2, 0, {1}, false},
                                           LiftCase{"OneLifts", 1, 0, {}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TouchTest, BuildingFingerMovedDownToAimingLaunchesNothing) {
    threeDown();
    // This lift moves f[2] from marker 2 down to marker 1, so its own lift is then that of an
    // aiming finger.
    deliver(UITouchPhaseEnded, {&f[0]});
    deliver(UITouchPhaseEnded, {&f[2]});
    EXPECT_EQ(activeProjectiles(), 0);
    EXPECT_EQ(g_numActiveTouches, 1u);
}

TEST_F(TouchTest, TwoFingersLiftingInOneEventFollowTheSetOrder) {
    threeDown();
    // f[2] comes first and still holds marker 2, so it launches before f[0] is freed. In the
    // reverse order below, freeing f[0] first moves f[2] to marker 1, and nothing launches.
    deliver(UITouchPhaseEnded, {&f[2], &f[0]});
    EXPECT_EQ(activeProjectiles(), 1);
    EXPECT_EQ(g_touches[0]->touch, &f[1].touch);

    // The second half expects no active projectile, so the one launched above must be gone first.
    resetPlayfield();
    threeDown();
    deliver(UITouchPhaseEnded, {&f[0], &f[2]});
    EXPECT_EQ(activeProjectiles(), 0);
    EXPECT_EQ(g_touches[0]->touch, &f[1].touch);
    EXPECT_EQ(g_numActiveTouches, 1u);
}

TEST_F(TouchTest, FourthFingerOnlyDrawsANewBuilding) {
    threeDown();
    // Created after threeDown(), so it holds only what the next event logs.
    LogCapture log;
    f[3].at(400, 300);
    deliver(UITouchPhaseBegan, {&f[3]});
    EXPECT_EQ(g_numActiveTouches, 3u);
    EXPECT_EQ(markerOf(f[3]), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"touch number 2"});

    deliver(UITouchPhaseMoved, {&f[3]});
    deliver(UITouchPhaseEnded, {&f[3]});
    EXPECT_EQ(g_numActiveTouches, 3u);
    EXPECT_EQ(activeProjectiles(), 0);
}

TEST_F(TouchTest, MovesFollowTheFingerAndUntrackedTouchesChangeNothing) {
    threeDown();
    f[1].at(300, 40);
    deliver(UITouchPhaseMoved, {&f[1]});
    EXPECT_EQ(g_touches[1]->position, Vector3D(300, 40, 0));

    // This finger never began a touch, so no marker holds it, and neither its move nor its cancel
    // may free or shift one.
    Finger stranger;
    stranger.at(10, 10);
    deliver(UITouchPhaseMoved, {&stranger});
    deliver(UITouchPhaseCancelled, {&stranger});
    EXPECT_EQ(g_numActiveTouches, 3u);
    deliver(UITouchPhaseStationary, {&f[0]});
    EXPECT_EQ(g_touches[0]->position, Vector3D(50, 100, 0));
}

TEST_F(TouchTest, RepeatedBeganForAHeldTouchTakesNoSecondMarker) {
    threeDown();
    // Frees marker 2 first. With all three taken, the count could not rise and the repeated Began
    // would prove nothing.
    deliver(UITouchPhaseEnded, {&f[2]});
    deliver(UITouchPhaseBegan, {&f[1]});
    EXPECT_EQ(g_numActiveTouches, 2u);
}

TEST_F(TouchTest, CancelledBuildingFingerLaunchesLikeALift) {
    threeDown();
    deliver(UITouchPhaseCancelled, {&f[2]});
    EXPECT_EQ(activeProjectiles(), 1);
}

// The kit's list of followed touches, as its callbacks are handed it.
const std::vector<MoTouchTrack>* g_kitTracks = nullptr;

TEST_F(TouchTest, KitFollowsEachTouchFromItsFirstEventToItsEnd) {
    // The static initialiser runs once per process, so repeating the test doesn't register the
    // callback again. The callback stores only the list's address, and the checks read the list
    // after deliver() has returned.
    static const bool registered = [] {
        MoTouch::addCallback([](NSSet*, UIView*, const std::vector<MoTouchTrack>& tracks,
                                void*) { g_kitTracks = &tracks; },
                             nullptr);
        return true;
    }();
    ASSERT_TRUE(registered);
    // Counts entries instead of just looking for one, so a touch listed twice shows up as 2.
    auto followed = [](const Finger& finger) {
        return std::count_if(g_kitTracks->begin(), g_kitTracks->end(),
                             [&](const MoTouchTrack& t) { return t.touch == &finger.touch; });
    };
    f[0].at(50, 100);
    f[1].at(250, 100);
    deliver(UITouchPhaseBegan, {&f[0], &f[1]});
    ASSERT_NE(g_kitTracks, nullptr);
    EXPECT_EQ(followed(f[0]), 1);
    EXPECT_EQ(followed(f[1]), 1);

    deliver(UITouchPhaseMoved, {&f[0]});
    EXPECT_EQ(followed(f[0]), 1);
    deliver(UITouchPhaseEnded, {&f[0]});
    // An ended touch must be off the list by the time deliver() returns, while the other finger
    // stays on it.
    EXPECT_EQ(followed(f[0]), 0);
    EXPECT_EQ(followed(f[1]), 1);
    deliver(UITouchPhaseCancelled, {&f[1]});
    EXPECT_EQ(followed(f[1]), 0);
}

TEST_F(TouchTest, KitTurnsMultipleTouchOnForTheReceivingView) {
    Ref<UIView> view = make<UIView>();
    f[0].at(1, 1);
    // handleTouches is called directly to pass a view of the test's own, so the phase and the
    // touch set are prepared by hand.
    f[0].touch.setPhase(UITouchPhaseBegan);
    NSSet set{&f[0].touch};
    MoTouch::handleTouches(view.get(), &set);
    EXPECT_TRUE(view->isMultipleTouchEnabled());
    // The touch must also still reach the playfield and take a marker.
    EXPECT_EQ(g_numActiveTouches, 1u);
}

}  // namespace
