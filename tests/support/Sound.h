// Reading back sound: the files the player writes, and the raw floats of
// SDL's disk driver and of FFmpeg's f32le.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

//! Interleaved samples of a sound file, with its format in `info`; empty when
//! it cannot be read.
inline std::vector<float> sound(const std::filesystem::path& p, SF_INFO& info) {
    info = {};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    std::vector<float> samples;
    if (f) {
        samples.resize(std::size_t(info.frames) * info.channels);
        sf_readf_float(f, samples.data(), info.frames);
        sf_close(f);
    }
    return samples;
}

//! The samples of a file of raw floats from byte `from` on (a whole number
//! of samples, what is there so far); empty when it cannot be read.
inline std::vector<float> rawSound(const std::filesystem::path& p, std::uintmax_t from = 0) {
    std::ifstream in(p, std::ios::binary);
    in.seekg(std::streamoff(from));
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

}  // namespace testing_support
