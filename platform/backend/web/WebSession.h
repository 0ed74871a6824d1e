// The page's performance: what is played, written down as a touch script
// (SessionScript) that the page offers as a link and as a download, and a
// performance given in the page's address (ScriptLink.h), played exactly as
// the headless player plays its script.
//
// A link's performance waits for a touch, click or key (the browser's rule
// for sound), then plays: the same frames from 1, the script's events before
// each, the same seed, and the sound made at the player's pace, whole
// 512-frame buffers as each frame's 400 samples fall due, queued for the
// page's processor. The picture follows the page's clock, catching up a few
// frames at a time. Meanwhile the page takes no input but pause, mute and
// volume: a pause or a hidden page holds the performance still instead of
// resigning. It plays as long as the player would (its last event and 240
// frames), then the page plays on live, and what is played next joins the
// session after it. A link that cannot be read is told on the page, which
// then plays live.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/common/SessionScript.h"
#include "platform/backend/web/WebAudio.h"

class UIApplication;

namespace platform {

class WebSession final : public SessionScript, private WebAudio::Feed {
  public:
    //! The most bytes a session keeps: past it (about half an hour of busy
    //! play) the page says so and keeps what came before.
    static constexpr std::size_t kMostBytes = std::size_t(1) << 20;

    WebSession();
    ~WebSession() override;
    WebSession(const WebSession&) = delete;
    WebSession& operator=(const WebSession&) = delete;

    //! Reads the page's address; returns the seed the toy is to start from:
    //! the link's, or a fresh one. Starts writing the session down.
    unsigned begin(WebAudio& audio);

    //! A link's performance waits for its start or is playing: the page's
    //! own input is not the toy's.
    bool replaying() const { return state_ == State::Waiting || state_ == State::Playing; }
    //! The first touch, click or key: the performance starts.
    void start(double now);

    //! How many display frames are due at `now` (seconds): one a call
    //! while live, none while waiting, the frames the clock has reached
    //! (a few at most) while a performance plays. None past the frame a
    //! test holds the page at (Module.caromboxHoldAt).
    int framesDue(double now);
    //! One display frame: the performance's events, the refresh, its sound.
    void refresh(UIApplication& app);
    //! The time of the last frame refreshed, at 60 frames a second.
    double time() const { return double(frame_ - 1) / 60.0; }

    //! The session so far, as a script with its seed.
    std::string text() const;
    //! The page's address with the session as its fragment; throws
    //! ScriptError if the session cannot be read back (never expected).
    std::string link(const std::string& base) const;

  private:
    enum class State { Live, Waiting, Playing };
    bool put(std::string_view line) override;
    void take(float* out, unsigned long frames) override;
    void deliver(UIApplication& app, const ScriptEvent& event);
    void keepSoundPace();
    void publish() const;

    std::string text_;
    bool told_ = false;
    unsigned seed_ = 0;
    WebAudio* audio_ = nullptr;
    State state_ = State::Live;
    Script script_;
    std::size_t next_ = 0;
    uint64_t frame_ = 1;  // the next frame to refresh
    uint64_t endFrame_ = 0;
    double startTime_ = 0.0;
    ScriptFingers fingers_;

    // The performance's sound, made ahead of the processor: a ring of
    // interleaved stereo frames, and the buffer the toy fills.
    std::vector<float> ring_;
    std::size_t ringRead_ = 0;
    std::size_t ringCount_ = 0;
    bool primed_ = false;
    std::vector<float> buffer_;
    uint64_t soundFrames_ = 0;
};

}  // namespace platform
