/*
 * Keeps one played session as a script file that grows line by line. open() readies the folder,
 * clears out old sessions, creates a file under a fresh stamped name and writes two comment lines;
 * lines handed to put() follow them. Both work on file_ and failed_: without a file, or after a
 * failed write, put() refuses the line and the program goes on.
 */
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

// flush() has to run here, while file_ is open and put() is still this class's; in the base's
// destructor the override would be gone. Closing also ends stdio's use of buffer_ before that
// member goes.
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
    // is_regular_file() follows links, so the link test is needed as well. A file whose type
    // cannot be read counts as no session.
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
        // Removed files count too, so what stays is an unbroken run of the newest: with 150, 60
        // and 1 MB the second passes the limit and the third goes with it. By number, at most 199
        // old files stay.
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
    // The x refuses a file that already exists, so one made since stampedName() looked is not
    // overwritten.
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
    // The parameter hides the base's method of the same name, hence the qualified call.
    SessionScript::seed(seed);
    return true;
}

// A write that fails is told once; the toy plays on without a record.
bool SessionLog::put(std::string_view line) {
    if (!file_ || failed_) {
        return false;
    }
    std::fwrite(line.data(), 1, line.size(), file_);
    // Setting failed_ makes this the last line tried, so the log is told once.
    if (std::ferror(file_)) {
        failed_ = true;
        NSLog("The session record stops: cannot write %s: %s", path_.c_str(), std::strerror(errno));
    }
    return !failed_;
}

}  // namespace platform
