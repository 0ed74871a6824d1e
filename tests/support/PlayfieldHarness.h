// The playfield started once per test binary, as the application does, in a
// real headless GL context with real voices and a headless audio output;
// every test starts from a quiet field.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/backend/headless/HeadlessAudio.h"
#include "platform/backend/media/Offscreen.h"
#include "platform/kit/ToyEvents.h"
#include "platform/ui/UITouch.h"
#include "renderer.h"

namespace testing_support {

//! The running playfield's surroundings.
platform::Offscreen& target();
platform::HeadlessAudio& audio();

//! Frees every projectile and marker and restores the settings, the pitch and
//! fresh silent voices (seeded with `seed`), with nothing pending.
void resetPlayfield(unsigned seed = 1);

//! Puts projectile `i` in flight.
Projectile* launch(int i, Vector3D position, Vector3D velocity, float size = 30.0f,
                   int textureIndex = 0);

//! Replaces the five textures with solid colours, so drawings can be told
//! apart pixel by pixel (slot 4, the flames, is opaque yellow).
void useSolidTextures();
inline constexpr uint32_t kSolid[kNumTextures] = {0xff0000ff, 0x00ff00ff, 0xff00ffff, 0x0000ffff,
                                                  0xffff00ff};

//! One frame into the offscreen target.
void renderFrame();
//! The drawn pixel under a field point, RGBA.
uint32_t pixelAt(float fieldX, float fieldY);

//! A finger, with its portrait window location taken from a field point.
struct Finger {
    UITouch touch;
    void at(float fieldX, float fieldY) { touch.setLocation({fieldY, fieldX}); }
};
//! Delivers one event through the kit, as the view layer does.
void deliver(UITouchPhase phase, std::initializer_list<Finger*> fingers);

//! Three fingers down one after the other, aiming fingers at field
//! (100, 100) and (300, 100) and the building finger at (200, 250);
//! with `lift`, the building finger lifts and launches.
void threeFingers(bool lift);

//! Log lines (messages only) written while it lives.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;
};

//! What the toy tells its listeners while it lives.
class ToldEvents : public platform::ToyEventListener {
  public:
    ToldEvents() { platform::toyEvents::listen(this); }
    ~ToldEvents() { platform::toyEvents::stopListening(this); }
    ToldEvents(const ToldEvents&) = delete;
    ToldEvents& operator=(const ToldEvents&) = delete;
    void toyEvent(const platform::ToyEvent& e) override { events.push_back(e); }
    std::vector<platform::ToyEvent> events;
};

class PlayfieldTest : public ::testing::Test {
  protected:
    void SetUp() override { resetPlayfield(); }
};

}  // namespace testing_support
