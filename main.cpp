// A short headless performance of the playfield: a few launches toward two
// aiming fingers, recorded as a PNG of the last frame and a WAV of the sound.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/backend/headless/EglContext.h"
#include "platform/backend/headless/HeadlessAudio.h"
#include "platform/backend/headless/Offscreen.h"
#include "platform/backend/headless/Recorder.h"
#include "platform/kit/MoAudio.h"
#include "platform/kit/MoTouch.h"
#include "renderer.h"

namespace {

constexpr int kFrames = 300;
constexpr unsigned long kAudioFramesPerVideoFrame = 400;  // 24000 Hz / 60 Hz

// Landscape screen point (origin top left) to the portrait window location.
CGPoint window(float x, float y) {
    return {320.0f - y, x};
}

void send(UITouch& t, UITouchPhase phase, float x, float y) {
    t.setPhase(phase);
    t.setLocation(window(x, y));
    NSSet set{&t};
    MoTouch::handleTouches(nullptr, &set);
}

}  // namespace

int main() {
    const std::filesystem::path out = "carombox-out";
    std::filesystem::create_directories(out);

    auto context = platform::EglContext::create();
    if (!context || !context->makeCurrent()) {
        std::fprintf(stderr, "carombox: no OpenGL ES 1.1 context\n");
        return 1;
    }
    platform::Offscreen target(320, 480);
    platform::HeadlessAudio audio;
    platform::setAudioOutput(&audio);
    setDims(320, 480);
    init();

    std::string error;
    platform::WavWriter wav;
    if (!wav.open(out / "audio.wav", 24000, error)) {
        std::fprintf(stderr, "carombox: %s\n", error.c_str());
        return 1;
    }

    UITouch left, right, builder;
    std::vector<float> sound(2 * kAudioFramesPerVideoFrame);
    for (int frame = 1; frame <= kFrames; ++frame) {
        if (frame == 10) {
            send(left, UITouchPhaseBegan, 300, 100);
            send(right, UITouchPhaseBegan, 420, 260);
        }
        if (frame % 40 == 20 && frame < 260) {
            send(builder, UITouchPhaseBegan, 40.0f + frame % 80, 60.0f + frame % 200);
        }
        if (frame % 40 == 30 && frame < 260) {
            send(builder, UITouchPhaseEnded, 40.0f + frame % 80, 60.0f + frame % 200);
        }
        if (frame > 200 && frame < 260) {
            send(right, UITouchPhaseMoved, 420.0f - (frame - 200), 260);
        }
        target.bind();
        render();
        audio.pull(sound.data(), kAudioFramesPerVideoFrame);
        wav.write(sound.data(), kAudioFramesPerVideoFrame);
    }

    // The portrait drawable, turned to the landscape screen the user sees.
    std::vector<uint8_t> portrait, landscape(480 * 320 * 4);
    target.read(portrait);
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 480; ++x) {
            const uint8_t* src = &portrait[((479 - x) * 320 + (319 - y)) * 4];
            uint8_t* dst = &landscape[(y * 480 + x) * 4];
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 255;
        }
    }
    const auto png = out / "frame-000300.png";
    if (!platform::writePng(png, 480, 320, landscape, error)) {
        std::fprintf(stderr, "carombox: %s: %s\n", png.c_str(), error.c_str());
        return 1;
    }
    cleanup();
    wav.close();
    std::printf("carombox: wrote %s and %s\n", std::filesystem::absolute(png).c_str(),
                std::filesystem::absolute(out / "audio.wav").c_str());
    return 0;
}
