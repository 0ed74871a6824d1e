// Headless output files: PNG pictures and a WAV sound file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace platform {

//! Writes `rgba` (width x height, top row first, straight alpha) as a PNG.
//! False, with `error` set, when the file cannot be written.
bool writePng(const std::filesystem::path& path, int width, int height,
              std::span<const uint8_t> rgba, std::string& error);

//! A stereo WAV file of 32-bit float samples, written as the sound comes, so
//! nothing is scaled, clipped or lost.
class WavWriter {
  public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const std::filesystem::path& path, int sampleRate, std::string& error);
    //! Appends interleaved stereo frames.
    bool write(const float* frames, std::size_t numFrames);
    //! Finishes the header; also done by the destructor.
    bool close();

  private:
    void* file_ = nullptr;
};

}  // namespace platform
