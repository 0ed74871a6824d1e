// Costs of one playfield frame and one audio buffer, each beside the floor
// its dependency sets: the same GL calls or the same STK calls made from a
// bare loop.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stk/Plucked.h>
#include <stk/Shakers.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BusyField.h"
#include "platform/backend/MidiOut.h"
#include "platform/backend/OscOut.h"
#include "platform/backend/headless/EglContext.h"
#include "platform/backend/headless/HeadlessAudio.h"
#include "platform/backend/headless/MidiFileRecorder.h"
#include "platform/backend/media/Offscreen.h"
#include "platform/kit/PitchSnap.h"
#include "platform/kit/StringPitch.h"
#include "platform/kit/Tuning.h"
#include "platform/ui/AppBackend.h"
#include "renderer.h"
#include "tests/support/JackServer.h"

namespace {

struct Stage {
    std::unique_ptr<platform::EglContext> context;
    std::unique_ptr<platform::Offscreen> target;
    platform::HeadlessAudio audio;

    Stage() {
        platform::keepFreedMemory();  // as the program does
        context = platform::EglContext::create();
        context->makeCurrent();
        target = std::make_unique<platform::Offscreen>(320, 480);
        platform::setAudioOutput(&audio);
        init();
        MoAudio::stop();  // the benchmarks call audio_callback themselves
    }
};

Stage& stage() {
    static Stage s;
    return s;
}

// The busy field, with three fingers held, so the aim line and three
// markers are drawn.
void busyField() {
    stage();
    fillBusyField();
    const Vector3D fingers[3] = {{100, 100, 0}, {300, 100, 0}, {200, 250, 0}};
    for (int i = 0; i < kNumTouches; ++i) {
        g_touches[i]->active = true;
        g_touches[i]->position = fingers[i];
    }
    g_numActiveTouches = 3;
}

void BM_FrameStepWithoutDrawing(benchmark::State& state) {
    busyField();
    // Millions of steps: a budget that no building spends in them.
    setCollisionNum(7e8f);
    for (auto _ : state) {
        updateProjectiles();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameStepWithoutDrawing);

void finish() {
    // Waits for llvmpipe, so the time is that of the drawing, not its queueing.
    uint8_t pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    benchmark::DoNotOptimize(pixel);
}

void BM_Render(benchmark::State& state) {
    busyField();
    stage().target->bind();
    for (auto _ : state) {
        render();
        finish();
    }
}
BENCHMARK(BM_Render)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The GL calls of one busy frame without the playfield around them.
void BM_RenderGlFloor(benchmark::State& state) {
    busyField();
    stage().target->bind();
    static const GLfloat quad[8] = {-30, -30, 30, -30, -30, 30, 30, 30};
    static const GLfloat tex[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    static const GLfloat normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    auto sprite = [](const Entity& e, GLuint texture, float scale) {
        glPushMatrix();
        glTranslatef(e.position.x, e.position.y, 0);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glPushMatrix();
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glColor4f(1, 1, 1, 1);
        glVertexPointer(2, GL_FLOAT, 0, quad);
        glNormalPointer(GL_FLOAT, 0, normals);
        glTexCoordPointer(2, GL_FLOAT, 0, tex);
        glRotatef(e.orientation.x, 0, 0, 1);
        glScalef(scale, scale, scale);
        glBindTexture(GL_TEXTURE_2D, texture);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glPopMatrix();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glPopMatrix();
    };
    for (auto _ : state) {
        glClearColor(0, 0, 0, 0.5f);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrthof(0, 320, 0, 480, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(160, 240, 0);
        glRotatef(-90, 0, 0, 1);
        glTranslatef(-240, -160, 0);
        glEnableClientState(GL_VERTEX_ARRAY);
        const GLfloat line[6] = {300, 100, 200, 250, 100, 100};
        glPushMatrix();
        glVertexPointer(2, GL_FLOAT, 0, line);
        glEnableClientState(GL_VERTEX_ARRAY);
        glColor4f(0, 0.7f, 0, 0);
        glLineWidth(2);
        glDrawArrays(GL_LINE_STRIP, 0, 3);
        glPopMatrix();
        for (const TouchEntity* t : g_touches) {
            sprite(*t, g_texture[3], 1.0f);
        }
        for (const Projectile* p : g_bouncers) {
            sprite(*p, g_texture[p->textureIndex], 1.0f);
            if (p->collisionCount >= (3 * maxCollisions) / 5) {
                sprite(*p, g_texture[4], 0.75f);
            }
        }
        finish();
    }
}
BENCHMARK(BM_RenderGlFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr unsigned long kBuffer = 512;

void BM_AudioCallback(benchmark::State& state) {
    stage();
    std::vector<float> buffer(2 * kBuffer);
    pluckah->pluck(1.0);
    for (auto _ : state) {
        playCollisionSound();
        audio_callback(buffer.data(), kBuffer, nullptr);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_AudioCallback)->Unit(benchmark::kMicrosecond);

// The same voice calls from a bare loop: one strike, then per frame a retune
// and four ticks.
void BM_AudioStkFloor(benchmark::State& state) {
    stk::Plucked string(200.0);
    stk::Shakers shaker;
    std::vector<float> buffer(2 * kBuffer);
    string.pluck(1.0);
    for (auto _ : state) {
        shaker.noteOn(1.0, 0.9);
        for (unsigned long i = 0; i < kBuffer; ++i) {
            string.setFrequency(440.0);
            float l = float(string.tick(0));
            float r = float(string.tick(0));
            buffer[2 * i] = float(double(l) + shaker.tick(0));
            buffer[2 * i + 1] = float(double(r) + shaker.tick(0));
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_AudioStkFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

// Where the instrument's live outputs go in the benchmark: a JACK server of
// its own on the dummy driver with a port reading the MIDI, and a socket on
// 127.0.0.1 taking the OSC messages. Made once; without jackd, no MIDI out.
struct LiveOutputs {
    testing_support::JackServer jack;
    std::unique_ptr<testing_support::MidiReader> reader;
    int socket = -1;
    int port = 0;
    std::thread drain;
    std::atomic<bool> stop{false};

    LiveOutputs() {
        if (jack.ready()) {
            ::setenv("JACK_DEFAULT_SERVER", jack.name().c_str(), 1);
            reader = std::make_unique<testing_support::MidiReader>(jack.name(), "bench-reader");
        }
        socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (::bind(socket, reinterpret_cast<sockaddr*>(&at), size) == 0 &&
            ::getsockname(socket, reinterpret_cast<sockaddr*>(&at), &size) == 0) {
            port = ntohs(at.sin_port);
        }
        const timeval wake{0, 100000};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
        drain = std::thread([this] {
            char buffer[2048];
            while (!stop.load()) {
                benchmark::DoNotOptimize(::recv(socket, buffer, sizeof buffer, 0));
            }
        });
    }
    ~LiveOutputs() {
        stop = true;
        drain.join();
        ::close(socket);
    }
};

LiveOutputs& liveOutputs() {
    static LiveOutputs outputs;
    return outputs;
}

// MIDI out to the JACK reader and OSC out to the UDP socket, both listening
// to the toy; false, the benchmark skipped, where no JACK server runs.
bool openLiveOutputs(benchmark::State& state, std::unique_ptr<platform::MidiOut>& midiOut,
                     std::unique_ptr<platform::OscOut>& oscOut) {
    LiveOutputs& live = liveOutputs();
    if (!live.reader || !live.reader->ready()) {
        state.SkipWithError(("no JACK server for MIDI out: " + live.jack.error()).c_str());
        return false;
    }
    midiOut = platform::MidiOut::open("bench-reader");
    midiOut->listen();
    oscOut = std::make_unique<platform::OscOut>("127.0.0.1:" + std::to_string(live.port));
    oscOut->listen();
    return true;
}

// What the live outputs lost, if they were on.
void countDropped(benchmark::State& state, const platform::MidiOut* midiOut,
                  const platform::OscOut* oscOut) {
    if (midiOut) {
        state.counters["midi_dropped"] = double(midiOut->dropped());
        state.counters["osc_dropped"] = double(oscOut->dropped());
    }
}

// A busy frame with two fingers aiming, so the pitch is set (and snapped)
// every frame: as it is (0); as an instrument (1), with a major scale and the
// MIDI file recording, its events encoded after each frame; and (2) that,
// with MIDI played live to a JACK port and OSC sent to 127.0.0.1, each from
// its own sender thread.
void BM_RenderAsInstrument(benchmark::State& state) {
    busyField();
    g_touches[2]->active = false;
    g_numActiveTouches = 2;
    stage().target->bind();
    namespace sp = platform::stringPitch;
    const platform::Tuning major = platform::Tuning::builtIn(
        "major", 440.0, sp::soundingPitch(sp::kLowestSet), sp::soundingPitch(sp::kHighestSet));
    std::unique_ptr<platform::MidiFileRecorder> midi;
    std::unique_ptr<platform::MidiOut> midiOut;
    std::unique_ptr<platform::OscOut> oscOut;
    if (state.range(0) >= 1) {
        platform::pitchSnap::install(&major, platform::Snap::Nearest);
        midi = std::make_unique<platform::MidiFileRecorder>();
        midi->listen();
    }
    if (state.range(0) >= 2) {
        if (!openLiveOutputs(state, midiOut, oscOut)) {
            return;
        }
    }
    int frame = 0;
    for (auto _ : state) {
        render();
        platform::toyEvents::endFrame(++frame);
        finish();
    }
    countDropped(state, midiOut.get(), oscOut.get());
    platform::pitchSnap::install(nullptr, platform::Snap::Nearest);
}
// The frame step alone, its collisions told to the live outputs (1) or to
// nobody (0): what the queues add on the toy's thread. Between frames, out of
// the timing, the senders have a few milliseconds to empty the queues, as
// they have between display frames; the counters say whether any was lost.
void BM_FrameStepWithLiveOutputs(benchmark::State& state) {
    busyField();
    setCollisionNum(7e8f);
    std::unique_ptr<platform::MidiOut> midiOut;
    std::unique_ptr<platform::OscOut> oscOut;
    if (state.range(0)) {
        if (!openLiveOutputs(state, midiOut, oscOut)) {
            return;
        }
    }
    int frame = 0;
    for (auto _ : state) {
        updateProjectiles();
        platform::toyEvents::endFrame(++frame);
        benchmark::ClobberMemory();
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.ResumeTiming();
    }
    countDropped(state, midiOut.get(), oscOut.get());
}
BENCHMARK(BM_FrameStepWithLiveOutputs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_RenderAsInstrument)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// What snapping adds to the aim of one frame: the sounding pitch, the scale's
// note and the frequency that sounds it.
void BM_SnapPitch(benchmark::State& state) {
    namespace sp = platform::stringPitch;
    const platform::Tuning major = platform::Tuning::builtIn(
        "major", 440.0, sp::soundingPitch(sp::kLowestSet), sp::soundingPitch(sp::kHighestSet));
    platform::pitchSnap::install(&major, platform::Snap::Nearest);
    float aim = 200.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::pitchSnap::apply(aim));
        aim = aim > 1700.0f ? 200.0f : aim + 1.37f;
    }
    platform::pitchSnap::install(nullptr, platform::Snap::Nearest);
}
BENCHMARK(BM_SnapPitch);

BENCHMARK_MAIN();
