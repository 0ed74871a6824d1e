// A fixed-size ring for handing values from one thread to one other without
// locks or allocation: the producer (the toy's thread inside the frame step)
// never waits; when the ring is full its push() fails and it is up to the
// caller to count what was lost.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

template <typename T, std::size_t N>
class SpscQueue {
    static_assert(N > 0 && (N & (N - 1)) == 0, "the capacity is a power of two");

  public:
    static constexpr std::size_t kCapacity = N;

    //! Producer only. False, and nothing queued, when the ring is full.
    bool push(const T& value) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == N) {
            return false;
        }
        slots_[tail & (N - 1)] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    //! Consumer only. Whether nothing is queued.
    bool empty() const {
        return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_acquire);
    }

    //! Consumer only. The oldest value, or nothing when the ring is empty.
    std::optional<T> pop() {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) {
            return std::nullopt;
        }
        T value = slots_[head & (N - 1)];
        head_.store(head + 1, std::memory_order_release);
        return value;
    }

  private:
    std::array<T, N> slots_{};
    // Counters that only grow; their difference is the fill. Apart, so the
    // two threads do not share a cache line.
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

// How a producer wakes the consumer of a queue that sleeps while it is empty,
// making a system call only when the consumer is asleep: a push costs the
// producer one atomic exchange, not a futex wake, so telling many events in
// a frame stays cheap.
class Doorbell {
  public:
    //! Producer, after each push. Both sides exchange the flag, so whichever
    //! comes second sees the other: either the consumer finds the push
    //! before it sleeps, or this finds it asleep and wakes it.
    void ring() {
        if (asleep_.exchange(false, std::memory_order_acq_rel)) {
            bell_.fetch_add(1, std::memory_order_release);
            bell_.notify_one();
        }
    }

    //! Any thread: wakes the consumer whether it sleeps or is about to.
    void wake() {
        asleep_.store(false, std::memory_order_release);
        bell_.fetch_add(1, std::memory_order_release);
        bell_.notify_one();
    }

    //! Consumer: sleeps until rung, unless `ready()` (something queued, or
    //! the end) already holds.
    template <typename Ready>
    void sleepUnless(Ready ready) {
        const uint32_t seen = bell_.load(std::memory_order_acquire);
        asleep_.exchange(true, std::memory_order_acq_rel);
        if (ready()) {
            asleep_.store(false, std::memory_order_release);
            return;
        }
        bell_.wait(seen, std::memory_order_acquire);
    }

  private:
    std::atomic<uint32_t> bell_{0};
    std::atomic<bool> asleep_{false};
};

}  // namespace platform
