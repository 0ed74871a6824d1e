#include "platform/backend/sdl/SessionLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/backend/common/CommandLine.h"
#include "platform/backend/common/TouchScript.h"
#include "platform/backend/sdl/UserFiles.h"
#include "platform/ui/NSLog.h"

namespace platform {

SessionLog::~SessionLog() {
    flush();
    if (file_) {
        std::fclose(file_);
    }
}

namespace {

namespace fs = std::filesystem;

// A file the window wrote as a session: session-*.script, a regular file.
bool isSession(const fs::directory_entry& entry) {
    std::error_code ec;
    const std::string name = entry.path().filename().string();
    return entry.is_regular_file(ec) && !entry.is_symlink(ec) && name.starts_with("session-") &&
           name.ends_with(".script");
}

}  // namespace

void SessionLog::prune(const fs::path& folder) {
    struct Old {
        fs::path path;
        fs::file_time_type time;
        std::uintmax_t size;
    };
    std::vector<Old> sessions;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (isSession(entry)) {
            std::error_code e1, e2;
            const auto time = entry.last_write_time(e1);
            const auto size = entry.file_size(e2);
            if (!e1 && !e2) {
                sessions.push_back({entry.path(), time, size});
            }
        }
    }
    // Newest first; of two written in one second, the later name first.
    std::sort(sessions.begin(), sessions.end(), [](const Old& a, const Old& b) {
        return a.time != b.time ? a.time > b.time : a.path > b.path;
    });
    // The session about to start is one of the files kept.
    std::uintmax_t bytes = 0;
    int kept = 1;
    int removed = 0;
    for (const Old& old : sessions) {
        bytes += old.size;
        if (kept < kMostSessions && bytes <= kMostSessionBytes) {
            ++kept;
        } else if (fs::remove(old.path, ec)) {
            ++removed;
        }
    }
    if (removed > 0) {
        NSLog("Removed the %d oldest sessions from %s, which keeps the newest %d or %d MB", removed,
              folder.c_str(), kMostSessions, int(kMostSessionBytes / 1'000'000));
    }
}

bool SessionLog::open(const std::filesystem::path& folder, unsigned seed) {
    std::string error;
    if (!makeUserFolder(folder, error)) {
        NSLog("No session record: cannot make the folder %s: %s", folder.c_str(), error.c_str());
        return false;
    }
    prune(folder);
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
                 "# Play it again: carombox --headless --script FILE [--video FILE.mp4]\n",
                 when);
    write(seedLine(line_, seed));
    return true;
}

void SessionLog::checkWritten() {
    if (failed_ || !std::ferror(file_)) {
        return;
    }
    // Told once; the toy plays on without a record.
    failed_ = true;
    NSLog("The session record stops: cannot write %s: %s", path_.c_str(), std::strerror(errno));
}

bool SessionLog::writable() {
    if (!file_ || full_ || failed_) {
        return false;
    }
    if (frame_ > uint64_t(kMaxPlayerFrames)) {
        // A script holds no later frame; what came before stays playable.
        std::fprintf(file_, "# the session went on past the last frame a script can hold\n");
        checkWritten();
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
        write(activityLine(line_, int(frame_), active));
    }
}

void SessionLog::write(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), file_);
    checkWritten();
}

void SessionLog::touch(UITouchPhase phase, const char* prefix, int64_t id, CGPoint at) {
    // Points keep every bit of their float, in the shortest text that reads
    // back to it; a script takes only the screen.
    const float x = std::clamp(float(at.x), 0.0f, kScreenWidth);
    const float y = std::clamp(float(at.y), 0.0f, kScreenHeight);
    char finger[32];
    std::snprintf(finger, sizeof finger, "%s%lld", prefix, (long long)id);
    write(touchLine(line_, int(frame_), phase, finger, x, y));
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
    for (int i = 0; i < pendingCount_; ++i) {
        touch(pendingPhase_, "f", pending_[i].id, pending_[i].at);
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
    touch(UITouchPhaseBegan, "key", taps_, middle);
    touch(UITouchPhaseEnded, "key", taps_, middle);
}

}  // namespace platform
