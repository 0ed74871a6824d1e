// What the toy plays, played live as MIDI Polyphonic Expression to a
// synthesizer (RtMidi, on the JACK or the ALSA sequencer): the same messages
// as the MIDI file, made by the same encoder (MpeEncoder), in the same order.
// The toy tells its events, and the backend each frame's end, on the toy's
// thread inside the frame step, which must not allocate, block or send: they
// go through a fixed lock-free queue to a sender thread of this class's own,
// which encodes them and makes the RtMidi calls. Implements: a port of its
// own or a connection to an existing input port, JACK before ALSA; the end
// of the run delivers what is queued and ends every note before the port
// closes. Not: MIDI input, timestamps (each message goes out as it is made).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/kit/MpeEncoder.h"
#include "platform/kit/SpscQueue.h"
#include "platform/kit/ToyEvents.h"

class RtMidiOut;

namespace platform {

class JackCycles;

class MidiOut final : public ToyEventListener, private MidiSink {
  public:
    //! Room for what the toy tells in many busy frames.
    static constexpr std::size_t kQueue = 8192;
    //! The name of the program's client and of its port.
    static constexpr const char* kName = "Carombox";

    //! Opens the output: with `port` empty, a port of its own named Carombox
    //! (on JACK when a JACK server runs, else on the ALSA sequencer); else a
    //! connection to the first MIDI input port whose name contains `port`
    //! (JACK's ports first). Says on stderr where the messages go. Without
    //! any MIDI system says so in one line and returns nullptr. Throws
    //! UsageError listing the ports when none is named so, and
    //! std::runtime_error when the MIDI system refuses the port.
    static std::unique_ptr<MidiOut> open(const std::string& port);

    //! Stops listening, sends what is still queued, ends every note, lets
    //! the MIDI system deliver it all and closes the port; says once, on
    //! stderr, how many messages were lost, if any.
    ~MidiOut();
    MidiOut(const MidiOut&) = delete;
    MidiOut& operator=(const MidiOut&) = delete;

    void listen();
    void toyEvent(const ToyEvent& event) override;
    void toyFrameEnded(int frame) override;

    //! What the queue could not take, and the messages the MIDI system refused.
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    uint64_t failed() const { return failed_.load(std::memory_order_relaxed); }

  private:
    // One entry of the queue: a toy's event, or (frame > 0) the start of
    // display frame `frame`.
    struct Item {
        ToyEvent event;
        int frame = 0;
    };

    //! `cycles`: JACK's process cycles, counted, when the port is JACK's.
    MidiOut(std::unique_ptr<RtMidiOut> out, std::unique_ptr<JackCycles> cycles);
    void push(const Item& item);
    void run();
    void midi(const uint8_t* bytes, int size) override;
    static void onError(int type, const std::string& text, void* self);

    std::unique_ptr<RtMidiOut> out_;
    std::unique_ptr<JackCycles> cycles_;
    MpeEncoder encoder_;  // the sender's
    SpscQueue<Item, kQueue> queue_;
    // Rung after every push and at the end, for the sender that sleeps.
    Doorbell doorbell_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> failed_{0};
    std::string lastError_;  // the sender's, read after it ends
    bool listening_ = false;
    std::thread sender_;
};

}  // namespace platform
