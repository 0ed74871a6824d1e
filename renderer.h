// The playfield: the building sprites that fly and collide, the finger
// markers, the frame step, the drawing, the touch handling and the sound.
// Plain global state of this unit, used on the main thread; only the pitch
// g_fc and the pending plucks and strikes cross to the audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <GLES/gl.h>

#include "platform/kit/MoTouch.h"
#include "platform/kit/Vector3D.h"
#include "platform/ui/UIWindow.h"

namespace stk {
class Plucked;
class Shakers;
}  // namespace stk

//! Everything drawn on the field. Never destroyed, so no virtual destructor.
class Entity {
  public:
    Entity();
    //! Draws the object with the model-view origin at its centre.
    virtual void render() {}

    Vector3D position;
    Vector3D orientation;  // x: angle in degrees about the screen normal
    Vector3D scale;
    Vector3D color;
    float alpha;
    Vector3D velocity;  // field units per frame
};

//! A launched building, or a free slot waiting for a launch.
class Projectile : public Entity {
  public:
    Projectile();
    void render() override;
    //! Moves one frame and reflects off the field edges; 1 if it bounced.
    virtual int32_t updatePosition();

    int32_t textureIndex;
    float spin;  // degrees added to orientation.x at every drawing
    bool active;
    int32_t collisionCount;
    float size;  // collision radius before buildingScale
};

//! The marker of one finger resting on the screen.
class TouchEntity : public Entity {
  public:
    TouchEntity();
    void render() override;

    int32_t textureIndex;  // the building a launch from this marker gives
    bool active;
    UITouch* touch;  // identity only: compared, never dereferenced
};

inline constexpr int kNumBouncers = 100;
inline constexpr int kNumTouches = 3;
inline constexpr int kNumTextures = 5;
// The field fills the screen.
inline constexpr float kFieldWidth = kScreenWidth;
inline constexpr float kFieldHeight = kScreenHeight;

extern Projectile* g_bouncers[kNumBouncers];
extern TouchEntity* g_touches[kNumTouches];
extern uint32_t g_numActiveTouches;
extern GLuint g_texture[kNumTextures];
extern float buildingScale;
extern int32_t maxCollisions;
//! Pitch of the string in Hz: written by the aim line, read by the audio thread.
extern std::atomic<float> g_fc;
extern int32_t g_gfxWdith;
extern int32_t g_gfxHeight;
extern stk::Plucked* pluckah;
extern stk::Shakers* drummah;

//! Once, with the GL context current: textures, voices, touch callback,
//! objects, then the audio output.
void init();
//! One frame: simulation step, aim line, sprites.
void render();
void setDims(int width, int height);
void setBuildingScale(float value);
void setCollisionNum(float value);
//! Uniform in [lo, hi] from rand().
float rand2f(float lo, float hi);
//! The simulation share of a frame: each active projectile in index order
//! runs its collision pass, moves, and on an edge bounce strikes, counts and
//! may retire.
void updateProjectiles();
//! The collision pass of projectile p against every other active one.
void calculateBallCollisions(Projectile* p);
void drawEntities();
void drawLineBetweenTouches();
void touchCallback(NSSet* touches, UIView* view, const std::vector<MoTouchTrack>& tracks,
                   void* data);
void audio_callback(float* buffer, unsigned long numFrames, void* userData);
//! One strike of the shaker.
void playCollisionSound();
//! Stops the audio output, then frees the two voices.
void cleanup();
