// What a backend with a screen (the desktop window, the page) draws over it
// and never records: the first screen's hint (until the toy tells of its
// first launch), a ring around each pinned finger, the pause, a mark while
// muted, REC while recording, and a notice (the volume, a recording saved)
// for a moment. The headless player's pictures hold none of it.
#pragma once

#include <span>

#include "platform/backend/Backend.h"
#include "platform/backend/screen/PinnedFinger.h"
#include "platform/gl/Compositor.h"

namespace platform {

class ScreenOverlay final : public Compositor::Overlay, private ToyEventListener {
  public:
    //! What the next picture shows beneath and around the overlay.
    struct Frame {
        bool field = false;  // the field is on screen, no page turning
        bool paused = false;
        bool recording = false;
        bool muted = false;
        std::span<const PinnedFinger> pins = {};
        double now = 0.0;  // seconds, the clock notices are timed by
    };

    ScreenOverlay();
    ~ScreenOverlay();
    ScreenOverlay(const ScreenOverlay&) = delete;
    ScreenOverlay& operator=(const ScreenOverlay&) = delete;

    //! Shows `text` for a moment from `now` on, in place of any other.
    void notice(const char* text, double now);
    //! Seconds until the notice goes (none left: zero or less).
    double noticeLeft(double now) const { return noticeUntil_ - now; }
    //! Whether the overlay changes with time: a notice still showing, or
    //! one that has just gone and is drawn away once more.
    bool changing(double now);

    //! A touchscreen finger came down: the hint speaks of fingers from now
    //! on, not of the mouse.
    void sawTouch() { touchSeen_ = true; }
    //! The hint speaks of the field, so it shows only while the field does.
    bool hintShown(bool field) const { return !launched_ && field; }

    //! Before the compositor draws it.
    void show(const Frame& frame) { frame_ = frame; }
    void draw(Painter& painter) override;

  private:
    void toyEvent(const ToyEvent& event) override;

    static constexpr int kNoticeLength = 64;
    Frame frame_;
    bool launched_ = false;  // the toy has launched a building
    bool touchSeen_ = false;
    char notice_[kNoticeLength] = {};
    double noticeUntil_ = 0.0;  // the clock's time when the notice goes
};

}  // namespace platform
