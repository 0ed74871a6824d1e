/*
 * Runs a private jackd with the dummy driver and records the MIDI that reaches a client on it. The
 * server object forks the daemon, then polls until a probe client can connect, the process ends or
 * time runs out, leaving either a ready flag or an error text. The reader registers an input port,
 * and its process callback appends events to a fixed store. An atomic count publishes them to the
 * test's thread, which polls it or copies out what has arrived.
 */
#include "tests/support/JackServer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/Reap.h"

namespace testing_support {
namespace {

void quiet(const char*) {}

// A client on `server` if it runs, without starting one; nullptr if not.
jack_client_t* openOn(const std::string& server, const char* client) {
    // These handlers are global to the process, so JACK's messages stay silenced after this call,
    // for other clients too.
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    return jack_client_open(client, static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                            &status, server.c_str());
}

}  // namespace

std::string jackdProgram() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
        std::string program = std::string(dir) + "/jackd";
        if (::access(program.c_str(), X_OK) == 0) {
            return program;
        }
    }
    return "";
}

JackServer::JackServer() {
    // The process id separates concurrent test programs, and this counter separates servers within
    // one program.
    static std::atomic<int> made{0};
    name_ = "carombox-test-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
    const std::string program = jackdProgram();
    if (program.empty()) {
        error_ = "jackd is not installed";
        return;
    }
    std::vector<std::string> args = {program, "--no-realtime", "--sync", "-n", name_, "-d", "dummy",
                                     "-r",    "48000",         "-p",     "256"};
    // execv wants a null-terminated array of mutable pointers. They point into the strings of
    // args, which must stay unchanged until the exec, and building them before the fork spares the
    // child any allocation.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid_ < 0) {
        error_ = "cannot start jackd";
        return;
    }
    // Ready once a client can connect; a server that ended is an answer too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is already reaped, so its id may be reused; -1 keeps the destructor from
            // signalling it.
            pid_ = -1;
            std::ostringstream why;
            why << "jackd ended before it was ready (wait status " << status << ")";
            error_ = why.str();
            return;
        }
        if (jack_client_t* probe = openOn(name_, "carombox-test-probe")) {
            jack_client_close(probe);
            ready_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // pid_ stays set here, so the destructor still stops the slow server.
    error_ = "jackd was not ready after 20 s";
}

JackServer::~JackServer() {
    // The guard matters because kill with -1 would signal every process it may reach.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        reapWithin(pid_, status, 20);
    }
}

MidiReader::MidiReader(const std::string& server, const std::string& client) {
    client_ = openOn(server, client.c_str());
    if (!client_) {
        return;
    }
    port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // The port is registered before activation because the callback, which may run as soon as the
    // client is active, reads port_.
    if (!port_ || jack_set_process_callback(client_, process, this) != 0 ||
        jack_activate(client_) != 0) {
        jack_client_close(client_);
        // A null client_ marks the failed reader: port() then gives an empty string and the
        // destructor does nothing.
        client_ = nullptr;
    }
}

MidiReader::~MidiReader() {
    if (client_) {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
}

std::string MidiReader::port() const {
    return client_ ? jack_port_name(port_) : "";
}

std::vector<MidiReader::Message> MidiReader::messages() const {
    // The acquire pairs with the release store in process, so the first n entries are fully
    // written before they are copied.
    const std::size_t n = count_.load(std::memory_order_acquire);
    return {kept_.begin(), kept_.begin() + std::ptrdiff_t(n)};
}

// Polls every millisecond and gives up after 10 seconds. An n above kCapacity can only time out,
// since the count stops there.
bool MidiReader::waitFor(std::size_t n) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count_.load(std::memory_order_acquire) < n) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Called on JACK's own thread once per cycle, so it neither locks nor allocates.
int MidiReader::process(uint32_t frames, void* arg) {
    auto* self = static_cast<MidiReader*>(arg);
    void* buffer = jack_port_get_buffer(self->port_, frames);
    const uint32_t events = jack_midi_get_event_count(buffer);
    // Relaxed is enough because only this callback changes the count.
    std::size_t n = self->count_.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < events; ++i) {
        jack_midi_event_t event{};
        if (jack_midi_event_get(&event, buffer, i) != 0) {
            continue;
        }
        // A message that is too long or finds the store full is dropped and flagged, while later
        // events are still looked at.
        if (n == kCapacity || event.size > 3) {
            self->overflowed_.store(true, std::memory_order_release);
            continue;
        }
        // Zeroed first, so the bytes a shorter message does not fill compare as 0.
        Message m{};
        for (std::size_t b = 0; b < event.size; ++b) {
            m[b] = event.buffer[b];
        }
        self->kept_[n++] = m;
    }
    // One store publishes the whole cycle's messages, after their bytes are in place.
    self->count_.store(n, std::memory_order_release);
    return 0;
}

}  // namespace testing_support
