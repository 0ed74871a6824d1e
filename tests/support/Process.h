// Running the real program from a test: arguments, stdout and stderr to
// files in a folder, an optional cap on the size of every file it writes,
// and its exit status.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct Outcome {
    int status = -1;  //!< exit status, or 128 + the signal that ended it
    std::string out, err;
};

//! What a shell command prints on stdout.
std::string capture(const std::string& command);

//! Starts `args` (the program first) with stdout and stderr to dir/stdout and
//! dir/stderr. `limitFileSize` (bytes, 0 for none) caps every file it writes,
//! as a full disk would; `env` (NAME=value) replaces or adds those variables.
pid_t start(std::vector<std::string> args, const std::filesystem::path& dir,
            rlim_t limitFileSize = 0, const std::vector<std::string>& env = {});

//! Waits for a started program and reads what it printed into dir. One still
//! running after `seconds` is killed (status 128 + SIGKILL) and fails the test.
Outcome wait(pid_t pid, const std::filesystem::path& dir, double seconds = 120);

//! start() then wait().
Outcome run(std::vector<std::string> args, const std::filesystem::path& dir,
            rlim_t limitFileSize = 0, const std::vector<std::string>& env = {});

//! Waits until `file` holds at least `bytes`, for at most two minutes.
bool waitForSize(const std::filesystem::path& file, std::uintmax_t bytes);

}  // namespace testing_support
