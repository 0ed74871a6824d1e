// What happens on the field, told by the toy as it happens, for listeners
// outside it: the window's hint leaves at the first launch, instrument
// outputs follow launches and collisions. The toy calls emit() on its own
// thread inside the frame step, so a listener must not allocate, block or
// reenter the toy; it copies what it needs and returns. The backend marks
// the end of each display frame (endFrame), so that a listener can time
// what it heard in frames, as the MIDI outputs do.
#pragma once

#include <cstdint>

namespace platform {

struct ToyEvent {
    enum class Kind : uint8_t {
        Launch,   // a building left a finger's marker
        Collide,  // two buildings met (other >= 0) or one hit an edge (other < 0)
        Retire,   // a building used up its collisions and left the field
        Aim,      // two fingers aim (every frame they do): x, y is their midpoint
    };
    Kind kind = Kind::Launch;
    int32_t id = -1;             // the building's slot, 0..99
    int32_t other = -1;          // the other building's slot in a collision
    float x = 0.0f, y = 0.0f;    // where, in field points
    float vx = 0.0f, vy = 0.0f;  // the building's velocity, field points a frame
    int32_t buildingKind = 0;    // which of the buildings' pictures
    int32_t hits = 0;            // collisions counted so far (its wear)
    float pitch = 0.0f;          // the string's set frequency in Hz (g_fc) just then
};

class ToyEventListener {
  public:
    virtual void toyEvent(const ToyEvent& event) = 0;
    //! After display frame `frame` (counted from 1) has run: what it told
    //! has been heard. On the toy's thread, under the same rules.
    virtual void toyFrameEnded(int frame) { static_cast<void>(frame); }

  protected:
    ~ToyEventListener() = default;
};

namespace toyEvents {

inline constexpr int kMaxListeners = 8;

//! Adds a listener (once); false when kMaxListeners are already listening.
bool listen(ToyEventListener* listener);
void stopListening(ToyEventListener* listener);
//! Hands the event to every listener, in the order they were added.
void emit(const ToyEvent& event);
//! Tells every listener that display frame `frame` has ended.
void endFrame(int frame);

}  // namespace toyEvents

}  // namespace platform
