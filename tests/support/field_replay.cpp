// field_replay SCRIPT FRAMES OUT SCALE: plays a touch script in the headless
// player for FRAMES frames, as `carombox --headless` does, writes the last
// frame's picture into OUT at SCALE, and prints the field's objects after the
// last frame (FieldText.h).
#include <cstdio>
#include <exception>
#include <string>

#include "platform/backend/headless/HeadlessApp.h"
#include "platform/ui/UIApplication.h"
#include "tests/support/FieldText.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: field_replay SCRIPT FRAMES OUT SCALE\n");
        return 2;
    }
    try {
        platform::CommandLine options;
        options.headless = true;
        options.script = argv[1];
        options.frames = std::stoi(argv[2]);
        options.out = argv[3];
        options.scale = std::stoi(argv[4]);
        platform::HeadlessApp backend(options);
        int status = 0;
        std::string field;
        {
            platform::ApplicationSession session(&backend);
            session.launch();
            status = backend.run(session.application());
            field = testing_support::fieldText();
        }
        std::fputs(field.c_str(), stdout);
        return backend.finish(status);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "field_replay: %s\n", e.what());
        return 1;
    }
}
