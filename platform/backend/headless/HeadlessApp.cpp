#include "platform/backend/headless/HeadlessApp.h"

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/backend/Backend.h"
#include "platform/backend/common/InputText.h"
#include "platform/backend/headless/EglContext.h"
#include "platform/backend/headless/StagedOutput.h"
#include "platform/backend/media/PictureReader.h"
#include "platform/gl/CAEAGLLayer.h"
#include "platform/gl/Compositor.h"
#include "platform/ui/NSBundle.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

namespace platform {
namespace {

class EglImpl final : public GLContextImpl {
  public:
    explicit EglImpl(std::unique_ptr<EglContext> c) : context_(std::move(c)) {}
    bool makeCurrent() override { return context_->makeCurrent(); }
    bool sharesTextures() const override { return context_->sharesTextures(); }

  private:
    std::unique_ptr<EglContext> context_;
};

// The signal that asked the run to end, 0 while none did. The handler only
// sets it; the frame loop looks at it once a frame.
volatile std::sig_atomic_t stopSignal = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[std::size(kStopSignals)];

extern "C" void onStopSignal(int signal) {
    stopSignal = signal;
}

void catchStopSignals() {
    stopSignal = 0;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &action, &previousActions[i]);
    }
}

void releaseStopSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &previousActions[i], nullptr);
    }
}

}  // namespace

std::unique_ptr<GLContextImpl> HeadlessGraphics::createContext() {
    auto context = EglContext::create();
    if (!context) {
        return nullptr;
    }
    return std::make_unique<EglImpl>(std::move(context));
}

void HeadlessGraphics::clearCurrent() {
    EglContext::clearCurrent();
}

HeadlessApp::HeadlessApp(CommandLine options) : options_(std::move(options)) {
    script_ = loadScript(options_.script ? *options_.script : resourcePath("demo", "script"));
    resolveFrames(options_, script_.lastFrame);
    if (!options_.seed) {
        options_.seed = script_.seed;
    }
    if (options_.scale < 1 || options_.scale > kMaxPlayerScale) {
        throw UsageError("--scale: " + std::to_string(options_.scale) +
                         " is not a whole number from 1 to " + std::to_string(kMaxPlayerScale));
    }
    if (options_.video) {
        // The encoders are found and opened now, so that a missing one stops
        // the program before anything runs; the file is made when the run starts.
        const auto format = VideoWriter::formatFor(*options_.video);
        if (!format) {
            throw UsageError("--video: " + quoteInput(options_.video->string()) +
                             " does not end in .mp4 or .webm, the formats it can write");
        }
        if (!video_.prepare(*format, int(kScreenWidth) * options_.scale,
                            int(kScreenHeight) * options_.scale, kDisplayHz, int(kAudioRate))) {
            throw std::runtime_error("cannot write the video " + options_.video->string() + ": " +
                                     video_.error());
        }
    }
    catchStopSignals();
    backend::installGraphics(&graphics_);
    backend::installAudioOutput(&audio_);
    if (options_.seed) {
        backend::seedToy(*options_.seed);
    }
    audioBuffer_.resize(2 * kAudioBuffer);
}

HeadlessApp::~HeadlessApp() {
    reader_.reset();
    compositor_.reset();
    backend::installAudioOutput(nullptr);
    backend::installGraphics(nullptr);
    releaseStopSignals();
}

bool HeadlessApp::openOutputs() {
    std::error_code ec;
    std::filesystem::create_directories(options_.out, ec);
    if (ec) {
        std::fprintf(stderr, "carombox: cannot create %s: %s\n", options_.out.c_str(),
                     ec.message().c_str());
        return false;
    }
    // Each output is opened under a temporary name and takes its own only
    // once all of them have opened, so a run that cannot open one leaves
    // every earlier file alone.
    const auto audioPath = options_.out / "audio.wav";
    StagedOutput audio(audioPath);
    std::optional<StagedOutput> video;
    std::optional<StagedOutput> midi;
    const auto cannot = [](const std::filesystem::path& file, const std::string& why) {
        std::fprintf(stderr, "carombox: cannot write %s: %s\n", file.c_str(), why.c_str());
        return false;
    };
    if (options_.video) {
        video.emplace(*options_.video);
        if (!video->prepare()) {
            return cannot(*options_.video, video->error());
        }
    }
    if (options_.midi) {
        midi.emplace(*options_.midi);
        if (!midi->prepare()) {
            return cannot(*options_.midi, midi->error());
        }
    }
    if (!audio.prepare()) {
        return cannot(audioPath, audio.error());
    }
    const auto closeAll = [&] {
        if (videoOpen_) {
            video_.discard();
            videoOpen_ = false;
        }
        if (audioOpen_) {
            wav_.close();
            audioOpen_ = false;
        }
        midi_.reset();
    };
    if (video) {
        if (!video_.open(video->writePath())) {
            return cannot(*options_.video, video_.error());
        }
        videoOpen_ = true;
    }
    if (midi) {
        midi_ = std::make_unique<MidiFileRecorder>();
        if (!midi_->open(midi->writePath())) {
            const std::string why = midi_->error();
            closeAll();
            return cannot(*options_.midi, why);
        }
    }
    if (!wav_.open(audio.writePath(), int(kAudioRate))) {
        closeAll();
        return cannot(audioPath, wav_.error());
    }
    audioOpen_ = true;
    if (!audio.place()) {
        closeAll();
        return cannot(audioPath, audio.error());
    }
    wav_.renamed(audio.finalPath());
    if (video && !video->place()) {
        // The sound took its name a moment ago; a run that cannot start
        // leaves no empty recording behind.
        closeAll();
        std::filesystem::remove(audio.finalPath(), ec);
        return cannot(*options_.video, video->error());
    }
    if (midi && !midi->place()) {
        closeAll();
        std::filesystem::remove(audio.finalPath(), ec);
        if (video) {
            std::filesystem::remove(video->finalPath(), ec);
        }
        return cannot(*options_.midi, midi->error());
    }
    if (midi_) {
        midi_->listen();
    }
    if (videoOpen_) {
        // A few pictures in flight keep the encoder busy while the next frame
        // is drawn; a second of sound is far more than they hold.
        const std::size_t bytes =
            std::size_t(reader_->width()) * std::size_t(reader_->height()) * 4;
        encoder_ = std::make_unique<EncoderThread>(video_, bytes, 3, kAudioRate, false);
    }
    return true;
}

int HeadlessApp::run(UIApplication& app) {
    compositor_ = std::make_unique<Compositor>();
    if (!compositor_->valid()) {
        std::fprintf(stderr, "carombox: no OpenGL ES 1.1 context for the screen\n");
        return 1;
    }
    reader_ = std::make_unique<PictureReader>(*compositor_, int(kScreenWidth) * options_.scale,
                                              int(kScreenHeight) * options_.scale);

    // Only now is the run known to start: a run that stopped before this
    // point leaves the files of an earlier run as they were.
    if (stopSignal) {
        return 0;
    }
    if (!openOutputs()) {
        failed_ = true;
        return 1;
    }

    const int frames = *options_.frames;
    const int first = firstWrittenFrame(options_);
    std::size_t next = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 1; frame <= frames && !failed_ && !stopSignal; ++frame) {
        if (realTime_) {
            // Frame N starts (N - 1) / 60 s after the first.
            std::this_thread::sleep_until(
                start + std::chrono::duration<double>(double(frame - 1) / kDisplayHz));
        }
        for (; next < script_.events.size() && script_.events[next].frame == frame; ++next) {
            deliver(app, script_.events[next]);
        }
        followScale();
        displayRefresh(double(frame) / kDisplayHz);
        backend::endToyFrame(frame);
        keepAudioPace(frame);
        played_ = frame;
        const bool wanted = wantsSnapshot(options_, frame, frames);
        // With a video the picture is drawn straight into the encoder's next
        // free buffer, waiting for one if all are taken.
        const bool toVideo = videoOpen_ && !failed_ && frame >= first;
        std::vector<uint8_t>& pixels = toVideo ? *encoder_->picture(true) : pixels_;
        const bool drawn = (wanted || toVideo) && compose(frame, pixels);
        if (wanted && drawn && !snapshot(frame, pixels)) {
            failed_ = true;
        }
        if (toVideo && !failed_) {
            encoder_->submit(frame - first);
        }
        noticeVideoFailure();
    }
    return failed_ ? 1 : 0;
}

void HeadlessApp::deliver(UIApplication& app, const ScriptEvent& event) {
    switch (event.kind) {
        case ScriptEvent::Kind::Resign:
            app.resignActive();
            return;
        case ScriptEvent::Kind::Activate:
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

// The sound is made in whole buffers; what is written is the part of them
// that belongs to the written frames: display frame N's sound is the
// kAudioRate / kDisplayHz samples from (N - 1) times that. Without --to the
// sound runs on to the end of the last buffer.
void HeadlessApp::keepAudioPace(int frame) {
    constexpr unsigned long kPerFrame = kAudioRate / kDisplayHz;
    static_assert(kPerFrame * kDisplayHz == kAudioRate);
    const unsigned long due = (unsigned long)frame * kPerFrame;
    const unsigned long begin = (unsigned long)(firstWrittenFrame(options_) - 1) * kPerFrame;
    const unsigned long end = options_.to ? (unsigned long)*options_.to * kPerFrame : ULONG_MAX;
    while (audioFrames_ < due) {
        audio_.pull(audioBuffer_.data(), kAudioBuffer);
        const unsigned long from = std::max(audioFrames_, begin);
        const unsigned long to = std::min(audioFrames_ + kAudioBuffer, end);
        audioFrames_ += kAudioBuffer;
        if (from >= to) {
            continue;
        }
        const float* samples = audioBuffer_.data() + 2 * (from - (audioFrames_ - kAudioBuffer));
        if (videoOpen_ && !videoFailed_) {
            encoder_->sound(samples, to - from, true);
        }
        if (!wav_.write(samples, to - from)) {
            std::fprintf(stderr, "carombox: cannot write %s: %s\n",
                         (options_.out / "audio.wav").c_str(), wav_.error().c_str());
            audioFailed_ = true;
            failed_ = true;
            return;
        }
    }
}

void HeadlessApp::followScale() {
    if (options_.scale == 1) {
        return;
    }
    if (UIWindow* window = UIWindow::keyWindow()) {
        followContentsScale(*window, float(options_.scale));
        // Laid out now, before the display link draws this frame.
        window->layoutIfNeeded();
    }
}

// A write the encoder's thread found failing is told once, and ends the run.
void HeadlessApp::noticeVideoFailure() {
    if (encoder_ && !videoFailed_ && encoder_->failed()) {
        std::fprintf(stderr, "carombox: cannot write %s: %s\n", options_.video->c_str(),
                     encoder_->error().c_str());
        videoFailed_ = true;
        failed_ = true;
    }
}

bool HeadlessApp::compose(int frame, std::vector<uint8_t>& pixels) {
    UIWindow* window = UIWindow::keyWindow();
    if (!window) {
        // Nothing on the screen: the video shows it black.
        pixels.assign(std::size_t(reader_->width()) * std::size_t(reader_->height()) * 4, 0);
        return false;
    }
    return reader_->read(*window, double(frame) / kDisplayHz, nullptr, pixels);
}

bool HeadlessApp::snapshot(int frame, const std::vector<uint8_t>& pixels) {
    const int w = reader_->width();
    const int h = reader_->height();

    // GL gives the bottom row first; a PNG starts at the top.
    flipped_.resize(pixels.size());
    const std::size_t row = std::size_t(w) * 4;
    for (int y = 0; y < h; ++y) {
        std::copy_n(&pixels[std::size_t(h - 1 - y) * row], row, &flipped_[std::size_t(y) * row]);
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    std::string error;
    if (!writePng(options_.out / name, w, h, flipped_, error)) {
        std::fprintf(stderr, "carombox: cannot write %s: %s\n", (options_.out / name).c_str(),
                     error.c_str());
        return false;
    }
    ++snapshots_;
    return true;
}

int HeadlessApp::finish(int status) {
    if (audioOpen_ && !wav_.close()) {
        std::fprintf(stderr, "carombox: cannot finish %s: %s\n",
                     (options_.out / "audio.wav").c_str(), wav_.error().c_str());
        audioFailed_ = true;
    }
    // What the encoder still holds is written and the file finished.
    if (videoOpen_ && !encoder_->finish() && !videoFailed_) {
        std::fprintf(stderr, "carombox: cannot finish %s: %s\n", options_.video->c_str(),
                     encoder_->error().c_str());
        videoFailed_ = true;
    }
    if (midi_ && !midi_->finish(played_)) {
        std::fprintf(stderr, "carombox: cannot write %s: %s\n", options_.midi->c_str(),
                     midi_->error().c_str());
        midiFailed_ = true;
    }
    if (failed_ || audioFailed_ || videoFailed_ || midiFailed_) {
        status = status ? status : 1;
    }

    // The summary names only what is really there.
    const int frames = *options_.frames;
    std::string line = "carombox: ";
    line += played_ == frames ? std::to_string(frames)
                              : std::to_string(played_) + " of " + std::to_string(frames);
    line += " frames played";
    if (const int signal = stopSignal) {
        line += std::string(" (stopped by SIG") + sigabbrev_np(signal) + ")";
    }
    if (options_.from || options_.to) {
        const int first = firstWrittenFrame(options_);
        line += played_ < first ? ", none of frames " + std::to_string(first) + " to " +
                                      std::to_string(frames) + " reached"
                                : ", frames " + std::to_string(first) + " to " +
                                      std::to_string(played_) + " recorded";
    }
    const std::string pictures =
        std::to_string(snapshots_) + (snapshots_ == 1 ? " picture" : " pictures");
    const std::string where = std::filesystem::absolute(options_.out).string();
    if (!audioOpen_) {
        line += snapshots_ > 0 ? "; " + pictures + " written to " + where : "; nothing written";
    } else if (audioFailed_) {
        line += "; " + pictures + " written and audio.wav left incomplete in " + where;
    } else {
        line += "; " + pictures + " and audio.wav written to " + where;
    }
    if (videoOpen_) {
        const std::string video = std::filesystem::absolute(*options_.video).string();
        line += videoFailed_ ? "; the video " + video + " left incomplete"
                             : "; video written to " + video;
    }
    if (midi_) {
        const std::string midi = std::filesystem::absolute(*options_.midi).string();
        line += midiFailed_ ? "; the MIDI file " + midi + " left incomplete"
                            : "; MIDI written to " + midi;
    }
    std::printf("%s\n", line.c_str());

    // Ended by a signal: end the way that signal ends a program, so that
    // whoever started the run sees it.
    if (const int signal = stopSignal) {
        std::fflush(stdout);
        std::fflush(stderr);
        releaseStopSignals();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return status;
}

}  // namespace platform
