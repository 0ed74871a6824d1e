/*
 * Finds the resources folder by trying candidates in a fixed order, and builds file paths inside
 * it. The search runs again on each call, so a changed override or environment takes effect at
 * once. An override or environment value is returned without checking that it exists.
 */
#include "platform/ui/NSBundle.h"

#include <cstdlib>
#include <system_error>

namespace platform {
namespace {

std::filesystem::path g_override;

std::filesystem::path besideExecutable() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path() / "Resources";
}

}  // namespace

std::filesystem::path resourceDir() {
    if (!g_override.empty()) {
        return g_override;
    }
    // An empty variable counts as unset.
    if (const char* env = std::getenv("CAROMBOX_RESOURCES"); env && *env) {
        return env;
    }
    std::error_code ec;
    if (auto dir = besideExecutable(); !dir.empty() && std::filesystem::is_directory(dir, ec)) {
        return dir;
    }
    // Installed: bin/carombox and share/carombox/Resources.
    if (auto dir = besideExecutable(); !dir.empty()) {
        // From /usr/bin/Resources, two steps up give /usr, hence /usr/share/carombox/Resources.
        auto installed = dir.parent_path().parent_path() / "share/carombox/Resources";
        if (std::filesystem::is_directory(installed, ec)) {
            return installed;
        }
    }
    return CAROMBOX_SOURCE_RESOURCES;
}

void setResourceDir(const std::filesystem::path& dir) {
    g_override = dir;
}

std::filesystem::path resourcePath(const std::string& name, const std::string& type) {
    return resourceDir() / (name + "." + type);
}

}  // namespace platform
