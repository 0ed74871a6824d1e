/*
 * Picks, makes and names the places for the user's files: userFolder() only works out a path,
 * makeUserFolder() creates and tests it, and stampedName() finds a free name inside without
 * creating the file.
 */
#include "platform/backend/sdl/UserFiles.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {

namespace fs = std::filesystem;

fs::path userFolder(const char* variable, const char* underHome, const char* below) {
    const auto under = [&](const fs::path& p) { return below && *below ? p / below : p; };
    // A relative or empty value is passed over, as if the variable were unset.
    if (const char* v = std::getenv(variable); v && *v == '/') {
        return under(v);
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* user = getpwuid(getuid());
        home = user && user->pw_dir ? user->pw_dir : "/";
    }
    return under(fs::path(home) / underHome);
}

bool makeUserFolder(const fs::path& folder, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A folder that already exists is no error, though create_directories() then returns false; so
    // ec is tested and not the result.
    if (ec) {
        error = ec.message();
        return false;
    }
    if (!fs::is_directory(folder, ec)) {
        error = "not a folder";
        return false;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

fs::path stampedName(const fs::path& folder, const std::string& prefix,
                     const std::string& extension) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = prefix + "-" + stamp;
    fs::path name = folder / (base + extension);
    std::error_code ec;
    // With the plain name and -2 taken, the result ends in -3. When exists() fails it gives false,
    // which ends the search at that name.
    for (int n = 2; fs::exists(name, ec); ++n) {
        std::string numbered = base;
        numbered += "-" + std::to_string(n);
        numbered += extension;
        name = folder / numbered;
    }
    return name;
}

}  // namespace platform
