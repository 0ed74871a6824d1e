// Where the window keeps what it writes for the user: folders named by the
// XDG variables or under the home folder, and names stamped with the time.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

//! `$variable`/`below` when the variable holds an absolute path, else
//! `$HOME`/`underHome`/`below` (`below` may be empty).
std::filesystem::path userFolder(const char* variable, const char* underHome, const char* below);

//! Makes `folder` and the folders above it if missing; false, with `error`
//! saying why, when it cannot be made or is not a folder one can write in.
bool makeUserFolder(const std::filesystem::path& folder, std::string& error);

//! `folder`/`prefix`-YYYYMMDD-HHMMSS`extension` in local time, with -2, -3, ...
//! before the extension while a file of that name is there.
std::filesystem::path stampedName(const std::filesystem::path& folder, const std::string& prefix,
                                  const std::string& extension);

}  // namespace platform
