// The browser's launcher: always the page's backend, seeded by the link it
// plays, or afresh each load.
#include <cstdio>

#include "platform/backend/web/WebApp.h"
#include "platform/kit/MoTouch.h"
#include "platform/ui/AppBackend.h"
#include "platform/ui/InterfaceFile.h"

namespace platform {
namespace {

Launch launchWeb(int, char**) {
    try {
        validateInterfaceFiles();
    } catch (const InterfaceError& e) {
        std::fprintf(stderr, "carombox: %s\n", e.what());
        return {nullptr, 1};
    }
    try {
        auto app = std::make_unique<WebApp>();
        MoTouch::seedRandomAtNextRegistration(app->seed());
        return {std::move(app), 0};
    } catch (const std::exception& e) {
        std::fprintf(stderr, "carombox: %s\n", e.what());
        return {nullptr, 1};
    }
}

// Linked as an object (cmake/web.cmake), so registered before main runs.
const bool g_registered = (setLauncher(launchWeb), true);

}  // namespace
}  // namespace platform
