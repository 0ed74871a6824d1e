/*
 * Turns the toy's launches, collisions, aims and retirements into short MIDI messages, with one
 * Voice for each member channel recording its note, bend and building. beginFrame() comes before a
 * frame's events: it sets the frame from which event() counts a new note's end, and closes the
 * notes that have reached theirs. The free functions do the pitch, velocity and decay arithmetic,
 * working from the pitch the string sounds.
 */
#include "platform/kit/MpeEncoder.h"

#include <algorithm>
#include <cmath>

#include "platform/kit/StringPitch.h"

namespace platform {
namespace {

constexpr uint8_t kNoteOff = 0x80, kNoteOn = 0x90, kControl = 0xB0, kBend = 0xE0;

void send(MidiSink& sink, uint8_t status, int channel, int a, int b) {
    const uint8_t bytes[3] = {uint8_t(status | channel), uint8_t(a), uint8_t(b)};
    sink.midi(bytes, 3);
}

// A registered parameter set to a coarse and a fine value, then deselected.
void rpn(MidiSink& sink, int channel, int parameter, int coarse, int fine) {
    send(sink, kControl, channel, 101, 0);
    send(sink, kControl, channel, 100, parameter);
    send(sink, kControl, channel, 6, coarse);
    send(sink, kControl, channel, 38, fine);
    // Parameter 127/127 selects none, so a stray data entry message later cannot alter the one
    // just set.
    send(sink, kControl, channel, 101, 127);
    send(sink, kControl, channel, 100, 127);
}

}  // namespace

NoteAndBend noteAndBend(double hz, int range) {
    // `hz` must be above zero for the logarithm. For 450 Hz the key is 69.389: note 69, and with a
    // range of 48 a bend of 8192 + 0.389 / 48 * 8192, rounded to 8258.
    const double key = 69.0 + 12.0 * std::log2(hz / 440.0);
    NoteAndBend nb;
    nb.note = int(std::clamp(std::lround(key), 0L, 127L));
    const long bend = std::lround(8192.0 + (key - nb.note) / range * 8192.0);
    // A full bend upwards comes to 16384, one more than 14 bits hold.
    nb.bend = int(std::clamp(bend, 0L, 16383L));
    return nb;
}

double pitchOf(NoteAndBend nb, int range) {
    const double key = nb.note + (nb.bend - 8192) / 8192.0 * range;
    return 440.0 * std::exp2((key - 69.0) / 12.0);
}

int launchVelocity(float speed) {
    const double s = std::clamp(double(speed), 0.0, 30.0) / 30.0;
    // Starts at 1 because a note-on with velocity 0 means note-off. Speed 7.5 gives s = 0.25 and
    // velocity 64.
    return 1 + int(std::lround(126.0 * std::sqrt(s)));
}

int ringFrames(double setHz, double db) {
    // Each pass round the loop (one period of the sounding pitch) scales the
    // fundamental by the loop gain and the averaging filter's gain there.
    const double f = std::clamp(setHz, stringPitch::kLowestSet, stringPitch::kHighestSet);
    // The cap, reached at 998 Hz, keeps the gain below 1, so the decay is never zero. Set to 200
    // Hz, the string loses about 7.7 dB a second and needs some 465 frames for 60 dB.
    const double gain = std::min(0.995 + f * 0.000005, 0.99999);
    const double sounding = stringPitch::soundingPitch(f);
    const double filter = std::cos(3.14159265358979323846 * sounding / 48000.0);
    const double dbPerSecond = -20.0 * sounding * std::log10(gain * filter);
    return int(std::ceil(db / dbPerSecond * 60.0));
}

void MpeEncoder::configure(MidiSink& sink) {
    rpn(sink, kManagerChannel, 6, kMembers, 0);
    for (int i = 0; i < kMembers; ++i) {
        rpn(sink, kFirstMember + i, 0, bendRange_, 0);
    }
}

void MpeEncoder::noteOff(int member, MidiSink& sink) {
    Voice& v = voices_[std::size_t(member)];
    // A silent channel sends nothing, so callers need not check first.
    if (v.on) {
        send(sink, kNoteOff, kFirstMember + member, v.note, 0);
        v.on = false;
        v.building = -1;
    }
}

void MpeEncoder::sendBend(int channel, int bend, MidiSink& sink) {
    // The low seven bits go first: 8258 is sent as 66, 64.
    send(sink, kBend, channel, bend & 0x7F, bend >> 7);
}

void MpeEncoder::beginFrame(int frame, MidiSink& sink) {
    frame_ = frame;
    if (shakerOn_) {
        send(sink, kNoteOff, kShakerChannel, kShakerKey, 0);
        shakerOn_ = false;
    }
    for (int i = 0; i < kMembers; ++i) {
        if (voices_[std::size_t(i)].on && voices_[std::size_t(i)].endFrame <= frame) {
            noteOff(i, sink);
        }
    }
}

void MpeEncoder::event(const ToyEvent& e, MidiSink& sink) {
    switch (e.kind) {
        case ToyEvent::Kind::Launch: {
            const int member = next_;
            next_ = (next_ + 1) % kMembers;
            // The fifteenth launch comes back to the first channel, whose old note must end before
            // the new bend would pull it.
            noteOff(member, sink);
            Voice& v = voices_[std::size_t(member)];
            const NoteAndBend nb = noteAndBend(stringPitch::soundingPitch(e.pitch), bendRange_);
            v = {true, e.id, nb.note, nb.bend, frame_ + ringFrames(e.pitch, kRingDownDb)};
            // The bend first, so the note starts at its pitch.
            sendBend(kFirstMember + member, nb.bend, sink);
            send(sink, kNoteOn, kFirstMember + member, nb.note,
                 launchVelocity(std::hypot(e.vx, e.vy)));
            return;
        }
        case ToyEvent::Kind::Collide: {
            // The wear of the building that counted this collision.
            for (int i = 0; i < kMembers; ++i) {
                const Voice& v = voices_[std::size_t(i)];
                if (v.on && v.building == e.id) {
                    send(sink, kControl, kFirstMember + i, 74, std::min(127, 4 * e.hits));
                }
            }
            // However many collisions a frame has, the shaker sounds once; beginFrame() rearms it.
            if (!shakerOn_) {
                send(sink, kNoteOn, kShakerChannel, kShakerKey, 100);
                shakerOn_ = true;
            }
            return;
        }
        case ToyEvent::Kind::Aim: {
            // The one string follows the aim: every note still ringing bends
            // to the pitch it sounds now.
            const double hz = stringPitch::soundingPitch(e.pitch);
            for (int i = 0; i < kMembers; ++i) {
                Voice& v = voices_[std::size_t(i)];
                if (!v.on) {
                    continue;
                }
                // Measured from the key already sounding, not the nearest one, since a new key
                // would need a new note. From note 69, an aim at 880 Hz with a range of 48 gives
                // 10240.
                const double key = 69.0 + 12.0 * std::log2(hz / 440.0);
                const int bend = int(std::clamp(
                    std::lround(8192.0 + (key - v.note) / bendRange_ * 8192.0), 0L, 16383L));
                // Aims arrive every frame while two fingers are down, so an unchanged bend is not
                // sent again.
                if (bend != v.bend) {
                    v.bend = bend;
                    sendBend(kFirstMember + i, bend, sink);
                }
            }
            return;
        }
        case ToyEvent::Kind::Retire:
            // Its note rings on, but its slot may be launched again.
            for (Voice& v : voices_) {
                // Without this, collisions of the slot's next building would also move controller
                // 74 on the old note's channel.
                if (v.building == e.id) {
                    v.building = -1;
                }
            }
            return;
    }
}

void MpeEncoder::allOff(MidiSink& sink) {
    for (int i = 0; i < kMembers; ++i) {
        noteOff(i, sink);
    }
    if (shakerOn_) {
        send(sink, kNoteOff, kShakerChannel, kShakerKey, 0);
        shakerOn_ = false;
    }
}

}  // namespace platform
