#include "platform/backend/sdl/LiveRecorder.h"

#include <algorithm>
#include <cmath>

#include "platform/backend/sdl/SdlAudio.h"
#include "platform/backend/sdl/UserFiles.h"
#include "platform/ui/NSLog.h"

namespace platform {
namespace {

constexpr int kFps = 60;
// Pictures that may wait for the encoder, and sound (in seconds) that may.
constexpr int kSlots = 4;
constexpr int kSoundSeconds = 4;

}  // namespace

LiveRecorder::~LiveRecorder() {
    stop();
}

bool LiveRecorder::start(const std::filesystem::path& folder, Compositor& compositor,
                         int shownWidth, int shownHeight, SdlAudio& audio, double now) {
    if (encoder_) {
        return true;
    }
    const PictureReader::Area size = PictureReader::videoSize(shownWidth, shownHeight, kMaxScale);
    const int width = size.width, height = size.height;
    std::string error;
    if (!makeUserFolder(folder, error)) {
        NSLog("Cannot record: cannot make the videos folder %s: %s", folder.c_str(), error.c_str());
        return false;
    }
    path_ = stampedName(folder, "carombox", ".mp4");
    // The sound is the toy's, tapped before the device converts it.
    const int rate = int(audio.sampleRate());
    if (!writer_.prepare(*VideoWriter::formatFor(path_), width, height, kFps, rate)) {
        NSLog("Cannot record: %s", writer_.error().c_str());
        return false;
    }
    if (!writer_.open(path_)) {
        NSLog("Cannot record to %s: %s", path_.c_str(), writer_.error().c_str());
        writer_.discard();
        return false;
    }
    width_ = width;
    height_ = height;
    rate_ = double(rate);
    buffer_ = double(std::max(audio.bufferFrames(), 1ul));
    position_ = 0.0;
    lastTick_ = now;
    soundClock_ = audio.hasDevice();
    last_ = -1;
    reader_ = std::make_unique<PictureReader>(compositor, width, height);
    encoder_ = std::make_unique<EncoderThread>(
        writer_, std::size_t(width) * std::size_t(height) * 4, kSlots,
        std::size_t(kSoundSeconds) * std::size_t(rate), true);
    audio_ = &audio;
    audio_->setTap(encoder_.get());
    NSLog("Recording to %s (%d x %d, %d frames a second, timed by %s)", path_.c_str(), width,
          height, kFps,
          soundClock_ ? "the sound card's clock" : "the display's clock (no sound device)");
    return true;
}

void LiveRecorder::tick(double now) {
    if (!encoder_) {
        return;
    }
    if (soundClock_ != audio_->hasDevice()) {
        // Unmuting opened the device: its clock takes over where the
        // display's left the sound.
        soundClock_ = audio_->hasDevice();
        NSLog("Recording %s: timed by the sound card's clock from here on", path_.c_str());
    }
    // The clock runs at the sound's rate by the wall clock between the
    // card's pulls, held within one buffer below the sound handed over: the
    // sound's count alone moves in steps of a buffer, which would shake the
    // pictures, and the wall clock alone drifts from the card's. What is
    // played now sounds at the count, so a launch's pluck lands between the
    // clock and a buffer after it.
    const double sound = double(encoder_->soundFrames());
    position_ = std::clamp(position_ + (now - lastTick_) * rate_, sound - buffer_, sound);
    lastTick_ = now;
}

void LiveRecorder::record(UIWindow& window, double timestamp, const PictureReader::Area& shown) {
    if (!encoder_) {
        return;
    }
    // Half a buffer on, the picture is placed in the middle of where its
    // frame's sound can start. The first picture opens the file.
    const int64_t frame = last_ < 0 ? 0 : std::llround((position_ + buffer_ / 2) * kFps / rate_);
    if (frame <= last_) {
        return;
    }
    std::vector<uint8_t>* buffer = encoder_->picture(false);
    if (!buffer) {
        return;
    }
    if (reader_->read(window, timestamp, &shown, *buffer)) {
        encoder_->submit(frame);
        last_ = frame;
    }
}

bool LiveRecorder::stop() {
    if (!encoder_) {
        return true;
    }
    audio_->setTap(nullptr);
    const bool ok = encoder_->finish();
    const auto frames = (long long)encoder_->pictures();
    const auto dropped = (long long)encoder_->dropped();
    if (ok) {
        NSLog("Recorded %s: %lld frames, %lld dropped", path_.c_str(), frames, dropped);
    } else {
        NSLog("Recording %s failed after %lld frames (%lld dropped): %s", path_.c_str(), frames,
              dropped, encoder_->error().c_str());
    }
    if (const uint64_t lost = encoder_->lostSound()) {
        NSLog("Recording %s lost %llu frames of sound", path_.c_str(), (unsigned long long)lost);
    }
    encoder_.reset();
    reader_.reset();
    audio_ = nullptr;
    return ok;
}

}  // namespace platform
