// The user's own folders, stood in for by scratch ones: what the program
// writes for its user (sessions, videos) and the libraries under it cache
// lands there, never in the folders of whoever runs the tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

//! Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_VIDEOS_DIR at
//! root/home, root/data, root/config and root/videos in this process, and so
//! in every program it starts, until this goes; then their earlier values
//! come back. root/home is made; the program makes the others as it needs
//! them. XDG_CACHE_HOME is the build's folder for the tests' cache (Mesa's
//! compiled shaders, shared by all the tests) where the build names one, else
//! root/cache. XDG_RUNTIME_DIR is kept: it holds the sound server's socket,
//! none of the user's files.
//!
//! Every test binary that links UserFolders.cpp runs all its tests under one
//! such root of its own in the temporary folder, removed at its end; a test
//! that looks at what the program wrote makes one in its own scratch folder.
class UserFolders {
  public:
    explicit UserFolders(const std::filesystem::path& root);
    ~UserFolders();
    UserFolders(const UserFolders&) = delete;
    UserFolders& operator=(const UserFolders&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace testing_support
