// A performance played in the window replays exactly in the player. Random
// performances (the chaos generator's) are played through the real window
// loop on a virtual X display, with SDL's disk audio running on its own thread
// at the sound card's pace, so the sound's noise is drawn while the toy picks
// buildings, as in live play: busy launches and rattles, fingers, the
// settings and their sliders, pauses (P) and focus changes. The window writes
// its session; at every pause the field's objects and the window's picture
// are kept. The player then plays the session to each pause's frame: its
// objects are the window's, to the last bit, and its picture matches.
//
// Each performance runs in a process of its own (ctest runs each test so), as
// the playfield is set up once per process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backend/common/TouchScript.h"
#include "platform/backend/sdl/SdlApp.h"
#include "platform/kit/MoTouch.h"
#include "platform/ui/UIApplication.h"
#include "tests/support/ChaosScript.h"
#include "tests/support/FieldText.h"
#include "tests/support/Files.h"
#include "tests/support/Picture.h"
#include "tests/support/Process.h"
#include "tests/support/UserFolders.h"
#include "tests/support/Video.h"
#include "tests/support/WindowShot.h"
#include "tests/support/Xvfb.h"

namespace {

namespace fs = std::filesystem;

struct Performance {
    uint32_t chaosSeed;  // the chaos generator's
    unsigned seed;       // the toy's
    int frames;          // about how long it plays
    unsigned buffer;     // the window's audio buffer, in frames
    int soundPaceMs;     // ms the disk driver waits a buffer; 0: the buffer's length
};

void PrintTo(const Performance& p, std::ostream* os) {
    *os << "chaos " << p.chaosSeed << ", seed " << p.seed << ", buffer " << p.buffer
        << ", sound pace " << p.soundPaceMs << " ms";
}

// A volley that keeps the shaker rattling: two fingers aim at the middle and
// buildings are launched at it from all around, two a second for a few
// seconds, so that the chaos that follows picks buildings while rattles sound.
constexpr int kVolleyFrames = 130;
std::string volley() {
    std::string s = "2 down A 150 160\n4 down B 330 160\n";
    // Around the edges, clear of the info button in the bottom right corner.
    const int from[][2] = {{20, 20},  {420, 300}, {240, 310}, {10, 160},
                           {470, 30}, {240, 5},   {460, 160}, {60, 300}};
    for (int i = 0; i < 20; ++i) {
        const int* p = from[i % 8];
        const int f = 8 + 6 * i;
        s += std::to_string(f) + " down V " + std::to_string(p[0]) + " " + std::to_string(p[1]) +
             "\n" + std::to_string(f + 2) + " up V " + std::to_string(p[0]) + " " +
             std::to_string(p[1]) + "\n";
    }
    return s;
}

// `text` with every event `by` frames later.
std::string later(const std::string& text, int by) {
    std::istringstream in(text);
    std::string out, line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') {
            const std::size_t end = line.find(' ');
            line = std::to_string(std::stoi(line.substr(0, end)) + by) + line.substr(end);
        }
        out += line + "\n";
    }
    return out;
}

// What the window showed at a pause: the frame before which the pause came,
// the field's objects and the window's picture (RGBA, top row first).
struct Pause {
    int frame;
    std::string field;
    std::vector<uint8_t> picture;
};

class WindowReplay : public ::testing::TestWithParam<Performance> {
  protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir_ / "audio.raw").c_str(), 1);
    }
    void TearDown() override {
        session_.reset();
        backend_.reset();
    }

    // The window opens as the program's launcher opens it: seeded, writing
    // its session.
    void open(unsigned seed, unsigned buffer) {
        backend_ = std::make_unique<platform::SdlApp>(
            platform::SdlApp::Options{.buffer = buffer, .session = true, .seed = seed});
        MoTouch::seedRandomAtNextRegistration(seed);
        session_ = std::make_unique<platform::ApplicationSession>(backend_.get());
        session_->launch();
        window_ = SDL_GetWindowFromID(1);
    }
    // One turn of the window's loop: events in, a paced display refresh out.
    void step() {
        ASSERT_TRUE(backend_->step(session_->application()));
        ++refreshes_;
    }
    void push(SDL_Event e) { SDL_PushEvent(&e); }
    void finger(UITouchPhase phase, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = phase == UITouchPhaseBegan   ? SDL_FINGERDOWN
                 : phase == UITouchPhaseMoved ? SDL_FINGERMOTION
                                              : SDL_FINGERUP;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = x / kScreenWidth;
        e.tfinger.y = y / kScreenHeight;
        push(e);
    }
    void key(SDL_Keycode k) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        push(e);
    }
    void focus(bool gained) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(window_);
        e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        push(e);
    }
    // The window's picture on the X display, RGBA, top row first.
    std::vector<uint8_t> shown(int& w, int& h) {
        if (id_.empty()) {
            id_ = testing_support::findWindow();
        }
        const testing_support::Shot shot(id_);
        w = shot.width;
        h = shot.height;
        std::vector<uint8_t> rgba(std::size_t(w) * h * 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t c = shot.rgb(x, y);
                uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
                p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = 255;
            }
        }
        return rgba;
    }
    // Pauses come before a refresh: after it, the field is what the player
    // has after that frame, and the window shows that frame's picture.
    void keepPause() {
        step();
        Pause p{refreshes_, testing_support::fieldText(), {}};
        p.picture = shown(width_, height_);
        pauses_.push_back(std::move(p));
    }
    fs::path sessionFile() const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_ / "data/carombox/sessions", ec)) {
            return e.path();
        }
        return {};
    }

    testing_support::Xvfb xvfb_;
    const testing_support::ScratchFolder dir_{"carombox-replay"};
    // The window's session goes under dir_/data.
    const testing_support::UserFolders user_{dir_};
    std::unique_ptr<platform::SdlApp> backend_;
    std::unique_ptr<platform::ApplicationSession> session_;
    SDL_Window* window_ = nullptr;
    std::string id_;  // the window's on the X display
    int refreshes_ = 0;
    int width_ = 0, height_ = 0;
    std::vector<Pause> pauses_;
};

TEST_P(WindowReplay, GivesTheWindowsFieldAtEveryPause) {
    const Performance& perf = GetParam();
    const chaos::Script chaosScript = chaos::generate(perf.chaosSeed, perf.frames);
    std::istringstream text(volley() + later(chaosScript.text, kVolleyFrames));
    const platform::Script script = platform::parseScript(text, "chaos");
    if (perf.soundPaceMs > 0) {
        // The sound runs ahead of the picture, as a card with deep buffers
        // takes it: the audio thread draws its noise long before the frames
        // it sounds in.
        setenv("SDL_DISKAUDIODELAY", std::to_string(perf.soundPaceMs).c_str(), 1);
    }
    open(perf.seed, perf.buffer);

    // Each chaos event goes into SDL's queue before the refresh of its frame.
    // Fingers are touchscreen fingers; the performance's resigns are pauses
    // with P and focus losses by turns, each ended by its own kind.
    std::map<std::string, SDL_FingerID> ids;
    enum { Active, PausedByKey, Away } state = Active;
    bool byKey = true;
    std::size_t next = 0;
    for (int frame = 1; frame <= kVolleyFrames + chaosScript.lastFrame + 30; ++frame) {
        bool pushed = false, pausedNow = false;
        for (; next < script.events.size() && script.events[next].frame == frame; ++next) {
            const platform::ScriptEvent& e = script.events[next];
            if (e.kind == platform::ScriptEvent::Kind::Resign && state == Active) {
                byKey ? key(SDLK_p) : focus(false);
                state = byKey ? PausedByKey : Away;
                byKey = !byKey;
                pausedNow = pushed = true;
            } else if (e.kind == platform::ScriptEvent::Kind::Activate && state != Active) {
                state == PausedByKey ? key(SDLK_p) : focus(true);
                state = Active;
                pushed = true;
            } else if (e.kind == platform::ScriptEvent::Kind::Touch) {
                for (const platform::ScriptTouch& t : e.touches) {
                    const auto [it, added] = ids.try_emplace(t.finger, SDL_FingerID(ids.size()));
                    finger(e.phase, it->second, t.x, t.y);
                }
                pushed = true;
            }
        }
        if (pausedNow) {
            ASSERT_NO_FATAL_FAILURE(keepPause());
        } else if (state == Active || pushed) {
            // Paused with nothing happening, the window waits without
            // refreshing (a step would wait for ever).
            ASSERT_NO_FATAL_FAILURE(step());
        }
    }
    // And a last pause at the end.
    if (state != Active) {
        state == PausedByKey ? key(SDLK_p) : focus(true);
        ASSERT_NO_FATAL_FAILURE(step());
    }
    key(SDLK_p);
    ASSERT_NO_FATAL_FAILURE(keepPause());
    const fs::path played = sessionFile();
    session_.reset();
    backend_.reset();
    ASSERT_FALSE(played.empty());
    const std::string written = testing_support::slurp(played);

    // The player, given the session, to each pause's frame.
    const int scale = width_ / int(kScreenWidth);
    ASSERT_EQ(height_, int(kScreenHeight) * scale);
    // The window's own overlays, never in the player's picture: the pause's
    // box and the first screen's hint.
    const int overlays[2][4] = {{130, 136, 350, 184}, {70, 18, 410, 96}};
    for (const Pause& pause : pauses_) {
        const fs::path out = dir_ / ("replay-" + std::to_string(pause.frame));
        const auto r =
            testing_support::run({FIELD_REPLAY_BINARY, played.string(), std::to_string(pause.frame),
                                  out.string(), std::to_string(scale)},
                                 dir_);
        ASSERT_EQ(r.status, 0) << r.err;
        // The player's summary line follows the field.
        const std::string field = r.out.substr(0, r.out.find("carombox: "));
        EXPECT_EQ(field, pause.field) << "at frame " << pause.frame << "\n" << written;
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", pause.frame);
        int w = 0, h = 0;
        auto replayed = testing_support::picture(out / name, w, h);
        ASSERT_EQ(w, width_);
        ASSERT_EQ(h, height_);
        for (const auto& box : overlays) {
            for (int y = box[1] * scale; y < box[3] * scale; ++y) {
                for (int x = box[0] * scale; x < box[2] * scale; ++x) {
                    const std::size_t at = (std::size_t(y) * w + x) * 4;
                    std::copy_n(&pause.picture[at], 4, &replayed[at]);
                }
            }
        }
        // One building out of place costs a picture of this size about 30 dB.
        EXPECT_GT(testing_support::psnr(pause.picture, replayed, w), 45.0)
            << "at frame " << pause.frame;
    }
}

// A few seconds each, with launches, rattles, the settings and pauses: the
// sound at the card's pace, and running ahead of the picture, with the
// window's default audio buffer and a smaller one.
INSTANTIATE_TEST_SUITE_P(Chaos, WindowReplay,
                         ::testing::Values(Performance{11, 7, 240, 512, 0},
                                           Performance{23, 1234, 240, 128, 1},
                                           Performance{42, 99, 240, 512, 5}),
                         [](const auto& info) {
                             return "Chaos" + std::to_string(info.param.chaosSeed);
                         });

}  // namespace
