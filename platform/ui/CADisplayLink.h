// CADisplayLink: calls its target once every frameInterval display
// refreshes while it is scheduled in a run loop mode that the run loop is in.
#pragma once

#include <functional>

#include "platform/ui/NSObject.h"
#include "platform/ui/NSRunLoop.h"

class CADisplayLink : public NSObject {
  public:
    //! A new link, not yet scheduled; it retains its target.
    template <typename T>
    static Ref<CADisplayLink> displayLinkWithTarget(T* target, void (T::*selector)()) {
        return Ref<CADisplayLink>::adopt(
            new CADisplayLink(target, [target, selector] { (target->*selector)(); }));
    }

    int frameInterval() const { return frameInterval_; }
    void setFrameInterval(int interval);
    //! Schedules the link; the run loop holds a reference until invalidate.
    void addToRunLoop(NSRunLoop* runLoop, const char* mode);
    //! Leaves every run loop, which drops their references.
    void invalidate();
    //! The time of the refresh that fired the link, in seconds.
    double timestamp() const { return timestamp_; }

    //! Called by the run loop at every refresh while scheduled.
    void refresh(double timestamp);

  protected:
    ~CADisplayLink() override = default;

  private:
    CADisplayLink(NSObject* target, std::function<void()> call);
    Ref<NSObject> target_;
    std::function<void()> call_;
    NSRunLoop* runLoop_ = nullptr;
    int frameInterval_ = 1;
    int countdown_ = 1;
    double timestamp_ = 0.0;
};
