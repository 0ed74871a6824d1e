// The main thread's run loop: the display refreshes that it hands to the
// display links scheduled in its current mode, and the modes themselves.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/NSObject.h"

class CADisplayLink;

extern const char* const NSDefaultRunLoopMode;
extern const char* const UITrackingRunLoopMode;
extern const char* const NSRunLoopCommonModes;

class NSRunLoop {
  public:
    static NSRunLoop* currentRunLoop();
    static NSRunLoop* mainRunLoop();

    //! The mode the run loop runs in: default, or tracking while a control
    //! follows a touch.
    const std::string& currentMode() const { return mode_; }
    void setCurrentMode(const char* mode) { mode_ = mode; }

    void addDisplayLink(CADisplayLink* link, const char* mode);
    void removeDisplayLink(CADisplayLink* link);
    //! How many links are scheduled (in any mode).
    std::size_t displayLinkCount() const { return links_.size(); }

    //! One display refresh: fires the links scheduled in the current mode.
    void displayRefresh(double timestamp);

  private:
    NSRunLoop();
    struct Scheduled {
        Ref<CADisplayLink> link;
        std::string mode;
    };
    std::vector<Scheduled> links_;
    std::vector<CADisplayLink*> firing_;
    std::string mode_;
};
