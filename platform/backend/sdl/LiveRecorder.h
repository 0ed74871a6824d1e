// Live play recorded as an MP4 video with its sound: the pictures the window
// shows, read back once a frame into buffers made up front, and the toy's
// sound from the audio thread, both encoded on a thread of their own.
// The frame loop never waits: a picture that finds every buffer taken is
// dropped and counted. Sound is never dropped.
//
// Pictures are placed on the sound's own clock, the frames of sound handed
// to the sound card, never on the wall clock: picture and sound then stay
// together over any length, whatever the card's clock does, and a stall of
// the whole process stalls both. Without a sound device (started muted) the
// sound is pulled by the display's clock, silence where the toy did not
// sound, and the pictures follow the same count.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/backend/media/EncoderThread.h"
#include "platform/backend/media/PictureReader.h"
#include "platform/backend/media/VideoWriter.h"

namespace platform {

class Compositor;
class SdlAudio;

class LiveRecorder {
  public:
    ~LiveRecorder();

    //! The largest picture recorded, in times the field's points.
    static constexpr int kMaxScale = 4;

    //! Starts a new carombox-YYYYMMDD-HHMMSS.mp4 in `folder` (made if missing)
    //! of what `compositor` composes, at the `shownWidth` x `shownHeight`
    //! pixels the window shows it (PictureReader::videoSize), its clock
    //! starting at `now` seconds, with `audio`'s sound. False, with a log
    //! line saying why, when it cannot: nothing is recorded then.
    bool start(const std::filesystem::path& folder, Compositor& compositor, int shownWidth,
               int shownHeight, SdlAudio& audio, double now);
    //! Finishes the file, says in the log what it holds, and lets go of the
    //! sound and of the read-back. False when the file could not be finished.
    bool stop();
    bool recording() const { return encoder_ != nullptr; }
    //! Whether the encoder has failed (the disk is full): then stop().
    bool failed() const { return encoder_ && encoder_->failed(); }

    int width() const { return width_; }
    int height() const { return height_; }
    const std::filesystem::path& path() const { return path_; }
    //! Pictures dropped so far in this recording.
    int64_t dropped() const { return encoder_ ? encoder_->dropped() : 0; }

    //! Reads the clock at `now`, where the player's input of this frame has
    //! been handled: what that input sounds starts at the sound's next frame.
    void tick(double now);
    //! This frame's picture of `window` at `timestamp`, just composed into
    //! the window's framebuffer at `shown`, read back and handed to the
    //! encoder, unless none is wanted (the display frame of the last tick
    //! already has its picture) or no buffer is free (it is dropped and
    //! counted).
    void record(UIWindow& window, double timestamp, const PictureReader::Area& shown);

  private:
    VideoWriter writer_;
    std::unique_ptr<EncoderThread> encoder_;
    std::unique_ptr<PictureReader> reader_;
    SdlAudio* audio_ = nullptr;
    std::filesystem::path path_;
    int width_ = 0, height_ = 0;
    double rate_ = 0.0;        // frames of sound a second
    double buffer_ = 0.0;      // frames of sound the card takes at a time
    double position_ = 0.0;    // the clock: frames of sound at the last tick
    double lastTick_ = 0.0;    // the wall time of the last tick
    bool soundClock_ = false;  // timed by the card; else by the display
    int64_t last_ = -1;        // the display frame of the last picture
};

}  // namespace platform
