// The application's resources folder: images and interface files.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

//! The folder that holds the resources: $CAROMBOX_RESOURCES if set, else
//! "Resources" beside the executable, else the installed
//! ../share/carombox/Resources, else the source tree's Resources.
std::filesystem::path resourceDir();

//! Overrides the folder (tests point it at their own fixtures); empty restores.
void setResourceDir(const std::filesystem::path& dir);

//! The path of resource "name.type".
std::filesystem::path resourcePath(const std::string& name, const std::string& type);

}  // namespace platform
