// The performance as a video with its sound, encoded with FFmpeg's libraries:
// one picture a display frame and the player's sound, in MP4 (H.264 and AAC)
// or WebM (VP9 and Opus) as the file's extension says.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
struct SwsContext;

namespace platform {

class VideoWriter {
  public:
    //! A container and the encoders that go in it, by FFmpeg's names, and the
    //! sample rate the sound is encoded at.
    struct Format {
        std::string muxer;
        std::string videoEncoder;
        std::string audioEncoder;
        int audioRate = 0;
    };

    //! The format that `file`'s extension (.mp4 or .webm, in any case) names.
    static std::optional<Format> formatFor(const std::filesystem::path& file);

    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    //! Finds the encoders and opens them for `width` x `height` pictures at
    //! `fps` a second and stereo float sound at `audioRate`, and makes every
    //! buffer a frame needs. Writes nothing. False, with error(), when an
    //! encoder is missing or refuses the settings.
    bool prepare(const Format& format, int width, int height, int fps, int audioRate);
    //! Creates `file`, replacing one that is there, and writes its header.
    //! MP4 is written in pieces of two seconds, each playable once written,
    //! so a process that dies or a disk that fills keeps all but the last
    //! piece; WebM keeps what its writer has flushed.
    bool open(const std::filesystem::path& file);
    //! One picture of the prepared size, RGBA, bottom row first (as GL reads it).
    bool writePicture(const uint8_t* rgba) { return writePicture(rgba, pictures_); }
    //! The same, shown at `pts` display frames from the start, later than the
    //! picture before: a gap holds the picture before on the screen.
    bool writePicture(const uint8_t* rgba, int64_t pts);
    //! `frames` frames of interleaved stereo float sound.
    bool writeSound(const float* samples, int frames);
    //! Encodes what the encoders still hold and finishes the file so that a
    //! player can open it. The file is closed even when this fails.
    bool close();
    //! Closes the file and removes it.
    void discard();

    bool isOpen() const { return open_; }
    int64_t pictures() const { return pictures_; }
    const std::string& error() const { return error_; }

  private:
    bool fail(const std::string& what, int code);
    bool encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    bool encodeSound(bool all);
    void release();

    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    SwsContext* sws_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVFrame* sound_ = nullptr;
    AVPacket* packet_ = nullptr;
    // Sound converted to the encoder's format, one block at a time.
    uint8_t** converted_ = nullptr;
    int convertedCapacity_ = 0;
    int inputRate_ = 0;
    int soundFrameSize_ = 0;
    int64_t pictures_ = 0;
    int64_t soundFrames_ = 0;
    std::filesystem::path file_;
    std::string error_;
    bool open_ = false;
};

}  // namespace platform
