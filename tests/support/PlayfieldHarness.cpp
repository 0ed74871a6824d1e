/*
 * Keeps one GL context, one offscreen target and one headless audio output for the whole test
 * binary, and puts the playfield's globals back to a known state between tests. A global
 * environment builds them and calls init() before the first test, then takes them down after the
 * last. In between, a test changes the shared projectiles and touches directly or through
 * deliver(), draws with renderFrame(), and reads colours with pixelAt(), which sees whatever was
 * drawn last.
 */
#include "tests/support/PlayfieldHarness.h"

#include <stk/Plucked.h>
#include <stk/Shakers.h>

#include <cstdlib>
#include <memory>

#include "platform/backend/headless/EglContext.h"
#include "platform/kit/MoTouch.h"
#include "platform/ui/NSLog.h"
#include "platform/ui/UIWindow.h"

namespace testing_support {
namespace {

struct World {
    // Members are destroyed in reverse order, so the context must stay declared before the target
    // that was made in it.
    std::unique_ptr<platform::EglContext> context;
    std::unique_ptr<platform::Offscreen> target;
    platform::HeadlessAudio audio;
};

World& world() {
    static World w;
    return w;
}

class PlayfieldEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        World& w = world();
        w.context = platform::EglContext::create();
        ASSERT_TRUE(w.context && w.context->makeCurrent());
        // The drawable is portrait, so the field's height is its width; setDims() below gets the
        // same order.
        w.target = std::make_unique<platform::Offscreen>(int(kScreenHeight), int(kScreenWidth));
        platform::setAudioOutput(&w.audio);
        setDims(int(kScreenHeight), int(kScreenWidth));
        init();
    }
    void TearDown() override {
        // The playfield is cleaned up while its context still exists, and the target goes before
        // the context for the same reason.
        cleanup();
        platform::setAudioOutput(nullptr);
        world().target.reset();
        world().context.reset();
    }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new PlayfieldEnvironment);

}  // namespace

platform::Offscreen& target() {
    return *world().target;
}
platform::HeadlessAudio& audio() {
    return world().audio;
}

void resetPlayfield(unsigned seed) {
    // Drains whatever plucks and strikes earlier tests left pending.
    float scratch[2];
    audio().pull(scratch, 1);

    for (Projectile* p : g_bouncers) {
        p->active = false;
        p->collisionCount = 0;
        p->velocity = {};
        p->spin = 0.0f;
        p->orientation = {};
    }
    for (TouchEntity* t : g_touches) {
        t->active = false;
        t->touch = nullptr;
        t->position = {};
        t->orientation = {};
    }
    g_numActiveTouches = 0;
    setBuildingScale(0.5f);
    setCollisionNum(30.0f);
    g_fc = 440.0f;

    delete pluckah;
    delete drummah;
    pluckah = new stk::Plucked(200.0);
    drummah = new stk::Shakers();
    // Seeding comes after the voices are made, so nothing their constructors do to the generator
    // can shift the numbers a test gets.
    srand(seed);
}

// Spin, orientation and collision count are not touched here: they keep what resetPlayfield() or
// an earlier flight left.
Projectile* launch(int i, Vector3D position, Vector3D velocity, float size, int textureIndex) {
    Projectile* p = g_bouncers[i];
    p->active = true;
    p->position = position;
    p->velocity = velocity;
    p->size = size;
    p->textureIndex = textureIndex;
    return p;
}

void useSolidTextures() {
    for (int i = 0; i < kNumTextures; ++i) {
        const uint32_t c = kSolid[i];
        std::vector<uint8_t> pixels(16 * 16 * 4);
        for (std::size_t k = 0; k < pixels.size(); k += 4) {
            // Storing into a byte keeps the low eight bits: 0x00ff00ff in slot 1 becomes 0, 255,
            // 0, 255.
            pixels[k] = c >> 24;
            pixels[k + 1] = c >> 16;
            pixels[k + 2] = c >> 8;
            pixels[k + 3] = c;
        }
        glBindTexture(GL_TEXTURE_2D, g_texture[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
    }
}

void renderFrame() {
    target().bind();
    render();
}

uint32_t pixelAt(float fieldX, float fieldY) {
    // Field (x, y) is drawn at (y, 480 - x) of the portrait drawable.
    return target().pixel(static_cast<int>(fieldY), static_cast<int>(kScreenWidth - fieldX));
}

void deliver(UITouchPhase phase, std::initializer_list<Finger*> fingers) {
    NSSet set;
    for (Finger* f : fingers) {
        f->touch.setPhase(phase);
        set.addObject(&f->touch);
    }
    MoTouch::handleTouches(nullptr, &set);
}

void threeFingers(bool lift) {
    // Static, because without `lift` the touches are still down when this returns and their
    // addresses must stay good.
    static Finger a, b, c;
    a.at(100, 100);
    b.at(300, 100);
    c.at(200, 250);
    for (Finger* f : {&a, &b, &c}) {
        deliver(UITouchPhaseBegan, {f});
    }
    if (lift) {
        deliver(UITouchPhaseEnded, {&c});
    }
}

LogCapture::LogCapture() {
    platform::setLogSink(
        [this](std::string_view line) { lines_.emplace_back(platform::logMessage(line)); });
}

LogCapture::~LogCapture() {
    // The sink holds a pointer to this object, so it has to go before lines_ does.
    platform::setLogSink(nullptr);
}

}  // namespace testing_support

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
