// What the toy plays, sent as Open Sound Control messages over UDP (liblo)
// for visual tools and synthesizers: launches, collisions, retirements and
// the aim whenever it changes (the README lists the messages). The toy tells
// its events on its own thread inside the frame step, which must not
// allocate, block or send: they go through a fixed lock-free queue to a
// sender thread of this class's own, which makes the liblo calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "platform/kit/SpscQueue.h"
#include "platform/kit/ToyEvents.h"

namespace platform {

class OscOut final : public ToyEventListener {
  public:
    //! Room for what the toy tells in many busy frames; the sender empties
    //! it as it fills.
    static constexpr std::size_t kQueue = 8192;

    //! Resolves `hostPort` (HOST:PORT, or [IPv6]:PORT) and starts the sender.
    //! Throws UsageError naming it when it is not HOST:PORT or the host is
    //! unknown. Listens to nothing until listen().
    explicit OscOut(std::string_view hostPort);
    //! Stops listening, sends what is still queued and ends the sender; says
    //! once, on stderr, how many messages were dropped or failed, if any.
    ~OscOut();
    OscOut(const OscOut&) = delete;
    OscOut& operator=(const OscOut&) = delete;

    void listen();
    void toyEvent(const ToyEvent& event) override;

    //! Messages sent so far, and those lost: the queue was full, or the
    //! send failed.
    uint64_t sent() const { return sent_.load(std::memory_order_acquire); }
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    uint64_t failed() const { return failed_.load(std::memory_order_relaxed); }

  private:
    void run();

    std::string host_;
    std::string port_;
    SpscQueue<ToyEvent, kQueue> queue_;
    // Rung after every push and at the end, for the sender that sleeps.
    Doorbell doorbell_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> sent_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> failed_{0};
    std::string lastError_;  // the sender's, read after it ends
    // The last aim queued: an aim goes out only when it changes.
    bool aimed_ = false;
    float aimX_ = 0.0f, aimY_ = 0.0f, aimPitch_ = 0.0f;
    bool listening_ = false;
    std::thread sender_;
};

}  // namespace platform
