// UITouch: one finger on the screen, the same object from the event in which
// it comes down to the one in which it lifts or is cancelled.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/ui/CGGeometry.h"

enum UITouchPhase : int {
    UITouchPhaseBegan = 0,
    UITouchPhaseMoved = 1,
    UITouchPhaseStationary = 2,
    UITouchPhaseEnded = 3,
    UITouchPhaseCancelled = 4,
};

class UIView;

class UITouch {
  public:
    UITouch() = default;
    UITouch(UITouchPhase phase, CGPoint windowLocation)
        : phase_(phase), location_(windowLocation) {}

    UITouchPhase phase() const { return phase_; }
    //! With nullptr: the location in the window's space, portrait points,
    //! origin top left; with a view: in that view's (landscape) points.
    CGPoint locationInView(UIView* view) const;
    //! The location in landscape screen points, origin top left.
    CGPoint screenLocation() const;
    //! The window point of a landscape screen point.
    static CGPoint windowLocation(CGPoint screen);

    void setPhase(UITouchPhase phase) { phase_ = phase; }
    void setLocation(CGPoint windowLocation) { location_ = windowLocation; }

  private:
    UITouchPhase phase_ = UITouchPhaseBegan;
    CGPoint location_;
};

//! The touches of one event, enumerated in the order the event lists them.
class NSSet {
  public:
    NSSet() = default;
    NSSet(std::initializer_list<UITouch*> touches) : touches_(touches) {}

    void addObject(UITouch* touch) { touches_.push_back(touch); }
    std::size_t count() const { return touches_.size(); }

    auto begin() const { return touches_.begin(); }
    auto end() const { return touches_.end(); }

  private:
    std::vector<UITouch*> touches_;
};
