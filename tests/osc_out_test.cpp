// OSC out: a receiver on 127.0.0.1 reads with liblo what the toy plays, every
// launch and collision in order and none lost, with the values the toy told;
// the queue between the toy's thread and the sender; bad addresses as the
// user sees them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/OscOut.h"
#include "platform/kit/SpscQueue.h"
#include "platform/kit/StringPitch.h"
#include "tests/support/Files.h"
#include "tests/support/PlayfieldHarness.h"
#include "tests/support/Process.h"

namespace {

namespace fs = std::filesystem;
using platform::ToyEvent;
using namespace testing_support;

// One OSC message: its path and its arguments, each as a number.
struct Message {
    std::string path;
    std::vector<double> args;
    bool operator==(const Message&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Message& m) {
    os << m.path;
    for (const double a : m.args) {
        os << ' ' << a;
    }
    return os;
}

// A receiver on 127.0.0.1 at a free port, on a thread of its own, that reads
// every message with liblo and keeps it. (liblo's own server threads listen
// on every interface.)
class Receiver {
  public:
    Receiver() {
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&at), size), 0);
        EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&at), &size), 0);
        port_ = ntohs(at.sin_port);
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { run(); });
    }
    ~Receiver() {
        const uint64_t one = 1;
        EXPECT_EQ(::write(stop_, &one, sizeof one), ssize_t(sizeof one));
        thread_.join();
        ::close(stop_);
        ::close(socket_);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    //! Waits until `n` messages have come; false after ten seconds.
    bool waitFor(std::size_t n) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return messages_.size() >= n; });
    }
    std::vector<Message> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    void run() {
        std::vector<char> buffer(65536);
        for (;;) {
            pollfd fds[2] = {{socket_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents) {
                return;
            }
            const ssize_t n = ::recv(socket_, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                continue;
            }
            int result = 0;
            lo_message m = lo_message_deserialise(buffer.data(), std::size_t(n), &result);
            Message got{"(not OSC)", {}};
            if (m) {
                got.path = lo_get_path(buffer.data(), n);
                const char* types = lo_message_get_types(m);
                lo_arg** argv = lo_message_get_argv(m);
                for (int i = 0; i < lo_message_get_argc(m); ++i) {
                    // liblo packs the arguments at 4 bytes, not at lo_arg's 8.
                    int32_t whole = 0;
                    float real = 0.0f;
                    std::memcpy(types[i] == 'i' ? static_cast<void*>(&whole) : &real, argv[i], 4);
                    got.args.push_back(types[i] == 'i' ? double(whole) : double(real));
                }
                lo_message_free(m);
            }
            {
                std::lock_guard lock(mutex_);
                messages_.push_back(std::move(got));
            }
            arrived_.notify_all();
        }
    }
    int socket_ = -1;
    int stop_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Message> messages_;
};

float sounding(float setHz) {
    return float(platform::stringPitch::soundingPitch(setHz));
}

// The messages the toy's events should make: an aim only when it changed.
std::vector<Message> expected(const std::vector<ToyEvent>& events) {
    std::vector<Message> out;
    const ToyEvent* lastAim = nullptr;
    for (const ToyEvent& e : events) {
        switch (e.kind) {
            case ToyEvent::Kind::Launch:
                out.push_back({"/carombox/launch",
                               {double(e.id), e.x, e.y, sounding(e.pitch), std::hypot(e.vx, e.vy),
                                double(e.buildingKind)}});
                break;
            case ToyEvent::Kind::Collide:
                out.push_back({"/carombox/collide", {double(e.id), double(e.other), e.x, e.y}});
                break;
            case ToyEvent::Kind::Retire:
                out.push_back({"/carombox/retire", {double(e.id)}});
                break;
            case ToyEvent::Kind::Aim:
                if (!lastAim || lastAim->x != e.x || lastAim->y != e.y ||
                    lastAim->pitch != e.pitch) {
                    out.push_back({"/carombox/aim", {e.x, e.y, sounding(e.pitch)}});
                }
                lastAim = &e;
                break;
        }
    }
    return out;
}

using OscPlayfield = PlayfieldTest;

// A busy performance: aiming fingers that move, a building launched every
// few frames from places across the field, so that they crowd and collide.
TEST_F(OscPlayfield, EveryEventArrivesInOrderWithTheToysValues) {
    Receiver receiver;
    ToldEvents told;
    std::size_t launches = 0, collisions = 0;
    {
        platform::OscOut osc(receiver.address());
        osc.listen();
        Finger a, b, c;
        a.at(100, 160);
        b.at(380, 160);
        deliver(UITouchPhaseBegan, {&a});
        renderFrame();
        deliver(UITouchPhaseBegan, {&b});
        for (int frame = 0; frame < 900; ++frame) {
            if (frame % 30 == 0) {
                b.at(300.0f + float(frame % 160), 100.0f + float(frame % 120));
                deliver(UITouchPhaseMoved, {&b});
            }
            if (frame % 6 == 0) {
                c.at(40.0f + float((frame * 37) % 400), 40.0f + float((frame * 53) % 240));
                deliver(UITouchPhaseBegan, {&c});
            } else if (frame % 6 == 3) {
                deliver(UITouchPhaseEnded, {&c});
            }
            renderFrame();
            // Frame by frame, so that the socket never holds more than one
            // frame's messages: UDP may drop what overflows its buffer.
            ASSERT_TRUE(receiver.waitFor(expected(told.events).size())) << "frame " << frame;
        }
        deliver(UITouchPhaseEnded, {&a, &b});
        EXPECT_EQ(osc.dropped(), 0u);
        EXPECT_EQ(osc.failed(), 0u);
    }
    const std::vector<Message> want = expected(told.events);
    const std::vector<Message> got = receiver.messages();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i], want[i]) << "message " << i;
        launches += want[i].path == "/carombox/launch";
        collisions += want[i].path == "/carombox/collide";
    }
    // The performance is as busy as it is meant to be.
    EXPECT_GE(launches, 100u);
    EXPECT_GE(launches + collisions, 1000u);
}

TEST(SpscQueue, KeepsOrderWhenFullAndAcrossTheWrap) {
    platform::SpscQueue<int, 4> q;
    int next = 0, expect = 0;
    for (int round = 0; round < 5; ++round) {
        // Filled to the brim: the fifth push fails and overwrites nothing.
        while (q.push(next)) {
            ++next;
        }
        EXPECT_EQ(next - expect, 4);
        // Half emptied, so the next round's pushes wrap round the ring.
        for (int i = 0; i < 2 + round % 3; ++i) {
            const auto v = q.pop();
            ASSERT_TRUE(v);
            EXPECT_EQ(*v, expect++);
        }
    }
    while (const auto v = q.pop()) {
        EXPECT_EQ(*v, expect++);
    }
    EXPECT_EQ(expect, next);
    EXPECT_FALSE(q.pop());
}

TEST(SpscQueue, HandsEveryValueAcrossThreadsInOrder) {
    platform::SpscQueue<int, 64> q;
    constexpr int kCount = 50000;
    std::thread producer([&] {
        for (int i = 0; i < kCount;) {
            i += q.push(i) ? 1 : 0;
        }
    });
    for (int expect = 0; expect < kCount;) {
        if (const auto v = q.pop()) {
            ASSERT_EQ(*v, expect++);
        }
    }
    producer.join();
}

class OscProgram : public ::testing::Test {
  protected:
    Outcome run(std::vector<std::string> args) {
        args.insert(args.begin(), CAROMBOX_BINARY);
        return testing_support::run(std::move(args), dir_);
    }
    testing_support::ScratchFolder dir_{"carombox-osc"};
};

TEST_F(OscProgram, ThePlayerSendsItsLaunches) {
    Receiver receiver;
    const std::string script = CAROMBOX_SOURCE "/tests/golden/one-launch.script";
    const Outcome r = run({"--headless", "--seed", "7", "--script", script, "--out",
                           (dir_ / "out").string(), "--osc-out", receiver.address()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("OSC"), std::string::npos) << r.err;
    std::vector<Message> launches;
    for (const Message& m : receiver.messages()) {
        if (m.path == "/carombox/launch") {
            launches.push_back(m);
        }
    }
    // Two launches, the second after the aim shortened from 280 to 200 points.
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_FLOAT_EQ(float(launches[0].args[3]), sounding(3.0f * 280.0f));
    EXPECT_FLOAT_EQ(float(launches[1].args[3]), sounding(3.0f * 200.0f));
}

TEST_F(OscProgram, ABadAddressIsAUsageErrorNamingIt) {
    for (const char* address : {"localhost", "localhost:0", "localhost:65536", ":9000", "::1:9000",
                                "nohost.invalid:9000"}) {
        const Outcome r = run({"--headless", "--osc-out", address});
        EXPECT_EQ(r.status, 2) << address;
        EXPECT_NE(r.err.find(std::string("--osc-out: '") + address + "'"), std::string::npos)
            << r.err;
    }
}

}  // namespace
