#include <cstdio>

#include "platform/backend/headless/HeadlessApp.h"
#include "platform/backend/headless/PlayerOptions.h"
#include "platform/ui/AppBackend.h"

namespace platform {

Launch launchBackend(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "carombox";
    PlayerOptions options;
    try {
        options = parsePlayerOptions(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, e.what(), program);
        return {nullptr, 2};
    }
    if (options.help) {
        std::fputs(playerHelp(program).c_str(), stdout);
        return {nullptr, 0};
    }
    try {
        return {std::make_unique<HeadlessApp>(std::move(options)), 0};
    } catch (const ScriptError& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return {nullptr, 2};
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, e.what(), program);
        return {nullptr, 2};
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return {nullptr, 1};
    }
}

}  // namespace platform
