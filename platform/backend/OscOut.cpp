/*
 * Passes the toy's events from the thread that plays them to a UDP address as OSC messages.
 * toyEvent() queues an event and rings; run(), on a thread of its own, turns each event into one
 * message, so sending does not hold up a frame. The constructor checks the address before it
 * starts that thread, and nothing arrives until listen() is called. The destructor shuts off the
 * source, lets the sender empty the queue and reports losses last.
 */
#include "platform/backend/OscOut.h"

#include <lo/lo.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/backend/common/CommandLine.h"
#include "platform/backend/common/InputText.h"
#include "platform/kit/StringPitch.h"

namespace platform {
namespace {

struct HostPort {
    std::string host, port;
};

// HOST:PORT, the port a whole number from 1 to 65535; an IPv6 host in
// brackets ([::1]:9000).
std::optional<HostPort> splitHostPort(std::string_view text) {
    // The last colon divides host and port, so [::1]:9000 gives the host ::1 and the port 9000.
    // Without brackets, ::1:9000 is refused, since its last colon could as well belong to the
    // address.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<unsigned> n = parseWhole<unsigned>(port);
    if (host.empty() || !n || *n < 1 || *n > 65535) {
        return std::nullopt;
    }
    return HostPort{std::string(host), std::to_string(*n)};
}

float soundingPitch(float setHz) {
    return float(stringPitch::soundingPitch(setHz));
}

}  // namespace

OscOut::OscOut(std::string_view hostPort) {
    const std::string said = "--osc-out: " + quoteInput(hostPort);
    const std::optional<HostPort> hp = splitHostPort(hostPort);
    if (!hp) {
        throw UsageError(said + " is not HOST:PORT (a port from 1 to 65535)");
    }
    // Resolved here, so that an unknown host stops the program before it plays.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(hp->host.c_str(), hp->port.c_str(), &hints, &found); rc != 0) {
        throw UsageError(said + ": cannot find the host " + quoteInput(hp->host) + " (" +
                         gai_strerror(rc) + ")");
    }
    freeaddrinfo(found);
    host_ = hp->host;
    port_ = hp->port;
    // Started last: run() reads host_ and port_ at once, and a constructor that throws before this
    // leaves no thread to join.
    sender_ = std::thread([this] { run(); });
}

OscOut::~OscOut() {
    // No event may be pushed once the sender is told to stop, or its last pass over the queue
    // could miss it. lastError_ is a plain string that the sender writes, so it is read only after
    // join().
    if (listening_) {
        toyEvents::stopListening(this);
    }
    stopping_.store(true, std::memory_order_release);
    doorbell_.wake();
    sender_.join();
    if (const uint64_t n = dropped()) {
        std::fprintf(stderr,
                     "carombox: OSC: %llu messages dropped: the toy told more than the sender "
                     "could pass on\n",
                     static_cast<unsigned long long>(n));
    }
    if (const uint64_t n = failed()) {
        std::fprintf(stderr, "carombox: OSC: %llu messages could not be sent to %s: %s\n",
                     static_cast<unsigned long long>(n),
                     nameForMessage(host_ + ":" + port_).c_str(),
                     nameForMessage(lastError_).c_str());
    }
}

void OscOut::listen() {
    if (!listening_) {
        listening_ = toyEvents::listen(this);
    }
}

void OscOut::toyEvent(const ToyEvent& event) {
    // aimed_ lets the first aim through even when it equals the zeros the fields start with.
    if (event.kind == ToyEvent::Kind::Aim) {
        if (aimed_ && event.x == aimX_ && event.y == aimY_ && event.pitch == aimPitch_) {
            return;
        }
    }
    if (!queue_.push(event)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Remembered only once it is queued: an aim that a full queue refused goes out if the toy
    // tells it again.
    if (event.kind == ToyEvent::Kind::Aim) {
        aimed_ = true;
        aimX_ = event.x;
        aimY_ = event.y;
        aimPitch_ = event.pitch;
    }
    doorbell_.ring();
}

void OscOut::run() {
    // If no address can be made, each event keeps rc at -1 and counts as failed, while the queue
    // still empties.
    lo_address to = lo_address_new_with_proto(LO_UDP, host_.c_str(), port_.c_str());
    const auto send = [&](const ToyEvent& e) {
        int rc = -1;
        if (to) {
            switch (e.kind) {
                case ToyEvent::Kind::Launch:
                    rc = lo_send(to, "/carombox/launch", "iffffi", e.id, e.x, e.y,
                                 soundingPitch(e.pitch), std::hypot(e.vx, e.vy), e.buildingKind);
                    break;
                case ToyEvent::Kind::Collide:
                    rc = lo_send(to, "/carombox/collide", "iiff", e.id, e.other, e.x, e.y);
                    break;
                case ToyEvent::Kind::Retire:
                    rc = lo_send(to, "/carombox/retire", "i", e.id);
                    break;
                case ToyEvent::Kind::Aim:
                    rc = lo_send(to, "/carombox/aim", "fff", e.x, e.y, soundingPitch(e.pitch));
                    break;
            }
        }
        if (rc < 0) {
            failed_.fetch_add(1, std::memory_order_relaxed);
            lastError_ = to && lo_address_errstr(to) ? lo_address_errstr(to)
                                                     : "liblo could not make the address";
        } else {
            sent_.fetch_add(1, std::memory_order_release);
        }
    };
    for (;;) {
        while (const std::optional<ToyEvent> e = queue_.pop()) {
            send(*e);
        }
        // A push may have come after the loop above found the queue empty and before the stop was
        // set. Seeing the stop makes such a push visible, hence the second pass.
        if (stopping_.load(std::memory_order_acquire)) {
            // Whatever was pushed before the stop has been sent above.
            while (const std::optional<ToyEvent> e = queue_.pop()) {
                send(*e);
            }
            break;
        }
        doorbell_.sleepUnless(
            [this] { return !queue_.empty() || stopping_.load(std::memory_order_acquire); });
    }
    if (to) {
        lo_address_free(to);
    }
}

}  // namespace platform
