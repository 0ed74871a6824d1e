#include "tests/support/ChaosScript.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "platform/backend/common/TouchScript.h"
#include "platform/ui/UIWindow.h"

namespace chaos {
namespace {

// Landscape screen points, origin top left: the frames of the interface files.
struct Rect {
    float x, y, w, h;
};
constexpr float kWidth = kScreenWidth;
constexpr float kHeight = kScreenHeight;
constexpr Rect kScreen{0, 0, kWidth, kHeight};
constexpr Rect kInfo{447, 287, 22, 22};
constexpr Rect kDone{400, 16, 64, 30};
constexpr Rect kSliders[] = {{40, 96, 400, 30}, {40, 176, 400, 30}};
// The settings flip in over 45 frames; a wait draws from either side of it.
constexpr int kFlipFrames = 45;
constexpr int kFingerNames = 10;

struct Point {
    float x, y;
};

// Writes lines that the script parser accepts: frames never go back, a finger
// comes down before it moves or lifts, and no finger appears twice in one
// event (consecutive lines of one frame and word).
class Writer {
  public:
    Writer(uint32_t seed, int frames) : rng_(seed), end_(std::max(frames, 1)) {
        char head[96];
        std::snprintf(head, sizeof head, "# A random performance, seed %u, about %d frames\n", seed,
                      end_);
        text_ += head;
    }

    bool done() const { return frame_ >= end_; }

    // Uniform draws from the raw generator, the same on every standard library.
    int below(int n) { return int(rng_() % uint32_t(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    float uniform(float lo, float hi) {
        return lo + (hi - lo) * float(rng_() >> 8) / float(1u << 24);
    }
    Point inside(const Rect& r) { return {uniform(r.x, r.x + r.w), uniform(r.y, r.y + r.h)}; }
    // Anywhere on the screen, now and then exactly on an edge or a corner.
    Point anywhere() {
        Point p = inside(kScreen);
        if (chance(10)) {
            p.x = chance(50) ? 0.0f : kWidth;
        }
        if (chance(10)) {
            p.y = chance(50) ? 0.0f : kHeight;
        }
        return p;
    }
    Point nudge(Point p, float by) {
        return {std::clamp(p.x + uniform(-by, by), 0.0f, kWidth),
                std::clamp(p.y + uniform(-by, by), 0.0f, kHeight)};
    }

    void wait(int lo, int hi) { frame_ += between(lo, hi); }

    std::vector<std::string> downFingers() const {
        std::vector<std::string> names;
        for (const auto& [name, at] : down_) {
            names.push_back(name);
        }
        return names;
    }
    Point where(const std::string& finger) const { return down_.at(finger); }

    // A finger that is up, or an empty name when every one is down.
    std::string freeFinger() {
        std::vector<std::string> free;
        for (int i = 0; i < kFingerNames; ++i) {
            const std::string name = "F" + std::to_string(i);
            if (!down_.contains(name)) {
                free.push_back(name);
            }
        }
        return free.empty() ? std::string() : free[std::size_t(below(int(free.size())))];
    }

    void touch(UITouchPhase phase, const std::string& finger, Point p) {
        const bool inGroup = groupOpen_ && frame_ == groupFrame_ && phase == groupPhase_;
        if (inGroup && groupFingers_.contains(finger)) {
            ++frame_;
        }
        if (!inGroup || frame_ != groupFrame_) {
            groupOpen_ = true;
            groupFrame_ = frame_;
            groupPhase_ = phase;
            groupFingers_.clear();
        }
        groupFingers_.insert(finger);
        char line[platform::kScriptLineBytes];
        text_ += platform::touchLine(line, frame_, phase, finger, p.x, p.y,
                                     platform::ScriptCoordinates::Hundredths);
        if (phase == UITouchPhaseBegan || phase == UITouchPhaseMoved) {
            down_[finger] = p;
            coverage_.fingersAtOnce = std::max(coverage_.fingersAtOnce, int(down_.size()));
        } else {
            down_.erase(finger);
            coverage_.cancels += phase == UITouchPhaseCancelled;
        }
        last_ = frame_;
    }

    // The application becomes active (true) or resigns (false).
    void app(bool active) {
        char line[platform::kScriptLineBytes];
        text_ += platform::activityLine(line, frame_, active);
        groupOpen_ = false;
        (active ? coverage_.activates : coverage_.resigns) += 1;
        last_ = frame_;
    }

    Coverage& coverage() { return coverage_; }

    Script finish() { return {std::move(text_), last_, coverage_}; }

  private:
    std::mt19937 rng_;
    int end_;
    int frame_ = 1;
    int last_ = 0;
    std::string text_;
    std::map<std::string, Point> down_;
    bool groupOpen_ = false;
    int groupFrame_ = 0;
    UITouchPhase groupPhase_ = UITouchPhaseBegan;
    std::set<std::string> groupFingers_;
    Coverage coverage_;
};

// Moves every finger in `fingers` together, a few times.
void moveTogether(Writer& w, const std::vector<std::string>& fingers, int steps, float by) {
    for (int s = 0; s < steps; ++s) {
        w.wait(0, 3);
        for (const std::string& f : fingers) {
            w.touch(UITouchPhaseMoved, f, w.nudge(w.where(f), by));
        }
    }
}

// Lifts a finger, now and then cancelling it instead.
void lift(Writer& w, const std::string& finger, int cancelPercent) {
    w.touch(w.chance(cancelPercent) ? UITouchPhaseCancelled : UITouchPhaseEnded, finger,
            w.nudge(w.where(finger), 3));
}

// Two fingers come down and aim; most of the time they stay down.
void aim(Writer& w) {
    const std::string a = w.freeFinger();
    w.touch(UITouchPhaseBegan, a, w.anywhere());
    w.wait(0, 3);
    const std::string b = w.freeFinger();
    w.touch(UITouchPhaseBegan, b, w.anywhere());
    moveTogether(w, {a, b}, w.between(0, 6), 40.0f);
    if (w.chance(25)) {
        w.wait(0, 30);
        lift(w, a, 20);
        lift(w, b, 20);
    }
}

// A finger picks up a building, wanders and lets go (or is cancelled).
void launch(Writer& w) {
    const bool aiming = w.downFingers().size() >= 2;
    const std::string f = w.freeFinger();
    w.touch(UITouchPhaseBegan, f, w.chance(5) ? w.inside(kInfo) : w.anywhere());
    moveTogether(w, {f}, w.between(0, 6), 25.0f);
    w.wait(0, 12);
    const bool cancel = w.chance(15);
    w.touch(cancel ? UITouchPhaseCancelled : UITouchPhaseEnded, f, w.nudge(w.where(f), 3));
    w.coverage().launches += aiming && !cancel;
}

// Several fingers come down in one event, move together and leave in ones and
// twos, some cancelled.
void burst(Writer& w) {
    std::vector<std::string> fingers;
    for (int n = w.between(2, 5); n > 0; --n) {
        const std::string f = w.freeFinger();
        if (f.empty()) {
            break;
        }
        w.touch(UITouchPhaseBegan, f, w.anywhere());
        fingers.push_back(f);
    }
    moveTogether(w, fingers, w.between(1, 5), 30.0f);
    for (const std::string& f : fingers) {
        if (w.chance(50)) {
            w.wait(0, 2);
        }
        lift(w, f, 30);
    }
}

// A tap: down and up a little later, nearly in the same place.
void tap(Writer& w, const std::string& finger, Point p) {
    w.touch(UITouchPhaseBegan, finger, p);
    w.wait(0, 6);
    w.touch(UITouchPhaseEnded, finger, w.nudge(p, 2));
}

// The info button flips to the settings; sliders are dragged, now and then
// with Done pressed while one is still held; Done flips back.
void settings(Writer& w) {
    tap(w, w.freeFinger(), w.inside(kInfo));
    w.coverage().settingsOpened += 1;
    w.wait(0, kFlipFrames + 20);
    bool closed = false;
    for (int n = w.between(1, 3); n > 0; --n) {
        const std::string f = w.freeFinger();
        const Rect& slider = kSliders[w.below(2)];
        w.touch(UITouchPhaseBegan, f, w.inside(slider));
        w.coverage().sliderDrags += 1;
        for (int s = w.between(1, 8); s > 0; --s) {
            w.wait(0, 2);
            // Well past either end of the track, too.
            w.touch(UITouchPhaseMoved, f, {w.uniform(0.0f, kWidth), w.nudge(w.where(f), 12).y});
        }
        if (w.chance(35)) {
            tap(w, w.freeFinger(), w.inside(kDone));
            w.coverage().doneWhileSliderHeld += 1;
            closed = true;
            // The held finger goes on moving through the flip back and after.
            for (int s = w.between(1, 6); s > 0; --s) {
                w.wait(0, 20);
                w.touch(UITouchPhaseMoved, f, {w.uniform(0.0f, kWidth), w.where(f).y});
            }
        }
        w.wait(0, 4);
        lift(w, f, 15);
        if (closed) {
            break;
        }
    }
    if (!closed) {
        w.wait(0, 10);
        tap(w, w.freeFinger(), w.inside(kDone));
    }
    w.wait(0, kFlipFrames + 20);
}

// The toy loses the screen, sometimes with fingers moving or lifting while it
// is away, and mostly gets it back.
void resign(Writer& w) {
    w.app(false);
    w.wait(0, 40);
    for (const std::string& f : w.downFingers()) {
        if (w.chance(30)) {
            lift(w, f, 50);
        }
    }
    if (w.chance(85)) {
        w.app(true);
    }
}

// Whatever is down lifts or is cancelled, some in one event.
void liftSome(Writer& w) {
    for (const std::string& f : w.downFingers()) {
        if (w.chance(60)) {
            lift(w, f, 40);
        }
    }
}

}  // namespace

Script generate(uint32_t seed, int frames) {
    Writer w(seed, frames);
    w.wait(0, 10);
    while (!w.done()) {
        // Room for a whole episode's fingers.
        if (w.downFingers().size() + 5 > std::size_t(kFingerNames)) {
            liftSome(w);
            continue;
        }
        const int pick = w.below(100);
        if (pick < 15) {
            aim(w);
        } else if (pick < 42) {
            launch(w);
        } else if (pick < 52) {
            burst(w);
        } else if (pick < 64) {
            settings(w);
        } else if (pick < 71) {
            resign(w);
        } else if (pick < 76) {
            w.app(true);
        } else if (pick < 84) {
            liftSome(w);
        } else if (pick < 92) {
            moveTogether(w, w.downFingers(), w.between(1, 4), 40.0f);
        } else {
            w.wait(5, 60);
        }
        w.wait(0, 8);
    }
    return w.finish();
}

}  // namespace chaos
