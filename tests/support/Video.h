// Reading back a video the program wrote, with Debian's ffprobe and ffmpeg:
// its streams, one decoded picture, its decoded sound; and how close two
// pictures are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

//! ffprobe's key=value fields of the first stream of one kind ("v" or "a"):
//! codec_name, r_frame_rate, avg_frame_rate, sample_rate, channels, width,
//! height and nb_read_frames.
std::map<std::string, std::string> probe(const std::filesystem::path& video, const char* kind);

//! Picture `index` (from 0) of a video as RGBA, decoded through a PNG in
//! `scratch`; its size in w and h.
std::vector<uint8_t> decodedPicture(const std::filesystem::path& video, int index,
                                    const std::filesystem::path& scratch, int& w, int& h);

//! A video's sound as interleaved stereo floats at 24 kHz, decoded through a
//! file in `scratch`, from the time 0 of the file as a player shows it: the
//! encoder's priming, which the file's edit places before 0, left out.
std::vector<float> decodedSound(const std::filesystem::path& video,
                                const std::filesystem::path& scratch);

//! The time of each picture of a video, in seconds, in decoding order.
std::vector<double> pictureTimes(const std::filesystem::path& video);

//! The rectangle `area` (x, y, width, height, in the video's pixels) of
//! every picture of a video, scaled to `width` x `height`, as 8-bit grey,
//! one picture after the other.
std::vector<uint8_t> decodedPatch(const std::filesystem::path& video, const int (&area)[4],
                                  int width, int height, const std::filesystem::path& scratch);

//! Peak signal to noise ratio of two RGBA pictures of one size (`width`
//! pixels a row), in dB, their colours only, leaving out the pixels of the
//! rectangle `skip` (x0, y0, x1, y1). 99 for identical pictures.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width,
            const int (&skip)[4] = {0, 0, 0, 0});

}  // namespace testing_support
