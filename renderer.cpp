/*
 * Steps, draws and sounds a field of sprites driven by finger markers. Touch callbacks keep the
 * active markers packed at the front of g_touches; lifting the third one puts a free g_bouncers
 * slot in flight and queues a pluck. Each render() moves and collides the projectiles, then
 * derives the pitch from two resting fingers, then draws. The main thread hands the audio thread
 * an atomic pitch and two atomic request counters. init() must come first, since the arrays and
 * voices are null until it fills them.
 */
#include "renderer.h"

#include <stk/Plucked.h>
#include <stk/Shakers.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <iterator>

#include "platform/kit/MoAudio.h"
#include "platform/kit/MoGfx.h"
#include "platform/kit/PitchSnap.h"
#include "platform/kit/ToyEvents.h"
#include "platform/ui/NSLog.h"

// The audio callback loads the pitch for every sample frame, so an atomic built on a lock could
// make it wait for the main thread.
static_assert(std::atomic<float>::is_always_lock_free, "the pitch must cross threads lock-free");

// The pointers keep their places after init(), so a slot's index serves as the building's id in
// events.
Projectile* g_bouncers[kNumBouncers];
// Slot order has meaning: 0 and 1 are the aiming fingers, 2 launches. removeMarker swaps the
// pointers, so a marker object can change slots.
TouchEntity* g_touches[kNumTouches];
uint32_t g_numActiveTouches = 0;
GLuint g_texture[kNumTextures];
// Scales the drawing and the collision radius alike: at 0.5 a size of 25 collides with radius
// 12.5.
float buildingScale = 0.5f;
int32_t maxCollisions = 30;
// Keeps its last value once the fingers lift. Relaxed access is enough because no other data is
// published through it.
std::atomic<float> g_fc{440.0f};
int32_t g_gfxWdith = 0;
int32_t g_gfxHeight = 0;
stk::Plucked* pluckah = nullptr;
stk::Shakers* drummah = nullptr;

namespace {

// Indexed by textureIndex. The first four are building kinds, matching the rand() % 4 in
// touchBegan; the flames sit outside that range.
const char* const kTextureNames[kNumTextures] = {"Supply256", "Armory256", "Starport256",
                                                 "Command256", "flames256"};
constexpr int kMarkerTexture = 3;
constexpr int kFlamesTexture = 4;

constexpr double kSampleRate = 24000.0;
constexpr unsigned long kFramesPerBuffer = 512;
constexpr double kLowestPitch = 200.0;
// Debian's STK prints a warning from setFrequency for anything under about
// 11 Hz (two aiming fingers on one point give 0) and would do so from the
// audio thread at every frame. The string cannot sound lower than its lowest
// frequency anyway, so the pitch is held inside what the voice takes quietly.
constexpr double kHighestPitch = 20000.0;

// Plucks and strikes cross from the main thread to the audio thread as two
// counters of pending requests. The main thread only adds (wait-free), the
// audio callback takes the whole count at the start of each buffer and plays
// every request in turn, so none is lost or merged, the audio thread never
// waits, and only the audio thread calls into the voices once output runs.
std::atomic<uint32_t> g_pendingPlucks{0};
std::atomic<uint32_t> g_pendingStrikes{0};

// The sprite quad of one class: a square of side 2 * half_width as a
// triangle strip, with its texture coordinates and normals.
struct SpriteArrays {
    GLfloat squareVertices[8];
    bool filled = false;
    const GLfloat texCoords[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    const GLfloat normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};

    // The first call decides the size; later calls return at once, whatever halfWidth they pass.
    void fillOnce(GLfloat halfWidth) {
        if (filled) {
            return;
        }
        const GLfloat v[8] = {-halfWidth, -halfWidth, halfWidth, -halfWidth,
                              -halfWidth, halfWidth,  halfWidth, halfWidth};
        std::copy(v, v + 8, squareVertices);
        filled = true;
    }
};

// One textured, blended sprite layer at the current model-view origin; it
// sets up and tears down all the state it uses.
void drawSpriteLayer(const SpriteArrays& arrays, const Entity& e, float sx, float sy, float sz,
                     GLuint texture) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPushMatrix();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glColor4f(e.color.x, e.color.y, e.color.z, e.alpha);
    glVertexPointer(2, GL_FLOAT, 0, arrays.squareVertices);
    glNormalPointer(GL_FLOAT, 0, arrays.normals);
    glTexCoordPointer(2, GL_FLOAT, 0, arrays.texCoords);
    // GL applies the last call first, so the quad is scaled before it is turned and unequal scales
    // would not skew it.
    glRotatef(e.orientation.x, 0.0f, 0.0f, 1.0f);
    glScalef(sx, sy, sz);
    glBindTexture(GL_TEXTURE_2D, texture);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glPopMatrix();
    // Texturing must be off again before the next frame's aim line, which has no texture
    // coordinates of its own.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

// Field point of a touch: the portrait window's (x, y) is the field's (y, x).
Vector3D fieldPoint(UITouch* touch) {
    const CGPoint p = touch->locationInView(nullptr);
    return {p.y, p.x, 0.0f};
}

// Tells listeners outside the toy what just happened to building p.
void tell(platform::ToyEvent::Kind kind, const Projectile* p, const Projectile* other) {
    // Gives the index in g_bouncers, or -1 for a pointer that is not there.
    const auto slot = [](const Projectile* q) {
        const auto it = std::find(std::begin(g_bouncers), std::end(g_bouncers), q);
        return it == std::end(g_bouncers) ? -1 : int32_t(it - std::begin(g_bouncers));
    };
    platform::ToyEvent e;
    e.kind = kind;
    e.id = slot(p);
    e.other = other ? slot(other) : -1;
    // The event copies the state at the moment of the call, so callers choose what listeners see
    // by telling before or after they change p.
    e.x = p->position.x;
    e.y = p->position.y;
    e.vx = p->velocity.x;
    e.vy = p->velocity.y;
    e.buildingKind = p->textureIndex;
    e.hits = p->collisionCount;
    e.pitch = g_fc.load(std::memory_order_relaxed);
    platform::toyEvents::emit(e);
}

// Sends the first free projectile from the marker towards the midpoint of the two aiming fingers.
// With all slots in flight nothing happens: no pluck and no event.
void launchFrom(TouchEntity* marker) {
    Projectile* p = nullptr;
    for (Projectile* candidate : g_bouncers) {
        if (!candidate->active) {
            p = candidate;
            break;
        }
    }
    if (!p) {
        return;
    }
    // collisionCount is not set here; it is already zero, from the constructor or from the last
    // retirement.
    p->active = true;
    p->position.x = marker->position.x;
    p->position.y = marker->position.y;
    const Vector3D target = (g_touches[0]->position + g_touches[1]->position) * 0.5f;
    // One twentieth of the way per frame: from (200, 250) with the midpoint at (200, 100) the
    // velocity is (0, -7.5).
    p->velocity = (target - p->position) * 0.05f;
    p->textureIndex = marker->textureIndex;
    // Kinds 0 to 3 give sizes 25, 35, 45 and 55. This changes the collision radius, not the drawn
    // size.
    p->size = static_cast<float>(10 * p->textureIndex + 25);
    g_pendingPlucks.fetch_add(1, std::memory_order_relaxed);
    tell(platform::ToyEvent::Kind::Launch, p, nullptr);
}

// Frees slot k and moves the hole behind the remaining active markers, keeping their order:
// removing A from A, B, C leaves B, C, A. Slot k must be active, because the unsigned count is
// lowered without a check.
void removeMarker(int k) {
    g_touches[k]->active = false;
    // UIWindow deletes a touch after its last delivery, and a new one may get the same address, so
    // a free marker must not keep the old pointer.
    g_touches[k]->touch = nullptr;
    for (int u = k + 1; u < kNumTouches; ++u) {
        if (g_touches[u]->active) {
            std::swap(g_touches[k], g_touches[u]);
            k = u;
        }
    }
    --g_numActiveTouches;
}

// Gives the touch the first free marker. As active markers are packed, a touch that already has
// one is found before any free slot; a finger beyond the third gets none.
void touchBegan(UITouch* t, const Vector3D& at) {
    TouchEntity* taken = nullptr;
    for (int i = 0; i < kNumTouches; ++i) {
        if (i == 2) {
            // Picks the building kind that launchFrom reads when the finger in this slot lifts.
            g_touches[2]->textureIndex = rand() % 4;
            NSLog("touch number %d", i);
        }
        if (g_touches[i]->touch == t) {
            return;
        }
        if (!g_touches[i]->active) {
            taken = g_touches[i];
            break;
        }
    }
    if (!taken) {
        return;
    }
    taken->active = true;
    taken->touch = t;
    taken->position.x = at.x;
    taken->position.y = at.y;
    taken->orientation.x = rand2f(0.0f, 180.0f);
    ++g_numActiveTouches;
}

void touchEnded(UITouch* t) {
    for (int k = 0; k < kNumTouches; ++k) {
        if (g_touches[k]->touch == t) {
            // The launch has to precede removeMarker, which clears the marker and may reorder the
            // slots that launchFrom aims by.
            if (k == 2) {
                launchFrom(g_touches[2]);
            }
            removeMarker(k);
            return;
        }
    }
}

// Without an audio output the toy cannot work: log the failed step and end.
[[noreturn]] void audioFailed(const char* step) {
    NSLog("Audio output failed at %s; cannot go on without sound", step);
    std::exit(EXIT_FAILURE);
}

}  // namespace

// init() sets the colours but not alpha, so sprites are opaque because of this default.
Entity::Entity() : alpha(1.0f) {}

Projectile::Projectile() : active(false), collisionCount(0) {}

TouchEntity::TouchEntity() : active(false), touch(nullptr) {}

// Mirrors any overshoot back inside: x = 475 with velocity 10 reaches 485 and becomes 475 with
// velocity -10. Landing exactly on an edge is no bounce, and hitting two edges in one frame still
// returns 1.
int32_t Projectile::updatePosition() {
    position += velocity;
    int bounced = 0;
    if (position.x > kFieldWidth) {
        velocity.x = -velocity.x;
        position.x = kFieldWidth - (position.x - kFieldWidth);
        bounced = 1;
    }
    if (position.x < 0.0f) {
        velocity.x = -velocity.x;
        position.x = -position.x;
        bounced = 1;
    }
    if (position.y > kFieldHeight) {
        velocity.y = -velocity.y;
        position.y = kFieldHeight - (position.y - kFieldHeight);
        bounced = 1;
    }
    if (position.y < 0.0f) {
        velocity.y = -velocity.y;
        position.y = -position.y;
        bounced = 1;
    }
    return bounced;
}

void Projectile::render() {
    static const GLfloat half_width = 30.0f;
    static SpriteArrays arrays;
    if (!active) {
        return;
    }
    arrays.fillOnce(half_width);

    // Turning happens here and not in updatePosition(), so drawing a building twice in a frame
    // would spin it twice.
    orientation.x += spin;
    drawSpriteLayer(arrays, *this, scale.x * buildingScale, scale.y * buildingScale,
                    scale.z * buildingScale, g_texture[textureIndex]);

    // Flames start at three fifths of the budget: 3 * 30 / 5 = 18 hits. Multiplying first limits
    // the integer rounding; a budget of 1 gives 0, so the building burns from its launch.
    if (collisionCount < (3 * maxCollisions) / 5) {
        return;
    }
    // The second step stays in orientation.x, so a burning building turns twice as fast.
    orientation.x += spin;
    const float flames = 1.5f * buildingScale;
    drawSpriteLayer(arrays, *this, flames, flames, flames, g_texture[kFlamesTexture]);
}

void TouchEntity::render() {
    static const GLfloat half_width = 30.0f;
    static SpriteArrays arrays;
    if (!active) {
        return;
    }
    arrays.fillOnce(half_width);
    // The marker texture is fixed; textureIndex tells which building will be launched and does not
    // show here.
    drawSpriteLayer(arrays, *this, scale.x * buildingScale, scale.y * buildingScale,
                    scale.z * buildingScale, g_texture[kMarkerTexture]);
}

float rand2f(float lo, float hi) {
    // Where RAND_MAX is 2147483647 it rounds up to 2147483648 as a float, so the quotient can
    // reach 1 and hi itself can be returned.
    return static_cast<float>(rand()) / 2147483648.0f * (hi - lo) + lo;
}

void init() {
    glGenTextures(kNumTextures, g_texture);
    for (int i = 0; i < kNumTextures; ++i) {
        glBindTexture(GL_TEXTURE_2D, g_texture[i]);
        // The default minifying filter needs mipmap levels; linear filtering works from the base
        // image alone.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        MoGfx::loadTexture(kTextureNames[i], "png");
    }

    // Building the plucked voice reseeds rand() from the clock.
    pluckah = new stk::Plucked(kLowestPitch);
    drummah = new stk::Shakers();

    MoTouch::addCallback(touchCallback, nullptr);

    // All slots are allocated up front, and launches only reuse them. Position, velocity, kind and
    // size are replaced at launch, while spin stays with the slot.
    for (Projectile*& p : g_bouncers) {
        p = new Projectile();
        p->color.set(1.0f, 1.0f, 1.0f);
        p->scale.set(2.0f, 2.0f, 2.0f);
        p->textureIndex = 1;
        p->size = 30.0f;
        p->orientation.x = rand2f(0.0f, 180.0f);
        p->spin = rand2f(0.0f, 4.0f) - 2.0f;
        p->position.set(150.0f, 150.0f, 0.0f);
        p->velocity.set(1.0f, 1.0f, 0.0f);
    }
    for (TouchEntity*& t : g_touches) {
        t = new TouchEntity();
        t->color.set(1.0f, 1.0f, 1.0f);
        t->scale.set(2.0f, 2.0f, 2.0f);
        t->textureIndex = 3;
        t->orientation.x = rand2f(0.0f, 180.0f);
    }

    // The output comes last because its callback uses both voices without a null check and may run
    // as soon as it is started.
    if (!MoAudio::init(kSampleRate, kFramesPerBuffer, 2)) {
        audioFailed("MoAudio::init (preparing 24000 Hz stereo output)");
    }
    if (!MoAudio::start(audio_callback, nullptr)) {
        audioFailed("MoAudio::start (starting the output)");
    }
}

void render() {
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
    MoGfx::ortho(int(kScreenHeight), int(kScreenWidth), 1);
    glEnableClientState(GL_VERTEX_ARRAY);

    updateProjectiles();
    drawLineBetweenTouches();
    drawEntities();
}

void updateProjectiles() {
    for (Projectile* p : g_bouncers) {
        if (!p->active) {
            continue;
        }
        // Collisions are tested before p moves, so p meets lower-numbered buildings where this
        // frame has already taken them and higher-numbered ones where the last frame left them.
        calculateBallCollisions(p);
        if (p->updatePosition()) {
            playCollisionSound();
            // Hits between buildings count too and can pass the budget in mid-field: a building on
            // 31 of 30 flies on until its next edge, hence the >= below.
            ++p->collisionCount;
            tell(platform::ToyEvent::Kind::Collide, p, nullptr);
            // The budget is checked only here, right after an edge bounce.
            if (p->collisionCount >= maxCollisions) {
                tell(platform::ToyEvent::Kind::Retire, p, nullptr);
                // Cleared after the Retire event, which therefore carries the final count, and
                // before the slot can be launched again.
                p->collisionCount = 0;
                p->active = false;
            }
        }
    }
}

void calculateBallCollisions(Projectile* p) {
    for (Projectile* o : g_bouncers) {
        if (!o->active || o == p) {
            continue;
        }
        const float d = (o->position - p->position).magnitude();
        // Sizes 25 and 45 at scale 0.5 touch at 35. A distance of exactly r is no hit.
        const float r = p->size * buildingScale + buildingScale * o->size;
        if (!(r > d)) {
            continue;
        }
        ++p->collisionCount;
        ++o->collisionCount;
        playCollisionSound();
        // Sent before the exchange, so the event holds the velocity p had on impact.
        tell(platform::ToyEvent::Kind::Collide, p, o);

        // Elastic exchange of equal masses along the line of centres.
        Vector3D n = o->position - p->position;
        n.normalize();
        // With n = (1, 0), velocities (3, 1) and (-2, 0) give a = 3 and b = 2; afterwards p has
        // (-2, 1) and o has (3, 0). The parts across n are untouched.
        const float a = p->velocity * n;
        const float b = o->velocity * -n;
        const Vector3D va = n * a;
        const Vector3D vb = -n * b;
        p->velocity -= va;
        o->velocity -= vb;
        p->velocity += vb;
        o->velocity += va;

        // Only the partner moves out, to one unit beyond touching distance.
        o->position = p->position + n * (r + 1.0f);
    }
}

void setDims(int width, int height) {
    g_gfxWdith = width;
    g_gfxHeight = height;
}

void setBuildingScale(float value) {
    buildingScale = value;
}

void setCollisionNum(float value) {
    // The fraction is dropped, so 29.9 gives 29. A building already over a lowered budget retires
    // at its next edge bounce.
    maxCollisions = static_cast<int32_t>(value);
}

void drawEntities() {
    for (TouchEntity* t : g_touches) {
        // render() draws around the origin, so each translation is undone before the next object.
        glPushMatrix();
        glTranslatef(t->position.x, t->position.y, t->position.z);
        t->render();
        glPopMatrix();
    }
    for (Projectile* p : g_bouncers) {
        glPushMatrix();
        glTranslatef(p->position.x, p->position.y, p->position.z);
        p->render();
        glPopMatrix();
    }
}

void touchCallback(NSSet* touches, UIView*, const std::vector<MoTouchTrack>&, void*) {
    for (UITouch* t : *touches) {
        switch (t->phase()) {
            case UITouchPhaseBegan:
                touchBegan(t, fieldPoint(t));
                break;
            case UITouchPhaseMoved:
                // A finger without a marker matches nothing here, and its moves are ignored.
                for (TouchEntity* marker : g_touches) {
                    if (marker->touch == t) {
                        const Vector3D at = fieldPoint(t);
                        marker->position.x = at.x;
                        marker->position.y = at.y;
                        break;
                    }
                }
                break;
            case UITouchPhaseEnded:
            // A cancelled touch ends like a lifted one, including the launch from the third slot.
            case UITouchPhaseCancelled:
                touchEnded(t);
                break;
            default:
                break;
        }
    }
}

void drawLineBetweenTouches() {
    const uint32_t n = g_numActiveTouches;
    if (n < 2) {
        return;
    }
    const Vector3D& a = g_touches[0]->position;
    const Vector3D& b = g_touches[1]->position;
    // With two fingers c stays on b, so the strip's first segment has no length and a single line
    // shows.
    const Vector3D* c = &b;
    if (n == 2) {
        assert(g_touches[0]->active && g_touches[1]->active);
        // Fingers 100 units apart ask for 300 Hz before snapping. A third finger skips this
        // branch, so the pitch holds while it rests.
        const float pitch = platform::pitchSnap::apply(3.0f * (a - b).magnitude());
        g_fc.store(pitch, std::memory_order_relaxed);
        platform::ToyEvent aim;
        aim.kind = platform::ToyEvent::Kind::Aim;
        aim.x = (a.x + b.x) * 0.5f;
        aim.y = (a.y + b.y) * 0.5f;
        aim.pitch = pitch;
        platform::toyEvents::emit(aim);
    } else {
        assert(g_touches[0]->active && g_touches[1]->active && g_touches[2]->active);
        c = &g_touches[2]->position;
    }
    const GLfloat points[6] = {b.x, b.y, c->x, c->y, a.x, a.y};

    glPushMatrix();
    glVertexPointer(2, GL_FLOAT, 0, points);
    glEnableClientState(GL_VERTEX_ARRAY);
    // The sprite layers leave blending off, so the zero alpha does not hide the line.
    glColor4f(0.0f, 0.7f, 0.0f, 0.0f);
    glLineWidth(2.0f);
    glDrawArrays(GL_LINE_STRIP, 0, 3);
    glPopMatrix();
}

// Fills interleaved stereo, so buffer must hold 2 * numFrames floats.
void audio_callback(float* buffer, unsigned long numFrames, void*) {
    // The exchange reads and clears in one step; a request added meanwhile waits for the next
    // buffer instead of being lost.
    for (uint32_t n = g_pendingPlucks.exchange(0, std::memory_order_relaxed); n > 0; --n) {
        pluckah->pluck(1.0);
    }
    for (uint32_t n = g_pendingStrikes.exchange(0, std::memory_order_relaxed); n > 0; --n) {
        drummah->noteOn(1.0, 0.9);
    }
    for (unsigned long i = 0; i < numFrames; ++i) {
        const double fc = g_fc.load(std::memory_order_relaxed);
        pluckah->setFrequency(std::clamp(fc, kLowestPitch, kHighestPitch));
        // Each channel takes its own tick, so a voice advances two samples per frame; sharing one
        // tick would lower its pitch.
        float left = static_cast<float>(pluckah->tick(0));
        float right = static_cast<float>(pluckah->tick(0));
        left = static_cast<float>(double(left) + drummah->tick(0));
        right = static_cast<float>(double(right) + drummah->tick(0));
        buffer[2 * i] = left;
        buffer[2 * i + 1] = right;
    }
}

void playCollisionSound() {
    // Only queues the strike; it sounds when the next buffer starts, and a buffer of 512 frames at
    // 24000 Hz lasts about 21 ms.
    g_pendingStrikes.fetch_add(1, std::memory_order_relaxed);
}

void cleanup() {
    // The output stops first, so no callback can run with a freed voice.
    MoAudio::stop();
    delete pluckah;
    pluckah = nullptr;
    delete drummah;
    drummah = nullptr;
}
