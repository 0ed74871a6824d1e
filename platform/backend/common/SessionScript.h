// A live session written down as a touch script the headless player reads:
// every touch event the window takes and every change of the application's
// activity, with the display frame it came before, after a "# seed N" line.
// The window writes it to a file (SessionLog), the page keeps it for its
// link and its download (WebSession); where the lines go is theirs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/backend/common/TouchScript.h"
#include "platform/ui/UIWindow.h"

namespace platform {

class SessionScript : public UIWindow::Observer {
  public:
    //! The display frame that events from now on come before (from 1); what
    //! came before an earlier frame is written out.
    void setFrame(uint64_t frame);
    //! The application resigned (false) or became active (true).
    void activity(bool active);

    void touchesTaken(UITouchPhase phase, std::span<const UIWindow::Finger> fingers) override;
    //! A button pressed by a key is written as a tap at its middle.
    void buttonPressed(UIView& button) override;

  protected:
    SessionScript() = default;
    ~SessionScript() = default;

    //! Where the lines go: one line and its newline. False once no more can
    //! be taken; nothing more is written then.
    virtual bool put(std::string_view line) = 0;
    //! Writes the "# seed N" line.
    void seed(unsigned seed);
    //! Writes out the events gathered for the frame.
    void flush();
    //! The lines flush() would write now, leaving them gathered: a copy of
    //! the session taken mid-frame ends with them, while touches of the same
    //! frame may still join them.
    std::string pendingText() const;

  private:
    bool writable();
    void write(std::string_view line);
    void touch(UITouchPhase phase, const char* prefix, int64_t id, CGPoint at);

    uint64_t frame_ = 1;
    int64_t taps_ = 0;
    bool full_ = false;
    bool refused_ = false;
    // A script joins lines of one frame and one word into one event, so the
    // window's events of one frame and phase are gathered and written as one,
    // each finger once, where it was last (its moves between change nothing
    // the toy keeps).
    struct Pending {
        int64_t id;
        CGPoint at;
    };
    static constexpr int kMostPending = 16;
    Pending pending_[kMostPending];
    int pendingCount_ = 0;
    UITouchPhase pendingPhase_ = UITouchPhaseBegan;
    char line_[kScriptLineBytes];  // the line being written
};

}  // namespace platform
