// Headless output files: PNG pictures and a WAV sound file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace platform {

//! Writes `rgba` (width x height, top row first, straight alpha) as a PNG.
//! False, with `error` set to the reason (libpng's or the system's), when the
//! file cannot be written.
bool writePng(const std::filesystem::path& path, int width, int height,
              std::span<const uint8_t> rgba, std::string& error);

//! A stereo sound file of 32-bit float samples, written as the sound comes, so
//! nothing is scaled, clipped or lost. It is a plain WAV file while it stays
//! under the WAV format's 4 GiB; a recording that grows past that goes on as
//! RF64. Its header is brought up to date about once a second of sound, so a
//! file cut short by a crash still holds all but the last second.
class WavWriter {
  public:
    struct Options {
        //! The largest file, in bytes, that stays a plain WAV file.
        uint64_t wavLimit = 0xFFFFFFFFu;
        //! Sound, in seconds, between header updates; 0 updates only at close.
        double headerEvery = 1.0;
    };

    WavWriter() : WavWriter(Options{}) {}
    explicit WavWriter(Options options);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    //! Creates (or replaces) the file. False, with error() set, on failure.
    bool open(const std::filesystem::path& path, int sampleRate);
    //! Appends interleaved stereo frames. False, with error() set, on failure;
    //! what was written before stays in the file.
    bool write(const float* frames, std::size_t numFrames);
    //! Tells the writer that its open file now has the name `path` (renamed
    //! while open): a recording that turns to RF64 is read back by name.
    void renamed(const std::filesystem::path& path) { path_ = path; }
    //! Finishes the header; also done by the destructor.
    bool close();

    //! Why the last call failed: libsndfile's or the system's words.
    const std::string& error() const { return error_; }
    //! Frames in the file so far.
    uint64_t frames() const { return frames_; }
    bool isRf64() const { return rf64_; }

  private:
    bool continueAsRf64();

    Options options_;
    void* file_ = nullptr;
    std::filesystem::path path_;
    int sampleRate_ = 0;
    uint64_t headerBytes_ = 0;
    uint64_t frames_ = 0;
    uint64_t headerInterval_ = 0;
    uint64_t sinceHeader_ = 0;
    bool rf64_ = false;
    std::string error_;
};

}  // namespace platform
