#include "platform/backend/headless/Recorder.h"

#include <png.h>
#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

bool writePng(const std::filesystem::path& path, int width, int height,
              std::span<const uint8_t> rgba, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    if (rgba.size() < PNG_IMAGE_SIZE(image)) {
        error = "too few pixels";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    // Our own stream, so that a failing write or close gives the system's
    // reason rather than libpng's bare "Write Error".
    errno = 0;
    const bool encoded = png_image_write_to_stdio(&image, file, 0, rgba.data(), 0, nullptr) != 0;
    const int writeErrno = std::ferror(file) ? errno : 0;
    if (!encoded) {
        error = writeErrno ? std::strerror(writeErrno) : image.message;
        png_image_free(&image);
        std::fclose(file);
        return false;
    }
    if (std::fclose(file) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

namespace {

constexpr int kChannels = 2;

SNDFILE* openForWriting(const std::filesystem::path& path, int sampleRate, int format) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = kChannels;
    info.format = format | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f) {
        // The peak chunk carries the time of writing; without it the same
        // sound always gives the same file.
        sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    }
    return f;
}

}  // namespace

WavWriter::WavWriter(Options options) : options_(options) {}

WavWriter::~WavWriter() {
    close();
}

bool WavWriter::open(const std::filesystem::path& path, int sampleRate) {
    close();
    error_.clear();
    path_ = path;
    sampleRate_ = sampleRate;
    frames_ = 0;
    sinceHeader_ = 0;
    rf64_ = false;
    headerInterval_ = uint64_t(options_.headerEvery * sampleRate);
    file_ = openForWriting(path, sampleRate, SF_FORMAT_WAV);
    if (!file_) {
        error_ = sf_strerror(nullptr);
        return false;
    }
    // The header is written on opening, and it keeps its size.
    std::error_code ec;
    headerBytes_ = std::filesystem::file_size(path, ec);
    return true;
}

bool WavWriter::write(const float* frames, std::size_t numFrames) {
    if (!file_) {
        error_ = "not open";
        return false;
    }
    const uint64_t bytes = headerBytes_ + (frames_ + numFrames) * kChannels * sizeof(float);
    if (!rf64_ && bytes > options_.wavLimit && !continueAsRf64()) {
        return false;
    }
    auto* f = static_cast<SNDFILE*>(file_);
    const sf_count_t written = sf_writef_float(f, frames, static_cast<sf_count_t>(numFrames));
    if (written > 0) {
        frames_ += uint64_t(written);
        sinceHeader_ += uint64_t(written);
    }
    if (written != static_cast<sf_count_t>(numFrames)) {
        error_ = sf_strerror(f);
        return false;
    }
    if (headerInterval_ && sinceHeader_ >= headerInterval_) {
        sf_command(f, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        sinceHeader_ = 0;
    }
    return true;
}

// libsndfile cannot change a file's format as it grows, and an RF64 file of
// its making is not today's WAV even when it downgrades itself. So the WAV
// file is finished as it is, copied into a new RF64 file beside it, and that
// file takes its name: until then the finished WAV file holds everything.
bool WavWriter::continueAsRf64() {
    if (!close()) {
        return false;
    }
    std::filesystem::path part = path_;
    part += ".rf64-part";
    SF_INFO inInfo{};
    SNDFILE* in = sf_open(path_.c_str(), SFM_READ, &inInfo);
    if (!in) {
        error_ = std::string("cannot read it back: ") + sf_strerror(nullptr);
        return false;
    }
    SNDFILE* out = openForWriting(part, sampleRate_, SF_FORMAT_RF64);
    if (!out) {
        error_ = "cannot create " + part.string() + ": " + sf_strerror(nullptr);
        sf_close(in);
        return false;
    }
    std::vector<float> buffer(std::size_t(kChannels) * 65536);
    uint64_t copied = 0;
    for (;;) {
        const sf_count_t n = sf_readf_float(in, buffer.data(), 65536);
        if (n <= 0) {
            break;
        }
        if (sf_writef_float(out, buffer.data(), n) != n) {
            break;
        }
        copied += uint64_t(n);
    }
    sf_close(in);
    std::error_code ec;
    if (copied != frames_) {
        error_ = "cannot write " + part.string() + ": " + sf_strerror(out);
        sf_close(out);
        std::filesystem::remove(part, ec);
        return false;
    }
    sf_command(out, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    std::filesystem::rename(part, path_, ec);
    if (ec) {
        error_ = "cannot rename " + part.string() + ": " + ec.message();
        sf_close(out);
        std::filesystem::remove(part, ec);
        return false;
    }
    file_ = out;
    rf64_ = true;
    sinceHeader_ = 0;
    return true;
}

bool WavWriter::close() {
    if (!file_) {
        return true;
    }
    const int result = sf_close(static_cast<SNDFILE*>(file_));
    file_ = nullptr;
    if (result != 0) {
        error_ = sf_error_number(result);
        return false;
    }
    return true;
}

}  // namespace platform
