#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "platform/backend/Backend.h"
#include "platform/backend/Instrument.h"
#include "platform/backend/MidiOut.h"
#include "platform/backend/OscOut.h"
#include "platform/backend/common/CommandLine.h"
#include "platform/backend/common/InputText.h"
#include "platform/backend/common/ScriptLink.h"
#include "platform/backend/common/TouchScript.h"
#include "platform/backend/headless/HeadlessApp.h"
#include "platform/backend/sdl/SdlApp.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/NSBundle.h"
#include "platform/ui/NSLog.h"

namespace platform {
namespace {

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        if (const char* v = std::getenv(name); v && *v) {
            return true;
        }
    }
    return false;
}

// Options that only the player has choose the player: the option itself or
// with its value after '=' (--midi, but not --midi-out).
bool asksForPlayer(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"--script", "--frames", "--out", "--snapshots", "--video",
                                   "--midi", "--scale", "--from", "--to"}) {
            const std::size_t n = std::strlen(option);
            if (std::strncmp(argv[i], option, n) == 0 &&
                (argv[i][n] == '\0' || argv[i][n] == '=')) {
                return true;
            }
        }
    }
    return false;
}

// The OSC and MIDI senders live as long as the program: they send until the
// toy has played its last frame, and what is still queued as the program
// ends.
std::unique_ptr<OscOut> oscOut;
std::unique_ptr<MidiOut> midiOut;

// --link: the address that plays the script in the page, with the seed
// that makes it the same show; a script with no seed has none to give.
Launch printLink(const char* program, const CommandLine& options) {
    try {
        Script script =
            loadScript(options.script ? *options.script : resourcePath("demo", "script"));
        if (options.seed) {
            script.seed = options.seed;
        }
        if (!script.seed) {
            std::fprintf(stderr,
                         "%s: --link: the script has no '# seed N' line; give --seed N, so "
                         "that the link plays the same show\n",
                         program);
            return {nullptr, 2};
        }
        std::printf("%s\n", linkFor(*options.link, script).c_str());
        return {nullptr, std::fflush(stdout) == 0 ? 0 : 1};
    } catch (const ScriptError& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return {nullptr, 2};
    }
}

}  // namespace

Launch launchBackend(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "carombox";
    CommandLine options;
    try {
        options = parseCommandLine(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, e.what(), program);
        return {nullptr, 2};
    }
    if (options.help) {
        std::fputs(commandLineHelp(program).c_str(), stdout);
        std::fputs(SdlApp::keysHelp(), stdout);
        return {nullptr, 0};
    }
    if (options.link) {
        return printLink(program, options);
    }
    // A broken interface file stops the program before a window opens.
    try {
        validateInterfaceFiles();
    } catch (const InterfaceError& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return {nullptr, 1};
    }
    const bool window = !options.headless && !asksForPlayer(argc, argv);
    if (options.kiosk && !window) {
        std::fprintf(stderr,
                     "%s: --kiosk shows the window; the player's options play without one\n"
                     "Try '%s --help'.\n",
                     program, program);
        return {nullptr, 2};
    }
    // The window reads the instrument's settings file too; the player plays
    // only what its command line says, the same on every machine.
    try {
        if (window && (hasDisplay() || options.kiosk)) {
            readWindowSettings(options);
        }
        setUpPitchSnap(options);
        if (options.oscOut) {
            oscOut = std::make_unique<OscOut>(*options.oscOut);
            oscOut->listen();
        }
        if (options.midiOut) {
            midiOut = MidiOut::open(*options.midiOut);
            if (midiOut) {
                midiOut->listen();
            }
        }
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, e.what(), program);
        return {nullptr, 2};
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return {nullptr, 1};
    }
    if (window && (hasDisplay() || options.kiosk)) {
        // A display that is set but cannot be had is an error, not a
        // reason to play somewhere the user cannot see.
        try {
            // Seeded always, so that the session written down plays again.
            const unsigned seed = options.seed.value_or(std::random_device{}());
            return {std::make_unique<SdlApp>(SdlApp::Options{.mute = options.mute,
                                                             .buffer = options.buffer.value_or(0),
                                                             .session = !options.noSession,
                                                             .seed = seed,
                                                             .kiosk = options.kiosk}),
                    0};
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n(--headless plays without a window)\n", program,
                         e.what());
            return {nullptr, 1};
        }
    }
    // Played without a window the user did not ask to be without: one line
    // says so, whatever else the options ask.
    if (!options.headless && !hasDisplay()) {
        const std::string what = options.script
                                     ? "the script " + quoteInput(options.script->string())
                                     : std::string("the demo");
        std::fprintf(stderr,
                     "%s: no display (DISPLAY and WAYLAND_DISPLAY are unset): playing %s "
                     "headless, its pictures and sound go to %s\n",
                     program, what.c_str(), quoteInput(options.out.string()).c_str());
    }
    try {
        auto player = std::make_unique<HeadlessApp>(std::move(options));
        if (midiOut) {
            // A synthesizer plays what it hears when it hears it.
            player->keepRealTime();
        }
        return {std::move(player), 0};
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

// The program links this file as an object (see CMakeLists.txt), so the
// backends are registered with the application before main runs.
const bool g_registered = (backend::registerLauncher(launchBackend), true);

}  // namespace platform
