/*
 * Hands pictures and stereo sound to a VideoWriter on a thread of its own, so that encoding does
 * not run in the caller. Pictures pass through a ring of slots counted by two semaphores, samples
 * through a ring addressed by running totals, and silence as records of position and length. Each
 * submitted picture notes how much sound was queued before it, and the thread writes the sound up
 * to that mark first. finish() queues an end marker behind the last picture and joins the thread.
 */
#include "platform/backend/media/EncoderThread.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/backend/media/VideoWriter.h"

namespace platform {

EncoderThread::EncoderThread(VideoWriter& writer, std::size_t pictureBytes, int slots,
                             std::size_t soundFrames, bool writeWhileIdle)
    : writer_(writer),
      slots_(std::size_t(std::clamp(slots, 1, 63))),
      free_(std::ptrdiff_t(slots_.size())),
      ring_(2 * std::max<std::size_t>(soundFrames, 1)),
      ringFrames_(std::max<std::size_t>(soundFrames, 1)),
      zeros_(2 * 1024, 0.0f),
      writeWhileIdle_(writeWhileIdle) {
    for (Slot& s : slots_) {
        s.rgba.resize(pictureBytes);
    }
    // Started last, since run() uses the slots and buffers at once.
    thread_ = std::thread([this] { run(); });
}

EncoderThread::~EncoderThread() {
    finish();
}

// Each buffer taken needs its submit() before the next call: a second call would use up another
// free slot yet return the same buffer. Without `wait`, a full queue counts a dropped picture and
// gives null, and the submit() after it does nothing.
std::vector<uint8_t>* EncoderThread::picture(bool wait) {
    if (wait) {
        free_.acquire();
    } else if (!free_.try_acquire()) {
        ++dropped_;
        return nullptr;
    }
    filling_ = &slots_[produced_ % slots_.size()];
    return &filling_->rgba;
}

void EncoderThread::submit(int64_t pts) {
    if (!filling_) {
        return;
    }
    filling_->pts = pts;
    filling_->soundMark = soundIn_.load(std::memory_order_acquire);
    filling_->last = false;
    filling_ = nullptr;
    ++produced_;
    // Publishes the slot's fields; the thread reads them only after acquiring ready_.
    ready_.release();
}

void EncoderThread::sound(const float* samples, std::size_t frames, bool wait) {
    // Blocks of at most half the ring, so that a waiting producer always
    // finds room once the thread has caught up.
    const std::size_t most = std::max<std::size_t>(ringFrames_ / 2, 1);
    while (frames > 0) {
        const std::size_t n = std::min(frames, most);
        const uint64_t in = soundIn_.load(std::memory_order_relaxed);
        uint64_t out = soundOut_.load(std::memory_order_acquire);
        while (in - out + n > ringFrames_) {
            if (!wait) {
                // Counts all that is left of this call; blocks already queued stay queued.
                lostSound_.fetch_add(frames, std::memory_order_relaxed);
                return;
            }
            soundOut_.wait(out, std::memory_order_acquire);
            out = soundOut_.load(std::memory_order_acquire);
        }
        const std::size_t at = std::size_t(in % ringFrames_);
        // A block may wrap: with a ring of 1000 frames, 300 frames at position 900 go in as 100 at
        // the end and 200 at the start.
        const std::size_t first = std::min(n, ringFrames_ - at);
        std::memcpy(&ring_[2 * at], samples, first * 2 * sizeof(float));
        std::memcpy(ring_.data(), samples + 2 * first, (n - first) * 2 * sizeof(float));
        soundIn_.store(in + n, std::memory_order_release);
        samples += 2 * n;
        frames -= n;
    }
}

void EncoderThread::silence(uint64_t frames) {
    if (frames == 0) {
        return;
    }
    const uint64_t in = gapsIn_.load(std::memory_order_relaxed);
    if (in - gapsOut_.load(std::memory_order_acquire) >= kGaps) {
        lostSound_.fetch_add(frames, std::memory_order_relaxed);
        return;
    }
    // Takes no room in the ring: the gap is tied to the total of samples queued so far, so it must
    // come from the same thread as sound().
    gaps_[in % kGaps] = {soundIn_.load(std::memory_order_relaxed), frames};
    silenceIn_.fetch_add(frames, std::memory_order_release);
    gapsIn_.store(in + 1, std::memory_order_release);
}

void EncoderThread::fail(const std::string& why) {
    if (!failed_.load(std::memory_order_relaxed)) {
        error_ = why;
        // Stored after the message, so whoever sees the flag with acquire can read error_; later
        // failures do not replace the first.
        failed_.store(true, std::memory_order_release);
    }
}

void EncoderThread::writeSoundUpTo(uint64_t mark) {
    uint64_t out = soundOut_.load(std::memory_order_relaxed);
    for (;;) {
        // The silence due here first, then the samples up to the next gap.
        const uint64_t gaps = gapsIn_.load(std::memory_order_acquire);
        uint64_t g = gapsOut_.load(std::memory_order_relaxed);
        for (; g < gaps && gaps_[g % kGaps].at <= out; ++g) {
            for (uint64_t left = gaps_[g % kGaps].frames; left > 0;) {
                const auto n = std::size_t(std::min<uint64_t>(left, zeros_.size() / 2));
                if (!failed() && !writer_.writeSound(zeros_.data(), int(n))) {
                    fail(writer_.error());
                }
                left -= n;
            }
            gapsOut_.store(g + 1, std::memory_order_release);
        }
        if (out >= mark) {
            return;
        }
        // With 0 written, a mark of 800 and a gap of 100 at 500, this writes 500 samples, then 100
        // zeros, then the other 300 samples.
        const uint64_t end = g < gaps ? std::min(mark, gaps_[g % kGaps].at) : mark;
        while (out < end) {
            const std::size_t at = std::size_t(out % ringFrames_);
            const std::size_t n = std::size_t(std::min<uint64_t>(end - out, ringFrames_ - at));
            // After a failure the sound is still taken, so no producer waits.
            if (!failed() && !writer_.writeSound(&ring_[2 * at], int(n))) {
                fail(writer_.error());
            }
            out += n;
            soundOut_.store(out, std::memory_order_release);
            soundOut_.notify_one();
        }
    }
}

void EncoderThread::run() {
    using namespace std::chrono_literals;
    for (;;) {
        if (writeWhileIdle_) {
            if (!ready_.try_acquire_for(20ms)) {
                writeSoundUpTo(soundIn_.load(std::memory_order_acquire));
                continue;
            }
        } else {
            // Here sound leaves the ring only when a picture or the end marker arrives, so the
            // ring must hold what comes between two pictures.
            ready_.acquire();
        }
        Slot& slot = slots_[consumed_ % slots_.size()];
        ++consumed_;
        if (slot.last) {
            writeSoundUpTo(soundIn_.load(std::memory_order_acquire));
            break;
        }
        writeSoundUpTo(slot.soundMark);
        if (!failed()) {
            if (writer_.writePicture(slot.rgba.data(), slot.pts)) {
                written_.fetch_add(1, std::memory_order_relaxed);
            } else {
                fail(writer_.error());
            }
        }
        // Given back after a failure too, so a waiting picture() is not stuck.
        free_.release();
    }
    if (!writer_.close() && !failed()) {
        fail(writer_.error());
    }
}

bool EncoderThread::finish() {
    if (finished_) {
        return ok_;
    }
    finished_ = true;
    if (filling_) {
        // A buffer taken but never handed over goes back unwritten.
        filling_ = nullptr;
        free_.release();
    }
    // The end marker needs a free slot like a picture, or it would overwrite one still queued.
    free_.acquire();
    Slot& end = slots_[produced_ % slots_.size()];
    end.last = true;
    ++produced_;
    ready_.release();
    thread_.join();
    ok_ = !failed();
    return ok_;
}

}  // namespace platform
