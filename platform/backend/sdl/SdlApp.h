// The desktop backend on SDL2: the loop that takes the window's events in
// and puts a frame out, one refresh a turn. Each job has its own part:
//   SdlDisplay  the window, its GL contexts, the letterbox, pacing, full screen
//   SdlInput    mouse, touchscreen and keys as fingers and commands
//   ScreenOverlay  what is drawn over the screen and never recorded (shared
//               with the page: platform/backend/screen)
//   SdlAudio    the sound card (or none, muted)
//   LiveRecorder, SessionLog  the video and the touch script written down
// The loop carries out the commands and holds the application's life cycle:
// paused, unfocused or minimised, the application resigns, pinned fingers
// are lifted (and put down again at the same points when play resumes), and
// the loop sleeps until an event instead of drawing.
#pragma once

#include <SDL2/SDL.h>

#include <memory>
#include <optional>

#include "platform/backend/Backend.h"
#include "platform/backend/screen/ScreenOverlay.h"
#include "platform/backend/sdl/LiveRecorder.h"
#include "platform/backend/sdl/SdlAudio.h"
#include "platform/backend/sdl/SdlDisplay.h"
#include "platform/backend/sdl/SdlInput.h"
#include "platform/backend/sdl/SessionLog.h"
#include "platform/gl/Compositor.h"

namespace platform {

class SdlApp final : public AppBackend {
  public:
    struct Options {
        bool mute = false;       // start muted, with no sound device
        unsigned buffer = 0;     // frames per audio buffer; 0: the toy's
        bool showWindow = true;  // false: stay hidden (benchmarks)
        //! Writes the session down as a touch script for the player, with
        //! the seed (0 if none) it needs to play again.
        bool session = false;
        //! Seeds the toy, so that the performance repeats; none: the clock.
        std::optional<unsigned> seed;
        bool kiosk = false;  // full screen on KMS/DRM, no window system
    };
    //! Opens the window, hidden until its first picture is drawn; throws
    //! std::runtime_error naming the display when SDL's video or a GL ES 1.1
    //! context cannot be had. Only real video drivers are tried unless
    //! SDL_VIDEODRIVER names another.
    explicit SdlApp(Options options);
    SdlApp();
    ~SdlApp() override;

    int run(UIApplication& app) override;
    //! One turn of the main loop: pending events, one display refresh, the
    //! picture on the window. False once the application is to end.
    bool step(UIApplication& app);
    void setIdleTimerDisabled(bool disabled) override;

    //! The keys, for --help.
    static const char* keysHelp();

    //! What the backend shows and does, for tests and benchmarks.
    bool paused() const { return paused_; }
    bool hintShown() const;
    bool idle() const;
    SdlAudio& audio() { return audio_; }
    bool recording() const { return recorder_.recording(); }
    const LiveRecorder& recorder() const { return recorder_; }
    //! R: starts recording into the videos folder, or stops.
    void toggleRecording();

  private:
    using Letterbox = SdlDisplay::Letterbox;
    void begin();
    bool takeEvents(UIApplication& app);
    void pullSound();
    double refresh();
    void compose(double t);
    void handle(const SDL_Event& e, UIApplication& app, bool& running);
    void obey(SdlInput::Command command, bool& running);
    void pressKey(bool escape, bool& running);
    void updateActive(UIApplication& app);
    void changeVolume(int steps);
    void toggleMute();
    void notice(const char* text);
    Letterbox letterbox() const { return display_.letterbox(); }
    double now() const;
    void record(const Letterbox& box);

    SdlDisplay display_;  // first made, last gone: SDL itself
    SdlAudio audio_;
    std::unique_ptr<Compositor> compositor_;
    LiveRecorder recorder_;
    SessionLog session_;
    std::optional<unsigned> sessionSeed_;  // set: the session is written down
    SdlInput input_;
    ScreenOverlay overlay_;
    uint64_t refreshes_ = 0;  // display refreshes so far
    double clock_ = 0.0;      // the display's time, a refresh period a refresh
    double lastPull_ = 0.0;   // now() of the last pull of a device-less sound
    bool active_ = true;
    bool away_ = false;    // unfocused or minimised
    bool paused_ = false;  // P or Space
    bool dirty_ = true;    // something to draw while idle
    static constexpr int kVolumeSteps = 10;
    int volumeStep_ = kVolumeSteps;
};

}  // namespace platform
