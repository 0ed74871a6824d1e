#include "platform/backend/MidiOut.h"

#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

#include <RtMidi.h>

#include "platform/backend/common/CommandLine.h"
#include "platform/backend/common/InputText.h"

namespace platform {
namespace {

constexpr const char* kAlsaSequencer = "/dev/snd/seq";

void quiet(const char*) {}

void jackError(const char* text) {
    std::fprintf(stderr, "carombox: JACK: %s\n", text);
}

}  // namespace

// A JACK client of our own, with no ports, that counts the server's process
// cycles: how the sender knows that what it sent has been passed on.
class JackCycles {
  public:
    //! Opens it when a JACK server runs; never starts one.
    static std::unique_ptr<JackCycles> open() {
        // A missing server is an answer, not an error to print.
        jack_set_error_function(quiet);
        jack_set_info_function(quiet);
        jack_status_t status{};
        jack_client_t* client = jack_client_open("carombox-cycles", JackNoStartServer, &status);
        jack_set_error_function(jackError);
        if (!client) {
            return nullptr;
        }
        std::unique_ptr<JackCycles> cycles(new JackCycles(client));
        if (jack_set_process_callback(client, count, cycles.get()) != 0 ||
            jack_activate(client) != 0) {
            return nullptr;
        }
        return cycles;
    }
    ~JackCycles() { jack_client_close(client_); }
    JackCycles(const JackCycles&) = delete;
    JackCycles& operator=(const JackCycles&) = delete;

    //! Returns once `n` more cycles have begun, or after two seconds (a
    //! server that stalls or has gone).
    void await(uint64_t n) const {
        const uint64_t until = cycles_.load(std::memory_order_acquire) + n;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (cycles_.load(std::memory_order_acquire) < until &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

  private:
    explicit JackCycles(jack_client_t* client) : client_(client) {}
    static int count(jack_nframes_t, void* self) {
        static_cast<JackCycles*>(self)->cycles_.fetch_add(1, std::memory_order_release);
        return 0;
    }
    jack_client_t* client_;
    std::atomic<uint64_t> cycles_{0};
};

namespace {

bool alsaSequencer() {
    return ::access(kAlsaSequencer, R_OK | W_OK) == 0;
}

// Errors of RtMidi while the port is opened: kept, for the one message that
// tells the user (RtMidi would otherwise print them or throw mid-way).
void keepError(RtMidiError::Type, const std::string& text, void* kept) {
    static_cast<std::string*>(kept)->assign(text);
}

struct System {
    RtMidi::Api api;
    const char* name;
};

}  // namespace

std::unique_ptr<MidiOut> MidiOut::open(const std::string& port) {
    // RtMidi's JACK output asks for a server without starting one, and then,
    // if none runs, registers its port on a client it does not have and
    // crashes: so the server is asked for first, by a client of our own.
    std::unique_ptr<JackCycles> cycles = JackCycles::open();
    std::vector<System> systems;
    if (cycles) {
        systems.push_back({RtMidi::UNIX_JACK, "JACK"});
    }
    if (alsaSequencer()) {
        systems.push_back({RtMidi::LINUX_ALSA, "ALSA"});
    }
    if (systems.empty()) {
        std::fprintf(stderr,
                     "carombox: --midi-out: no MIDI system here (no JACK server runs, and there is "
                     "no ALSA sequencer at %s): playing without MIDI out\n",
                     kAlsaSequencer);
        return nullptr;
    }
    std::string said = "--midi-out";
    std::vector<std::string> seen;
    for (const System& system : systems) {
        std::string error;
        std::unique_ptr<RtMidiOut> out;
        try {
            out = std::make_unique<RtMidiOut>(system.api, kName);
        } catch (const RtMidiError& e) {
            if (port.empty()) {
                throw std::runtime_error(said + ": no " + system.name +
                                         " MIDI client: " + e.getMessage());
            }
            continue;
        }
        out->setErrorCallback(keepError, &error);
        const bool jack = system.api == RtMidi::UNIX_JACK;
        if (port.empty()) {
            out->openVirtualPort(kName);
            if (!error.empty()) {
                std::string why = said;
                why += ": cannot open a ";
                why += system.name;
                why += " MIDI port: ";
                throw std::runtime_error(why + error);
            }
            std::fprintf(stderr,
                         "carombox: MIDI out on %s: the port %s:%s (connect a synthesizer to it)\n",
                         system.name, kName, kName);
            return std::unique_ptr<MidiOut>(
                new MidiOut(std::move(out), jack ? std::move(cycles) : nullptr));
        }
        const unsigned count = out->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            const std::string name = out->getPortName(i);
            seen.push_back(quoteInput(name) + " (" + system.name + ")");
            if (name.find(port) == std::string::npos) {
                continue;
            }
            out->openPort(i, kName);
            if (!error.empty() || !out->isPortOpen()) {
                std::string why = said;
                why += ": cannot connect to ";
                why += quoteInput(name);
                why += ": ";
                throw std::runtime_error(why + error);
            }
            std::fprintf(stderr, "carombox: MIDI out on %s: to %s\n", system.name,
                         quoteInput(name).c_str());
            return std::unique_ptr<MidiOut>(
                new MidiOut(std::move(out), jack ? std::move(cycles) : nullptr));
        }
    }
    std::string list;
    for (const std::string& name : seen) {
        list += "\n  " + name;
    }
    throw UsageError(
        said + ": no MIDI input port's name contains " + quoteInput(port) +
        (seen.empty() ? "; there are no MIDI input ports" : "; the ports are:" + list));
}

MidiOut::MidiOut(std::unique_ptr<RtMidiOut> out, std::unique_ptr<JackCycles> cycles)
    : out_(std::move(out)), cycles_(std::move(cycles)) {
    out_->setErrorCallback([](RtMidiError::Type type, const std::string& text,
                              void* self) { onError(int(type), text, self); },
                           this);
    sender_ = std::thread([this] { run(); });
}

MidiOut::~MidiOut() {
    if (listening_) {
        toyEvents::stopListening(this);
    }
    stopping_.store(true, std::memory_order_release);
    doorbell_.wake();
    sender_.join();
    out_.reset();
    cycles_.reset();
    if (const uint64_t n = dropped()) {
        std::fprintf(stderr,
                     "carombox: MIDI out: %llu events dropped: the toy told more than the sender "
                     "could pass on\n",
                     static_cast<unsigned long long>(n));
    }
    if (const uint64_t n = failed()) {
        std::fprintf(stderr, "carombox: MIDI out: %llu messages could not be sent: %s\n",
                     static_cast<unsigned long long>(n), nameForMessage(lastError_).c_str());
    }
}

void MidiOut::onError(int, const std::string& text, void* self) {
    auto* me = static_cast<MidiOut*>(self);
    me->failed_.fetch_add(1, std::memory_order_relaxed);
    me->lastError_ = text;
}

void MidiOut::listen() {
    if (!listening_) {
        listening_ = toyEvents::listen(this);
    }
}

void MidiOut::push(const Item& item) {
    if (!queue_.push(item)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    doorbell_.ring();
}

void MidiOut::toyEvent(const ToyEvent& event) {
    push({event, 0});
}

// The encoder ends the notes that rang down at the start of a frame, before
// that frame's events: the end of frame N is the start of N + 1.
void MidiOut::toyFrameEnded(int frame) {
    push({ToyEvent{}, frame + 1});
}

void MidiOut::midi(const uint8_t* bytes, int size) {
    out_->sendMessage(bytes, std::size_t(size));
}

void MidiOut::run() {
    encoder_.configure(*this);
    encoder_.beginFrame(1, *this);
    const auto take = [this] {
        while (const std::optional<Item> item = queue_.pop()) {
            if (item->frame > 0) {
                encoder_.beginFrame(item->frame, *this);
            } else {
                encoder_.event(item->event, *this);
            }
        }
    };
    for (;;) {
        take();
        if (stopping_.load(std::memory_order_acquire)) {
            // Whatever was pushed before the stop, then the end of every note.
            take();
            encoder_.allOff(*this);
            break;
        }
        doorbell_.sleepUnless(
            [this] { return !queue_.empty() || stopping_.load(std::memory_order_acquire); });
    }
    // RtMidi's JACK output hands its messages to JACK's thread through a
    // ring that the next cycle empties into the port, and the clients
    // connected to it read them later in that cycle. Closing the port waits
    // only for a cycle of its own to begin, so it could take the port away
    // before a reader has had what was sent last: three cycles begin first,
    // and a cycle begins only when every client has finished the one before.
    // (ALSA's output has delivered each message as it was sent.)
    if (cycles_) {
        cycles_->await(3);
    }
    out_->closePort();
}

}  // namespace platform
