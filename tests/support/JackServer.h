// A JACK server of the test's own on the dummy driver (no sound card), under
// a name no other test shares, and a small JACK client that owns a MIDI input
// port and keeps every message that arrives there, for the live MIDI tests
// and the benchmark.
#pragma once

#include <jack/jack.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

//! Where jackd (Debian's jackd2) is, or "" when it is not installed.
std::string jackdProgram();

class JackServer {
  public:
    //! Starts jackd on the dummy driver, in synchronous mode (each cycle
    //! begins once every client has finished the one before), under a name
    //! of its own, and returns
    //! once a client can connect to it; ready() is false when it could not.
    JackServer();
    //! Stops the server and waits for it to end.
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool ready() const { return ready_; }
    //! The server's name, for JACK_DEFAULT_SERVER.
    const std::string& name() const { return name_; }
    //! What went wrong when it is not ready.
    const std::string& error() const { return error_; }

  private:
    std::string name_;
    std::string error_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

//! A client named `client` on `server` with one MIDI input port, "in", that
//! keeps the short messages (up to 3 bytes) that arrive, in order.
class MidiReader {
  public:
    static constexpr std::size_t kCapacity = 1 << 16;
    using Message = std::array<uint8_t, 3>;

    MidiReader(const std::string& server, const std::string& client);
    ~MidiReader();
    MidiReader(const MidiReader&) = delete;
    MidiReader& operator=(const MidiReader&) = delete;

    bool ready() const { return client_ != nullptr; }
    //! The port's full name, client:in.
    std::string port() const;
    //! What has arrived so far, and whether more came than it could keep.
    std::vector<Message> messages() const;
    //! Waits until `n` messages have arrived; false after ten seconds.
    bool waitFor(std::size_t n) const;
    bool overflowed() const { return overflowed_.load(std::memory_order_acquire); }

  private:
    static int process(uint32_t frames, void* self);

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    // Written by JACK's thread only; count_ publishes them.
    std::vector<Message> kept_ = std::vector<Message>(kCapacity);
    std::atomic<std::size_t> count_{0};
    std::atomic<bool> overflowed_{false};
};

}  // namespace testing_support
