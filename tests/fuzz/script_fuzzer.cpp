// libFuzzer target: the touch-script reader and writer. Any input is either a
// script or a ScriptError; a script, written and read again, gives the same
// seed and events. Anything else (a crash, another exception, a sanitizer
// report, an abort on a round trip that differs) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/backend/common/TouchScript.h"

namespace {

// The same events, touch by touch; the script lines they came from may
// differ, as the written script holds no comments or blank lines.
bool sameEvents(const platform::Script& a, const platform::Script& b) {
    if (a.seed != b.seed || a.lastFrame != b.lastFrame || a.events.size() != b.events.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.events.size(); ++i) {
        const platform::ScriptEvent& e = a.events[i];
        const platform::ScriptEvent& f = b.events[i];
        if (e.frame != f.frame || e.kind != f.kind || e.phase != f.phase ||
            e.touches.size() != f.touches.size()) {
            return false;
        }
        for (std::size_t j = 0; j < e.touches.size(); ++j) {
            const platform::ScriptTouch& t = e.touches[j];
            const platform::ScriptTouch& u = f.touches[j];
            if (t.finger != u.finger || t.x != u.x || t.y != u.y) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    platform::Script script;
    try {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        script = platform::parseScript(in, "fuzz.script");
    } catch (const platform::ScriptError&) {
        return 0;
    }
    const std::string text = platform::scriptText(script);
    std::istringstream again(text);
    if (!sameEvents(script, platform::parseScript(again, "written.script"))) {
        std::fprintf(stderr, "The script written reads back to other events:\n%s", text.c_str());
        std::abort();
    }
    return 0;
}
