// Prints the random performance of a seed, as the chaos tests play it:
//   chaos_script SEED [FRAMES] > chaos.script
//   carombox --headless --script chaos.script --seed SEED
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/ChaosScript.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: chaos_script SEED [FRAMES]\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long seed = std::strtoul(argv[1], &end, 10);
    long frames = 1500;
    bool ok = *argv[1] != '\0' && *end == '\0' && seed <= 0xffffffffUL;
    if (ok && argc == 3) {
        frames = std::strtol(argv[2], &end, 10);
        ok = *argv[2] != '\0' && *end == '\0' && frames >= 1 && frames <= 1000000;
    }
    if (!ok) {
        std::fprintf(stderr,
                     "chaos_script: SEED is a whole number below 2^32, FRAMES 1 to 1000000\n");
        return 2;
    }
    const chaos::Script script = chaos::generate(uint32_t(seed), int(frames));
    std::fputs(script.text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
