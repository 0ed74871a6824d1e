#include "platform/backend/headless/Recorder.h"

#include <png.h>
#include <sndfile.h>

namespace platform {

bool writePng(const std::filesystem::path& path, int width, int height,
              std::span<const uint8_t> rgba, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    if (rgba.size() < PNG_IMAGE_SIZE(image) ||
        !png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
        error = image.message[0] ? image.message : "too few pixels";
        png_image_free(&image);
        return false;
    }
    return true;
}

WavWriter::~WavWriter() {
    close();
}

bool WavWriter::open(const std::filesystem::path& path, int sampleRate, std::string& error) {
    close();
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) {
        error = sf_strerror(nullptr);
        return false;
    }
    // The peak chunk carries the time of writing; without it the same sound
    // always gives the same file.
    sf_command(static_cast<SNDFILE*>(file_), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return true;
}

bool WavWriter::write(const float* frames, std::size_t numFrames) {
    auto* f = static_cast<SNDFILE*>(file_);
    return f && sf_writef_float(f, frames, static_cast<sf_count_t>(numFrames)) ==
                    static_cast<sf_count_t>(numFrames);
}

bool WavWriter::close() {
    if (!file_) {
        return true;
    }
    const bool ok = sf_close(static_cast<SNDFILE*>(file_)) == 0;
    file_ = nullptr;
    return ok;
}

}  // namespace platform
