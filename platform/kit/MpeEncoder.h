// What the toy plays, as MIDI Polyphonic Expression (MPE) in a lower zone:
// channel 1 manages, each launch is a note on the next of the member
// channels 2..15 in turn, at the nearest note with a per-note pitch bend for
// the rest, and its bend follows the string while it rings. Channel 16,
// outside the zone, carries the shaker. Pure: messages go to a sink, state is
// fixed arrays, nothing allocates, so it runs inside the frame step.
//
//   note       the pitch the string sounds (StringPitch), nearest key + bend
//   bend       ±kBendRange semitones (48 by default), announced by RPN 0
//   velocity   1 + 126 * sqrt(min(speed, 30) / 30), speed in field points a
//              frame at launch (a launch is at most about 29)
//   note off   once the string has rung down by kRingDownDb (the voice's own
//              decay at the note's pitch), or when its channel is needed again
//   collision  CC74 on the building's note channel, min(127, 4 * hits), and
//              a shaker note (key 82) on channel 16 for one frame
#pragma once

#include <array>
#include <cstdint>

#include "platform/kit/ToyEvents.h"

namespace platform {

//! Where the encoder's messages go, each a whole short MIDI message.
class MidiSink {
  public:
    virtual void midi(const uint8_t* bytes, int size) = 0;

  protected:
    ~MidiSink() = default;
};

struct NoteAndBend {
    int note = 0;     // 0..127
    int bend = 8192;  // 0..16383, 8192 the note itself
};

//! The key and bend that sound `hz` with a bend range of `rangeSemitones`;
//! held inside keys 0..127 and the bend's reach.
NoteAndBend noteAndBend(double hz, int rangeSemitones);
//! The pitch in Hz that a key and bend sound.
double pitchOf(NoteAndBend nb, int rangeSemitones);
//! The launch velocity for a speed in field points a frame.
int launchVelocity(float speed);
//! Frames at 60 a second for the string set to `setHz` to ring down by `db`.
int ringFrames(double setHz, double db);

class MpeEncoder {
  public:
    static constexpr int kManagerChannel = 0;  // channel 1, counted from 0
    static constexpr int kFirstMember = 1;     // channels 2..15
    static constexpr int kMembers = 14;
    static constexpr int kShakerChannel = 15;  // channel 16
    static constexpr int kShakerKey = 82;
    static constexpr double kRingDownDb = 60.0;

    explicit MpeEncoder(int bendRange = 48) : bendRange_(bendRange) {}

    //! The zone's configuration: MCM (RPN 6) on the manager channel giving
    //! the zone its members, then RPN 0 (the bend range) on every member.
    void configure(MidiSink& sink);
    //! At the start of display frame `frame`: ends the notes that rang down
    //! and the shaker note of the frame before.
    void beginFrame(int frame, MidiSink& sink);
    //! A launch, collision or aim of the toy, during the current frame.
    void event(const ToyEvent& event, MidiSink& sink);
    //! Ends every note still on.
    void allOff(MidiSink& sink);

  private:
    struct Voice {
        bool on = false;    // a note sounds on the channel
        int building = -1;  // the slot whose launch it is, while it flies
        int note = 0;
        int bend = 8192;
        int endFrame = 0;
    };
    void noteOff(int member, MidiSink& sink);
    void sendBend(int channel, int bend, MidiSink& sink);

    int bendRange_;
    int frame_ = 0;
    int next_ = 0;
    bool shakerOn_ = false;
    std::array<Voice, kMembers> voices_{};
};

}  // namespace platform
