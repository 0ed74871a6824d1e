// libFuzzer target: the headless player's touch-script parser. Any input is
// either a script or a ScriptError; anything else (a crash, another
// exception, a sanitizer report) is a finding.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/backend/headless/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        platform::parseScript(in, "fuzz.script");
    } catch (const platform::ScriptError&) {
    }
    return 0;
}
