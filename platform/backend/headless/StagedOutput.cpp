#include "platform/backend/headless/StagedOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace fs = std::filesystem;

StagedOutput::StagedOutput(fs::path target)
    : target_(std::move(target)), finalPath_(target_), writePath_(target_) {}

StagedOutput::~StagedOutput() {
    if (made_ && !placed_) {
        ::unlink(writePath_.c_str());
    }
}

bool StagedOutput::prepare() {
    std::error_code ec;
    const fs::file_status status = fs::status(target_, ec);
    if (fs::is_directory(status)) {
        error_ = std::strerror(EISDIR);
        return false;
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        return true;
    }
    if (fs::is_symlink(fs::symlink_status(target_, ec)) && fs::exists(status)) {
        finalPath_ = fs::canonical(target_, ec);
        if (ec) {
            error_ = ec.message();
            return false;
        }
    }
    // A hidden name of this process's in the same folder, so that the rename
    // stays within one file system; O_EXCL never takes over a file that is
    // there, and the mode is the one a plain create would give.
    const fs::path folder = finalPath_.has_parent_path() ? finalPath_.parent_path() : ".";
    for (int attempt = 0;; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".part-%ld-%d", long(::getpid()), attempt);
        const fs::path temporary = folder / ("." + finalPath_.filename().string() + suffix);
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            ::close(fd);
            writePath_ = temporary;
            made_ = true;
            return true;
        }
        if (errno != EEXIST || attempt >= 100) {
            error_ = std::strerror(errno);
            return false;
        }
    }
}

bool StagedOutput::place() {
    if (!made_ || placed_) {
        return true;
    }
    if (std::rename(writePath_.c_str(), finalPath_.c_str()) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    placed_ = true;
    return true;
}

}  // namespace platform
