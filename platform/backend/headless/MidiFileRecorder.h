// The performance as a Standard MIDI File (format 0, one track): what the
// toy tells during each display frame is kept in a fixed queue (the frame
// step allocates nothing), encoded as MPE after the frame, and stamped with
// the frame's exact time: 480 ticks a quarter note at 120 beats a minute,
// 960 ticks a second, 16 ticks a display frame; frame N starts at tick
// 16 (N - 1). The file is written whole when the run finishes, so the same
// script and seed give the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kit/MpeEncoder.h"
#include "platform/kit/ToyEvents.h"

namespace platform {

class MidiFileRecorder final : public ToyEventListener, private MidiSink {
  public:
    static constexpr int kTicksPerQuarter = 480;
    static constexpr int kMicrosPerQuarter = 500000;
    static constexpr int kTicksPerFrame = 16;
    //! More than the toy can tell in one frame (100 buildings, each meeting
    //! every other once and an edge).
    static constexpr std::size_t kQueue = 16384;

    MidiFileRecorder();
    ~MidiFileRecorder();
    MidiFileRecorder(const MidiFileRecorder&) = delete;
    MidiFileRecorder& operator=(const MidiFileRecorder&) = delete;

    //! Opens the file the track is written to at finish(); false, with error().
    bool open(const std::filesystem::path& path);
    //! Listens to the toy from now on.
    void listen();
    void toyEvent(const ToyEvent& event) override;
    //! After display frame `frame` ran: encodes what it told.
    void endFrame(int frame);
    void toyFrameEnded(int frame) override { endFrame(frame); }
    //! Ends the notes still on after `lastFrame` and writes the file; false,
    //! with error(), when it cannot be written whole.
    bool finish(int lastFrame);
    const std::string& error() const { return error_; }
    //! The track so far (without its end), for tests.
    const std::vector<uint8_t>& track() const { return track_; }

  private:
    void midi(const uint8_t* bytes, int size) override;
    void stamp(int frame);

    MpeEncoder encoder_;
    std::array<ToyEvent, kQueue> queue_{};
    std::size_t queued_ = 0;
    bool overflowed_ = false;
    bool listening_ = false;
    std::vector<uint8_t> track_;
    uint32_t lastTick_ = 0;
    uint32_t tick_ = 0;
    std::FILE* file_ = nullptr;
    std::string error_;
};

}  // namespace platform
