// Live play recorded as an MP4 video with its sound: the pictures the window
// shows, read back by the frame loop into buffers made up front, and the
// toy's sound from the audio thread, both encoded on a thread of their own.
// The frame loop never waits: a picture that finds every buffer taken is
// dropped and counted. Sound is never dropped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/backend/media/EncoderThread.h"
#include "platform/backend/media/VideoWriter.h"

namespace platform {

class SdlAudio;

class LiveRecorder {
  public:
    ~LiveRecorder();

    //! Starts a new carombox-YYYYMMDD-HHMMSS.mp4 in `folder` (made if missing)
    //! of `width` x `height` pictures (even numbers), its clock starting at
    //! `now` seconds, with `audio`'s sound. False, with a log line saying
    //! why, when it cannot: nothing is recorded then.
    bool start(const std::filesystem::path& folder, int width, int height, SdlAudio& audio,
               double now);
    //! Finishes the file, says in the log what it holds, and lets go of the
    //! sound. False when the file could not be finished.
    bool stop();
    bool recording() const { return encoder_ != nullptr; }
    //! Whether the encoder has failed (the disk is full): then stop().
    bool failed() const { return encoder_ && encoder_->failed(); }

    int width() const { return width_; }
    int height() const { return height_; }
    const std::filesystem::path& path() const { return path_; }
    //! Pictures dropped so far in this recording.
    int64_t dropped() const { return encoder_ ? encoder_->dropped() : 0; }

    //! The buffer to read the picture shown at `now` into, bottom row first,
    //! or nullptr when none is wanted (the display frame of `now` already has
    //! its picture) or none is free (the picture is dropped and counted).
    //! Then submit().
    std::vector<uint8_t>* picture(double now);
    void submit();

  private:
    VideoWriter writer_;
    std::unique_ptr<EncoderThread> encoder_;
    SdlAudio* audio_ = nullptr;
    std::filesystem::path path_;
    int width_ = 0, height_ = 0;
    double start_ = 0.0;
    int64_t last_ = -1;     // the display frame of the last picture
    int64_t pending_ = -1;  // the one being read back
};

}  // namespace platform
