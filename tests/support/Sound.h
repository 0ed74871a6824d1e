// Reading back the sound the player writes.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <filesystem>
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

}  // namespace testing_support
