// The window's session as a touch script the headless player reads
// (SessionScript), written to a file line by line as it happens, so a crash
// keeps it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/backend/common/SessionScript.h"

namespace platform {

class SessionLog final : public SessionScript {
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

  private:
    static void prune(const std::filesystem::path& folder);
    bool put(std::string_view line) override;

    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    bool failed_ = false;
    char buffer_[4096];  // stdio's buffer, so that writing allocates nothing
};

}  // namespace platform
