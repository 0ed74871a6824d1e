// A fixed-size ring for handing values from one thread to one other without
// locks or allocation: the producer (the toy's thread inside the frame step)
// never waits; when the ring is full its push() fails and it is up to the
// caller to count what was lost.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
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

}  // namespace platform
