// A video's encoding on a thread of its own. Pictures reach it through a
// small ring of buffers made up front, sound through a ring of samples, so the
// producers never allocate: the frame loop takes a free picture buffer, fills
// it and hands it over; the sound's producer (the audio thread in the window)
// copies its samples in without a lock.
//
// A picture carries the amount of sound handed over before it, and the thread
// writes that sound before the picture: the writer sees the same calls in the
// same order as when the frame loop wrote them itself. Silence is handed over
// as a length at a place in the sound, not as samples, so a long gap needs no
// room in the ring.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class VideoWriter;

class EncoderThread {
  public:
    //! Starts the thread on `writer`, which is open. `pictureBytes` is the
    //! size of one picture (RGBA, as VideoWriter takes it), `slots` the
    //! pictures that may wait,
    //! `soundFrames` the stereo frames that may wait. With `writeWhileIdle`
    //! sound waiting with no picture after it is written every few
    //! milliseconds (the window, whose pictures may pause); without, sound is
    //! written only before the picture that follows it, and at the end.
    EncoderThread(VideoWriter& writer, std::size_t pictureBytes, int slots, std::size_t soundFrames,
                  bool writeWhileIdle);
    //! Finishes, if finish() has not been called.
    ~EncoderThread();
    EncoderThread(const EncoderThread&) = delete;
    EncoderThread& operator=(const EncoderThread&) = delete;

    //! The next free picture buffer, already of the picture's size. With
    //! `wait` it waits for the thread to free one; without, it returns
    //! nullptr at once when all are waiting, and the picture is counted as
    //! dropped. Then submit() hands it over.
    std::vector<uint8_t>* picture(bool wait);
    //! Hands over the buffer picture() gave, to be shown at `pts` (display
    //! frames since the start).
    void submit(int64_t pts);

    //! Copies `frames` interleaved stereo frames into the sound ring, from one
    //! thread only (it may change while no sound is written). With `wait`
    //! it waits for room; without, it never waits, and sound that finds no
    //! room is counted as lost.
    void sound(const float* samples, std::size_t frames, bool wait);
    //! `frames` of silence after the sound handed over so far, from the
    //! thread that hands over sound. Never waits; when too many gaps wait
    //! already, the silence is counted as lost.
    void silence(uint64_t frames);
    //! The sound handed over so far, silence included, in frames: where the
    //! sound track ends once it is written. Any thread may ask.
    uint64_t soundFrames() const {
        return soundIn_.load(std::memory_order_acquire) +
               silenceIn_.load(std::memory_order_acquire);
    }

    //! Writes everything handed over, ends the thread and closes the file.
    //! False when anything could not be written; error() says why.
    bool finish();

    //! Whether a write has failed; what is handed over after it is thrown away.
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    //! Why, once failed() (read it after failed() or finish()).
    const std::string& error() const { return error_; }
    int64_t dropped() const { return dropped_; }
    int64_t pictures() const { return written_.load(std::memory_order_relaxed); }
    uint64_t lostSound() const { return lostSound_.load(std::memory_order_relaxed); }

  private:
    struct Slot {
        std::vector<uint8_t> rgba;
        int64_t pts = 0;
        uint64_t soundMark = 0;  // sound frames handed over before this picture
        bool last = false;       // no picture: the end of the stream
    };
    void run();
    void writeSoundUpTo(uint64_t mark);
    void fail(const std::string& why);

    VideoWriter& writer_;
    std::vector<Slot> slots_;
    std::counting_semaphore<64> free_;
    std::counting_semaphore<64> ready_{0};
    std::size_t produced_ = 0;  // slots handed over; the producer's alone
    std::size_t consumed_ = 0;  // the thread's alone
    Slot* filling_ = nullptr;
    int64_t dropped_ = 0;

    std::vector<float> ring_;  // interleaved stereo
    std::size_t ringFrames_ = 0;
    std::atomic<uint64_t> soundIn_{0};   // frames written into the ring
    std::atomic<uint64_t> soundOut_{0};  // frames taken out of it
    std::atomic<uint64_t> lostSound_{0};

    // Silence to write before the ring's frame `at`: a ring of its own, with
    // the same one producer and the thread as its consumer.
    struct Gap {
        uint64_t at = 0;
        uint64_t frames = 0;
    };
    static constexpr std::size_t kGaps = 64;
    Gap gaps_[kGaps];
    std::atomic<uint64_t> gapsIn_{0};
    std::atomic<uint64_t> gapsOut_{0};
    std::atomic<uint64_t> silenceIn_{0};  // frames of silence handed over
    std::vector<float> zeros_;            // the silence written, the thread's

    std::atomic<int64_t> written_{0};
    std::atomic<bool> failed_{false};
    std::string error_;  // set by the thread before failed_
    std::thread thread_;
    bool writeWhileIdle_ = false;
    bool finished_ = false;
    bool ok_ = true;
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
};

}  // namespace platform
