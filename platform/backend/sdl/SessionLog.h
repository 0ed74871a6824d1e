// The window's session as a touch script the headless player reads: every
// touch event the window takes and every change of the application's
// activity, with the display frame it came before, and the seed in a
// "# seed N" line. Written line by line as it happens, so a crash keeps it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/backend/common/TouchScript.h"
#include "platform/ui/UIWindow.h"

namespace platform {

class SessionLog final : public UIWindow::Observer {
  public:
    //! The sessions folder keeps at most this many sessions, the newest ...
    static constexpr int kMostSessions = 200;
    //! ... and at most this many bytes of them, whichever keeps fewer.
    static constexpr std::uintmax_t kMostSessionBytes = 200'000'000;

    SessionLog() = default;
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    //! Starts a new file in `folder` (made if missing) for a run seeded with
    //! `seed`, first removing the oldest sessions there beyond the newest
    //! kMostSessions - 1 or kMostSessionBytes. False, with a log line saying
    //! why, when it cannot: the window then runs without one. A write that
    //! fails later (a full disk) is told once in the log, and nothing more is
    //! written.
    bool open(const std::filesystem::path& folder, unsigned seed);
    bool isOpen() const { return file_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }

    //! The display frame that events from now on come before (from 1); what
    //! came before an earlier frame is written out.
    void setFrame(uint64_t frame);
    //! The application resigned (false) or became active (true).
    void activity(bool active);

    void touchesTaken(UITouchPhase phase, std::span<const UIWindow::Finger> fingers) override;
    //! A button pressed by a key is written as a tap at its middle.
    void buttonPressed(UIView& button) override;

  private:
    static void prune(const std::filesystem::path& folder);
    bool writable();
    void checkWritten();
    void write(std::string_view line);
    void touch(UITouchPhase phase, const char* prefix, int64_t id, CGPoint at);
    void flush();

    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    uint64_t frame_ = 1;
    int64_t taps_ = 0;
    bool full_ = false;
    bool failed_ = false;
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
    char buffer_[4096];            // stdio's buffer, so that writing allocates nothing
};

}  // namespace platform
