/*
 * Turns the window's touches, button presses and activity changes into script lines and hands them
 * to put(). Touches are first gathered by finger; flush() writes them when the frame or phase
 * changes, when the array is full, or when another kind of event must follow them. Once put() has
 * refused a line, or the frame has passed the last one a player can run, later events are dropped.
 */
#include "platform/backend/common/SessionScript.h"

#include <algorithm>
#include <cstdio>

#include "platform/backend/common/CommandLine.h"

namespace platform {

bool SessionScript::writable() {
    if (full_ || refused_) {
        return false;
    }
    if (frame_ > uint64_t(kMaxPlayerFrames)) {
        // A script holds no later frame; what came before stays playable.
        write("# the session went on past the last frame a script can hold\n");
        // Nothing clears this, so the note above is written once.
        full_ = true;
        return false;
    }
    return true;
}

void SessionScript::write(std::string_view line) {
    if (!refused_ && !put(line)) {
        refused_ = true;
    }
}

void SessionScript::seed(unsigned seed) {
    write(seedLine(line_, seed));
}

void SessionScript::setFrame(uint64_t frame) {
    if (frame != frame_) {
        // The gathered touches are written with frame_, so they must go out before it changes.
        flush();
        frame_ = frame;
    }
}

void SessionScript::activity(bool active) {
    flush();
    if (writable()) {
        write(activityLine(line_, int(frame_), active));
    }
}

namespace {

// Points keep every bit of their float, in the shortest text that reads back
// to it; a script takes only the screen.
std::string_view fingerLine(std::span<char> out, uint64_t frame, UITouchPhase phase,
                            const char* prefix, int64_t id, CGPoint at) {
    const float x = std::clamp(float(at.x), 0.0f, kScreenWidth);
    const float y = std::clamp(float(at.y), 0.0f, kScreenHeight);
    char finger[32];
    std::snprintf(finger, sizeof finger, "%s%lld", prefix, (long long)id);
    return touchLine(out, int(frame), phase, finger, x, y);
}

}  // namespace

void SessionScript::touch(UITouchPhase phase, const char* prefix, int64_t id, CGPoint at) {
    write(fingerLine(line_, frame_, phase, prefix, id, at));
}

std::string SessionScript::pendingText() const {
    std::string text;
    char line[kScriptLineBytes];
    for (int i = 0; i < pendingCount_ && !full_ && !refused_; ++i) {
        text += fingerLine(line, frame_, pendingPhase_, "f", pending_[i].id, pending_[i].at);
    }
    return text;
}

void SessionScript::touchesTaken(UITouchPhase phase, std::span<const UIWindow::Finger> fingers) {
    if (!writable()) {
        return;
    }
    // The gathered touches share a single phase, so a down followed by a move in one frame goes
    // out before the move is stored.
    if (pendingCount_ > 0 && phase != pendingPhase_) {
        flush();
    }
    pendingPhase_ = phase;
    for (const UIWindow::Finger& f : fingers) {
        int i = 0;
        // Stops at the finger's own slot, whose position is then overwritten, or at pendingCount_,
        // the next free one.
        while (i < pendingCount_ && pending_[i].id != f.id) {
            ++i;
        }
        // Reached only when sixteen other fingers fill the array; flush() empties it and this
        // finger takes the first slot.
        if (i == kMostPending) {
            flush();
            i = 0;
        }
        pending_[i] = {f.id, f.screen};
        pendingCount_ = std::max(pendingCount_, i + 1);
    }
}

void SessionScript::flush() {
    if (pendingCount_ == 0 || !writable()) {
        pendingCount_ = 0;
        return;
    }
    for (int i = 0; i < pendingCount_; ++i) {
        touch(pendingPhase_, "f", pending_[i].id, pending_[i].at);
    }
    pendingCount_ = 0;
}

void SessionScript::buttonPressed(UIView& button) {
    flush();
    if (!writable()) {
        return;
    }
    const CGRect r = button.screenFrame();
    const CGPoint middle{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    // A new number for each tap gives the names key1, key2 and so on, which cannot clash with the
    // "f" names of real fingers that may be down.
    ++taps_;
    touch(UITouchPhaseBegan, "key", taps_, middle);
    touch(UITouchPhaseEnded, "key", taps_, middle);
}

}  // namespace platform
