/*
 * Turns the toy's events into one MIDI track held in memory and writes it out at the end.
 * toyEvent() fills the queue during a frame; endFrame() sets the tick and drains the queue into
 * encoder_, which hands its bytes back through midi(). finish() adds the closing events and the
 * end mark, writes header and track, and closes the file.
 */
#include "platform/backend/headless/MidiFileRecorder.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace platform {
namespace {

// Seven bits a byte, highest group first, with the top bit set on each byte but the last. 960 is 7
// * 128 + 64, so it becomes 0x87 0x40.
void variableLength(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value);
    while (n > 1) {
        out.push_back(uint8_t(bytes[--n] | 0x80));
    }
    out.push_back(bytes[0]);
}

// Byte by byte: GCC 12 warns wrongly (array-bounds) on inserting a list.
void append(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) {
    for (const uint8_t b : bytes) {
        out.push_back(b);
    }
}

void bigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

}  // namespace

MidiFileRecorder::MidiFileRecorder() {
    // The track begins with its name, the tempo and a 4/4 bar, then the
    // zone's configuration, all at tick 0.
    const char name[] = "Carombox";
    // sizeof counts the terminating zero, which belongs neither in the length nor in the text.
    append(track_, {0x00, 0xFF, 0x03, uint8_t(sizeof name - 1)});
    track_.insert(track_.end(), name, name + sizeof name - 1);
    append(track_, {0x00, 0xFF, 0x51, 0x03});
    bigEndian(track_, kMicrosPerQuarter, 3);
    append(track_, {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
    encoder_.configure(*this);
}

MidiFileRecorder::~MidiFileRecorder() {
    if (listening_) {
        toyEvents::stopListening(this);
    }
    if (file_) {
        std::fclose(file_);
    }
}

bool MidiFileRecorder::open(const std::filesystem::path& path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

void MidiFileRecorder::listen() {
    listening_ = toyEvents::listen(this);
}

void MidiFileRecorder::toyEvent(const ToyEvent& event) {
    // A full queue drops the event but keeps the run going; finish() still writes the file and
    // then returns false.
    if (queued_ == queue_.size()) {
        overflowed_ = true;
        return;
    }
    queue_[queued_++] = event;
}

void MidiFileRecorder::stamp(int frame) {
    // Frames count from 1: frame 61 starts at tick 960, one second in.
    tick_ = uint32_t(frame - 1) * kTicksPerFrame;
}

void MidiFileRecorder::endFrame(int frame) {
    stamp(frame);
    encoder_.beginFrame(frame, *this);
    for (std::size_t i = 0; i < queued_; ++i) {
        encoder_.event(queue_[i], *this);
    }
    queued_ = 0;
}

void MidiFileRecorder::midi(const uint8_t* bytes, int size) {
    // The first message of a frame carries the gap since the last one; those after it at the same
    // tick get 0.
    variableLength(track_, tick_ - lastTick_);
    lastTick_ = tick_;
    track_.insert(track_.end(), bytes, bytes + size);
}

bool MidiFileRecorder::finish(int lastFrame) {
    // The run ends where the frame after its last would start: what would
    // end there ends first, in the order a live output sends it, then the rest.
    stamp(lastFrame + 1);
    encoder_.beginFrame(lastFrame + 1, *this);
    encoder_.allOff(*this);
    std::vector<uint8_t> file;
    append(file, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1});
    bigEndian(file, kTicksPerQuarter, 2);
    append(file, {'M', 'T', 'r', 'k'});
    // A copy, so that track() stays without the end mark.
    std::vector<uint8_t> track = track_;
    variableLength(track, tick_ - lastTick_);
    append(track, {0xFF, 0x2F, 0x00});
    bigEndian(file, uint32_t(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    if (overflowed_) {
        error_ = "more events in one frame than it can keep; some are missing";
    }
    if (!file_) {
        return false;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), file_) == file.size();
    // Saved now because fclose may overwrite errno.
    const int writeError = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed) {
        error_ = std::strerror(written ? errno : writeError);
        return false;
    }
    return !overflowed_;
}

}  // namespace platform
