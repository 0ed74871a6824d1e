#include "platform/backend/web/WebSession.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string_view>

#include "platform/backend/Backend.h"
#include "platform/backend/common/CommandLine.h"
#include "platform/backend/common/ScriptLink.h"
#include "platform/ui/AppBackend.h"
#include "platform/ui/UIApplication.h"

namespace platform {
namespace {

// The player's pace: 60 display frames and 24000 sound frames a second,
// the sound made 512 frames at a time (HeadlessApp).
constexpr uint64_t kSoundPerFrame = 400;
constexpr unsigned long kSoundBuffer = 512;
constexpr std::size_t kRingFrames = 24000;
// The most frames one animation frame catches up; further behind, the
// performance's clock slips instead.
constexpr int kMostFramesAStep = 4;

WebSession* g_session = nullptr;

// The page's whole address, in memory of ours.
EM_JS(char*, web_address, (), {
    var s = window.location.href;
    var n = lengthBytesUTF8(s) + 1;
    var p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
});

// The page's controls (session.js) show what the session tells them.
EM_JS(void, web_page_tell, (const char* what, const char* text), {
    var page = window.caromboxPage;
    var name = UTF8ToString(what);
    if (page && page[name]) {
        page[name](UTF8ToString(text));
    }
});

EM_JS(void, web_replay_state, (const char* state, double frame, double last),
      { Module.caromboxReplay = {state : UTF8ToString(state), frame : frame, last : last}; });

// A test may hold the page at a frame (Module.caromboxHoldAt), to look at its
// picture there, and keep the sound a link's performance makes
// (caromboxKeepReplaySound).
EM_JS(int, web_hold_at, (), { return Module.caromboxHoldAt | 0; });

EM_JS(void, web_replay_sound, (const float* samples, int frames), {
    if (!Module.caromboxKeepReplaySound) {
        return;
    }
    var kept = Module.caromboxReplaySound || (Module.caromboxReplaySound = []);
    kept.push(HEAPF32.slice(samples >> 2, (samples >> 2) + 2 * frames));
});

}  // namespace

WebSession::WebSession() = default;

WebSession::~WebSession() {
    if (g_session == this) {
        backend::observeWindows(nullptr);
        g_session = nullptr;
    }
    if (audio_) {
        audio_->setFeed(nullptr);
    }
}

unsigned WebSession::begin(WebAudio& audio) {
    audio_ = &audio;
    g_session = this;
    // Room for the whole session from the start: lines are written from the
    // frame step, which allocates nothing.
    text_.reserve(kMostBytes);
    text_ =
        "# A Carombox performance played in the page.\n"
        "# Play it again: carombox --headless --script FILE [--video FILE.mp4]\n";
    std::optional<unsigned> seed;
    char* address = web_address();
    const std::string where(address);
    std::free(address);
    const std::size_t hash = where.find('#');
    if (hash != std::string::npos && std::string_view(where).substr(hash).starts_with("#play")) {
        try {
            script_ = scriptFromLink(where);
            seed = script_.seed;
            endFrame_ = uint64_t(script_.lastFrame > kMaxPlayerFrames - kFramesAfterScript
                                     ? kMaxPlayerFrames
                                     : script_.lastFrame + kFramesAfterScript);
            state_ = State::Waiting;
            ring_.assign(2 * kRingFrames, 0.0f);
            buffer_.assign(2 * kSoundBuffer, 0.0f);
            audio.setFeed(this);
            web_page_tell("showStart", "");
        } catch (const ScriptError& e) {
            const std::string message =
                "This link's performance cannot be played: " + std::string(e.what()) +
                ". The toy plays live instead.";
            web_page_tell("showMessage", message.c_str());
        }
    }
    seed_ = seed ? *seed : std::random_device{}();
    SessionScript::seed(seed_);
    backend::observeWindows(this);
    publish();
    return seed_;
}

void WebSession::start(double now) {
    if (state_ == State::Waiting) {
        state_ = State::Playing;
        startTime_ = now;
        publish();
    }
}

int WebSession::framesDue(double now) {
    const int hold = web_hold_at();
    switch (state_) {
        case State::Live:
            return hold > 0 && frame_ > uint64_t(hold) ? 0 : 1;
        case State::Waiting:
            return 0;
        case State::Playing:
            break;
    }
    const auto due = uint64_t((now - startTime_) * 60.0) + 1;
    int frames = due >= frame_ ? int(std::min<uint64_t>(due - frame_ + 1, 1000)) : 0;
    if (frames > kMostFramesAStep) {
        frames = kMostFramesAStep;
        startTime_ = now - double(frame_ - 1 + kMostFramesAStep - 1) / 60.0;
    }
    if (hold > 0) {
        frames = std::min(frames, std::max(0, hold - int(frame_ - 1)));
    }
    return std::min(frames, int(endFrame_ + 1 - frame_));
}

void WebSession::refresh(UIApplication& app) {
    const bool playing = state_ == State::Playing;
    if (playing) {
        for (; next_ < script_.events.size() && uint64_t(script_.events[next_].frame) == frame_;
             ++next_) {
            deliver(app, script_.events[next_]);
        }
    }
    displayRefresh(double(frame_) / 60.0);
    if (playing) {
        keepSoundPace();
    }
    ++frame_;
    // What the page takes from now on comes before the next refresh.
    setFrame(frame_);
    if (playing && frame_ > endFrame_) {
        state_ = State::Live;
    }
    publish();
}

// As the player delivers a script's events; a resign or an activation is
// written down here, as the page's own are where they happen.
void WebSession::deliver(UIApplication& app, const ScriptEvent& event) {
    switch (event.kind) {
        case ScriptEvent::Kind::Resign:
            activity(false);
            app.resignActive();
            return;
        case ScriptEvent::Kind::Activate:
            activity(true);
            app.becomeActive();
            return;
        case ScriptEvent::Kind::Touch:
            break;
    }
    if (!UIWindow::keyWindow()) {
        return;
    }
    backend::deliverTouches(event.phase, fingers_.of(event));
}

// Display frame N's sound is the 400 frames from (N - 1) x 400, made in
// whole buffers of 512 as they fall due, as the player makes them.
void WebSession::keepSoundPace() {
    const uint64_t due = frame_ * kSoundPerFrame;
    while (soundFrames_ < due) {
        audio_->render(buffer_.data(), kSoundBuffer);
        soundFrames_ += kSoundBuffer;
        web_replay_sound(buffer_.data(), int(kSoundBuffer));
        for (unsigned long i = 0; i < kSoundBuffer; ++i) {
            if (ringCount_ == kRingFrames) {
                // Nothing plays it (the sound has not started): the oldest goes.
                ringRead_ = (ringRead_ + 1) % kRingFrames;
                --ringCount_;
            }
            const std::size_t at = (ringRead_ + ringCount_) % kRingFrames;
            ring_[2 * at] = buffer_[2 * i];
            ring_[2 * at + 1] = buffer_[2 * i + 1];
            ++ringCount_;
        }
    }
}

// The processor's buffer from the queue, once a whole one is there; when
// the performance has ended and the queue is empty, the toy's sound is
// made on demand again.
void WebSession::take(float* out, unsigned long frames) {
    if (!primed_ && ringCount_ < frames && state_ != State::Live) {
        std::fill(out, out + 2 * frames, 0.0f);
        return;
    }
    primed_ = true;
    const std::size_t n = std::min<std::size_t>(frames, ringCount_);
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = ring_[2 * ringRead_];
        out[2 * i + 1] = ring_[2 * ringRead_ + 1];
        ringRead_ = (ringRead_ + 1) % kRingFrames;
    }
    ringCount_ -= n;
    std::fill(out + 2 * n, out + 2 * frames, 0.0f);
    if (ringCount_ == 0) {
        primed_ = false;
        if (state_ == State::Live) {
            audio_->setFeed(nullptr);
        }
    }
}

bool WebSession::put(std::string_view line) {
    if (text_.size() + line.size() > kMostBytes) {
        if (!told_) {
            told_ = true;
            web_page_tell("showMessage",
                          "This session is too long to write down further: its link and its "
                          "download hold what came before.");
        }
        return false;
    }
    text_ += line;
    return true;
}

std::string WebSession::text() const {
    return text_ + pendingText();
}

std::string WebSession::link(const std::string& base) const {
    std::istringstream in(text());
    return linkFor(base, parseScript(in, "session"));
}

void WebSession::publish() const {
    const char* state = state_ == State::Waiting                   ? "waiting"
                        : state_ == State::Playing                 ? "playing"
                        : script_.events.empty() && endFrame_ == 0 ? "live"
                                                                   : "ended";
    web_replay_state(state, double(frame_ - 1), double(endFrame_));
}

}  // namespace platform

// The page's controls (session.js) call these.
extern "C" {

EMSCRIPTEN_KEEPALIVE void carombox_web_start() {
    if (platform::g_session) {
        platform::g_session->start(emscripten_get_now() / 1000.0);
    }
}

EMSCRIPTEN_KEEPALIVE const char* carombox_web_session_text() {
    static std::string text;
    text = platform::g_session ? platform::g_session->text() : std::string();
    return text.c_str();
}

// The link for the page's address; empty when there is none to give.
EMSCRIPTEN_KEEPALIVE const char* carombox_web_session_link() {
    static std::string link;
    link.clear();
    if (platform::g_session) {
        char* address = platform::web_address();
        const std::string base(address);
        std::free(address);
        try {
            link = platform::g_session->link(base);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "carombox: no link for this session: %s\n", e.what());
        }
    }
    return link.c_str();
}
}
