#include "platform/backend/sdl/SessionLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/backend/common/CommandLine.h"
#include "platform/backend/common/ScriptWords.h"
#include "platform/backend/sdl/UserFiles.h"
#include "platform/ui/NSLog.h"

namespace platform {

SessionLog::~SessionLog() {
    flush();
    if (file_) {
        std::fclose(file_);
    }
}

bool SessionLog::open(const std::filesystem::path& folder, unsigned seed) {
    std::string error;
    if (!makeUserFolder(folder, error)) {
        NSLog("No session record: cannot make the folder %s: %s", folder.c_str(), error.c_str());
        return false;
    }
    path_ = stampedName(folder, "session", ".script");
    file_ = std::fopen(path_.c_str(), "wx");
    if (!file_) {
        NSLog("No session record: cannot create %s: %s", path_.c_str(), std::strerror(errno));
        return false;
    }
    // Each line reaches the file as it is written.
    std::setvbuf(file_, buffer_, _IOLBF, sizeof buffer_);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(file_,
                 "# A Carombox session played in the window on %s.\n"
                 "# Play it again: carombox --headless --script FILE [--video FILE.mp4]\n"
                 "# seed %u\n",
                 when, seed);
    return true;
}

bool SessionLog::writable() {
    if (!file_ || full_) {
        return false;
    }
    if (frame_ > uint64_t(kMaxPlayerFrames)) {
        // A script holds no later frame; what came before stays playable.
        std::fprintf(file_, "# the session went on past the last frame a script can hold\n");
        full_ = true;
        return false;
    }
    return true;
}

void SessionLog::setFrame(uint64_t frame) {
    if (frame != frame_) {
        flush();
        frame_ = frame;
    }
}

void SessionLog::activity(bool active) {
    flush();
    if (writable()) {
        std::fprintf(file_, "%llu %s\n", (unsigned long long)frame_,
                     active ? "activate" : "resign");
    }
}

void SessionLog::touch(const char* word, const char* prefix, int64_t id, CGPoint at) {
    // Points keep every bit of their float; a script takes only the screen.
    const float x = std::clamp(float(at.x), 0.0f, kScreenWidth);
    const float y = std::clamp(float(at.y), 0.0f, kScreenHeight);
    std::fprintf(file_, "%llu %s %s%lld %.9g %.9g\n", (unsigned long long)frame_, word, prefix,
                 (long long)id, double(x), double(y));
}

void SessionLog::touchesTaken(UITouchPhase phase, std::span<const UIWindow::Finger> fingers) {
    if (!writable()) {
        return;
    }
    if (pendingCount_ > 0 && phase != pendingPhase_) {
        flush();
    }
    pendingPhase_ = phase;
    for (const UIWindow::Finger& f : fingers) {
        int i = 0;
        while (i < pendingCount_ && pending_[i].id != f.id) {
            ++i;
        }
        if (i == kMostPending) {
            flush();
            i = 0;
        }
        pending_[i] = {f.id, f.screen};
        pendingCount_ = std::max(pendingCount_, i + 1);
    }
}

void SessionLog::flush() {
    if (pendingCount_ == 0 || !writable()) {
        pendingCount_ = 0;
        return;
    }
    const char* word = phaseWord(pendingPhase_);
    for (int i = 0; i < pendingCount_; ++i) {
        touch(word, "f", pending_[i].id, pending_[i].at);
    }
    pendingCount_ = 0;
}

void SessionLog::buttonPressed(UIView& button) {
    flush();
    if (!writable()) {
        return;
    }
    const CGRect r = button.screenFrame();
    const CGPoint middle{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    ++taps_;
    touch("down", "key", taps_, middle);
    touch("up", "key", taps_, middle);
}

}  // namespace platform
