// The MPE encoder as a table: pitch to key and bend, the zone's
// configuration, the member channels in turn, the velocity curve's ends,
// notes ended by the string's decay or by their channel's reuse, and
// collisions as CC74 and shaker notes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/kit/MpeEncoder.h"
#include "platform/kit/StringPitch.h"

namespace {

using platform::MpeEncoder;
using platform::ToyEvent;
using Message = std::vector<int>;

struct Recorded : platform::MidiSink {
    void midi(const uint8_t* bytes, int size) override {
        messages.emplace_back(bytes, bytes + size);
    }
    std::vector<Message> messages;
};

class BendRange : public ::testing::TestWithParam<int> {};

// Every pitch of the keys' range, in steps of a third of a cent, comes back
// within a cent from its key and bend.
TEST_P(BendRange, KeyAndBendWithinACent) {
    const int range = GetParam();
    double worst = 0.0;
    for (double key = 0.0; key <= 127.0; key += 1.0 / 300.0) {
        const double hz = 440.0 * std::exp2((key - 69.0) / 12.0);
        const platform::NoteAndBend nb = platform::noteAndBend(hz, range);
        ASSERT_GE(nb.bend, 0);
        ASSERT_LE(nb.bend, 16383);
        worst = std::max(worst, std::abs(1200.0 * std::log2(platform::pitchOf(nb, range) / hz)));
    }
    EXPECT_LT(worst, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Semitones, BendRange, ::testing::Values(2, 24, 48));

TEST(MpeEncoder, ConfiguresTheLowerZone) {
    Recorded r;
    MpeEncoder(48).configure(r);
    const auto rpn = [](int channel, int parameter, int value) {
        const int cc = 0xB0 | channel;
        return std::vector<Message>{{cc, 101, 0}, {cc, 100, parameter}, {cc, 6, value},
                                    {cc, 38, 0},  {cc, 101, 127},       {cc, 100, 127}};
    };
    std::vector<Message> expected = rpn(0, 6, 14);  // MCM: 14 members on channel 1
    for (int channel = 1; channel <= 14; ++channel) {
        const std::vector<Message> bend = rpn(channel, 0, 48);
        expected.insert(expected.end(), bend.begin(), bend.end());
    }
    EXPECT_EQ(r.messages, expected);
}

ToyEvent launch(int id, float setHz, float vx, float vy) {
    ToyEvent e;
    e.kind = ToyEvent::Kind::Launch;
    e.id = id;
    e.pitch = setHz;
    e.vx = vx;
    e.vy = vy;
    return e;
}

TEST(MpeEncoder, LaunchesTakeTheMemberChannelsInTurn) {
    MpeEncoder encoder;
    Recorded r;
    encoder.beginFrame(1, r);
    for (int i = 0; i < 16; ++i) {
        encoder.event(launch(i, 440.0f, 3.0f, 4.0f), r);
    }
    std::vector<int> noteOnChannels, noteOffChannels;
    for (const Message& m : r.messages) {
        if ((m[0] & 0xF0) == 0x90) {
            noteOnChannels.push_back(m[0] & 0x0F);
        } else if ((m[0] & 0xF0) == 0x80) {
            noteOffChannels.push_back(m[0] & 0x0F);
        }
    }
    EXPECT_EQ(noteOnChannels,
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1, 2}));
    // The fifteenth and sixteenth need channels 2 and 3 again: their notes end first.
    EXPECT_EQ(noteOffChannels, (std::vector<int>{1, 2}));
    // Each note: its bend, then the note at the pitch the string sounds.
    const platform::NoteAndBend nb =
        platform::noteAndBend(platform::stringPitch::soundingPitch(440.0), 48);
    EXPECT_EQ(r.messages[0], (Message{0xE1, nb.bend & 0x7F, nb.bend >> 7}));
    EXPECT_EQ(r.messages[1], (Message{0x91, nb.note, platform::launchVelocity(5.0f)}));
}

TEST(MpeEncoder, VelocityCurveEnds) {
    EXPECT_EQ(platform::launchVelocity(0.0f), 1);
    EXPECT_EQ(platform::launchVelocity(30.0f), 127);
    EXPECT_EQ(platform::launchVelocity(300.0f), 127);
    EXPECT_EQ(platform::launchVelocity(7.5f), 64);  // a quarter of the speed: half way
    for (float s = 0.0f; s < 30.0f; s += 0.25f) {
        EXPECT_LE(platform::launchVelocity(s), platform::launchVelocity(s + 0.25f));
    }
}

TEST(MpeEncoder, NoteEndsWhenTheStringHasRungDown) {
    MpeEncoder encoder;
    Recorded r;
    encoder.beginFrame(10, r);
    encoder.event(launch(3, 600.0f, 1.0f, 0.0f), r);
    const int end = 10 + platform::ringFrames(600.0, MpeEncoder::kRingDownDb);
    r.messages.clear();
    encoder.beginFrame(end - 1, r);
    EXPECT_TRUE(r.messages.empty());
    encoder.beginFrame(end, r);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0][0], 0x81);
}

TEST(MpeEncoder, CollisionsAreWearAndShakerNotes) {
    MpeEncoder encoder;
    Recorded r;
    encoder.beginFrame(1, r);
    encoder.event(launch(7, 440.0f, 1.0f, 0.0f), r);
    encoder.event(launch(8, 440.0f, 1.0f, 0.0f), r);
    r.messages.clear();
    encoder.beginFrame(2, r);
    ToyEvent hit;
    hit.kind = ToyEvent::Kind::Collide;
    hit.id = 8;
    hit.other = 7;
    hit.hits = 5;
    encoder.event(hit, r);
    hit.hits = 40;
    encoder.event(hit, r);  // a second in the frame: the shaker note is on already
    EXPECT_EQ(r.messages, (std::vector<Message>{{0xB2, 74, 20}, {0x9F, 82, 100}, {0xB2, 74, 127}}));
    r.messages.clear();
    encoder.beginFrame(3, r);
    EXPECT_EQ(r.messages, (std::vector<Message>{{0x8F, 82, 0}}));
}

TEST(MpeEncoder, RingingNotesBendWithTheAim) {
    MpeEncoder encoder;
    Recorded r;
    encoder.beginFrame(1, r);
    encoder.event(launch(0, 440.0f, 1.0f, 0.0f), r);
    r.messages.clear();
    ToyEvent aim;
    aim.kind = ToyEvent::Kind::Aim;
    aim.pitch = 440.0f;
    encoder.event(aim, r);  // unchanged: nothing sent
    EXPECT_TRUE(r.messages.empty());
    aim.pitch = 500.0f;
    encoder.event(aim, r);
    ASSERT_EQ(r.messages.size(), 1u);
    const int bend = r.messages[0][1] | (r.messages[0][2] << 7);
    const platform::NoteAndBend started =
        platform::noteAndBend(platform::stringPitch::soundingPitch(440.0), 48);
    const double heard = platform::pitchOf({started.note, bend}, 48);
    EXPECT_NEAR(1200.0 * std::log2(heard / platform::stringPitch::soundingPitch(500.0)), 0.0, 1.0);
}

}  // namespace
