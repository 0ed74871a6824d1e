// The headless player: no display, no sound card. A virtual display clock at
// 60 Hz drives the run loop, audio is pulled in 512-frame buffers to keep
// pace with it, touches and life-cycle events come from a script, and the
// screen and the sound go to PNG frames and a WAV file, and on request to a
// video with its sound.
#pragma once

#include <memory>
#include <vector>

#include "platform/backend/Backend.h"
#include "platform/backend/common/CommandLine.h"
#include "platform/backend/common/TouchScript.h"
#include "platform/backend/headless/HeadlessAudio.h"
#include "platform/backend/headless/MidiFileRecorder.h"
#include "platform/backend/headless/Recorder.h"
#include "platform/backend/media/EncoderThread.h"
#include "platform/backend/media/VideoWriter.h"
#include "platform/gl/EAGLContext.h"

namespace platform {

class Compositor;
class PictureReader;

//! GL contexts from EGL's surfaceless Mesa platform.
class HeadlessGraphics final : public GraphicsBackend {
  public:
    std::unique_ptr<GLContextImpl> createContext() override;
    void clearCurrent() override;
};

class HeadlessApp final : public AppBackend {
  public:
    //! Reads the script and checks the options; throws ScriptError or
    //! UsageError for bad input. Nothing is written until run() knows the run
    //! starts. From here on SIGINT, SIGTERM and SIGHUP end the run early: the
    //! outputs are finished, then the signal is raised again.
    explicit HeadlessApp(CommandLine options);
    ~HeadlessApp() override;

    int run(UIApplication& app) override;
    int finish(int status) override;
    //! Plays at 60 frames a second of the clock, not as fast as it can: for
    //! a performance heard live (--midi-out).
    void keepRealTime() { realTime_ = true; }

    static constexpr int kDisplayHz = 60;
    static constexpr unsigned long kAudioRate = 24000;
    static constexpr unsigned long kAudioBuffer = 512;

  private:
    bool openOutputs();
    void deliver(UIApplication& app, const ScriptEvent& event);
    void keepAudioPace(int frame);
    void followScale();
    bool compose(int frame, std::vector<uint8_t>& pixels);
    bool snapshot(int frame, const std::vector<uint8_t>& pixels);
    void noticeVideoFailure();

    CommandLine options_;
    Script script_;
    HeadlessGraphics graphics_;
    HeadlessAudio audio_;
    WavWriter wav_;
    VideoWriter video_;
    // Encodes the video on its own thread; made once the file is open.
    std::unique_ptr<EncoderThread> encoder_;
    // The performance as MIDI, with --midi; made once the file is open.
    std::unique_ptr<MidiFileRecorder> midi_;
    std::unique_ptr<Compositor> compositor_;
    // Reads the composed picture back at the written size.
    std::unique_ptr<PictureReader> reader_;
    ScriptFingers fingers_;
    std::vector<float> audioBuffer_;
    std::vector<uint8_t> pixels_;
    std::vector<uint8_t> flipped_;
    unsigned long audioFrames_ = 0;
    int played_ = 0;
    int snapshots_ = 0;
    bool audioOpen_ = false;
    bool audioFailed_ = false;
    bool videoOpen_ = false;
    bool videoFailed_ = false;
    bool midiFailed_ = false;
    bool failed_ = false;
    bool realTime_ = false;
};

}  // namespace platform
