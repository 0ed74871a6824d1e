/*
 * Runs ffprobe and ffmpeg through capture() and turns their results into C++ values. Stream fields
 * and picture times are parsed from the text that ffprobe prints, while the decoding functions
 * have ffmpeg write a file into the caller's scratch folder and then load it. The file names there
 * are fixed, apart from the index in a picture's name, so a later call with the same folder
 * overwrites the earlier file. psnr runs no command and works on buffers like those decodedPicture
 * returns.
 */
#include "tests/support/Video.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "tests/support/Files.h"
#include "tests/support/Picture.h"
#include "tests/support/Process.h"
#include "tests/support/Sound.h"

namespace testing_support {

namespace fs = std::filesystem;

std::map<std::string, std::string> probe(const fs::path& video, const char* kind) {
    std::istringstream lines(
        capture("ffprobe -v error -count_frames -select_streams " + std::string(kind) +
                " -show_entries stream=codec_name,r_frame_rate,avg_frame_rate,sample_rate,"
                "channels,width,height,nb_read_frames -of default=nw=1 " +
                video.string() + " 2>/dev/null"));
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(lines, line);) {
        if (const auto eq = line.find('='); eq != std::string::npos) {
            // emplace keeps the value already stored, so when several streams print the same key
            // the first stream's value stays.
            fields.emplace(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return fields;
}

std::vector<uint8_t> decodedPicture(const fs::path& video, int index, const fs::path& scratch,
                                    int& w, int& h) {
    const fs::path png = scratch / ("decoded-" + std::to_string(index) + ".png");
    // The backslash keeps the comma inside eq(n,index) from ending the filter. The filter counts
    // pictures from 0.
    capture("ffmpeg -v error -y -i " + video.string() + " -vf 'select=eq(n\\," +
            std::to_string(index) + ")' -vsync 0 -frames:v 1 " + png.string());
    return picture(png, w, h);
}

std::vector<float> decodedSound(const fs::path& video, const fs::path& scratch) {
    // On the file's own times, without what they place before 0 (the AAC
    // encoder's priming, which this FFmpeg decodes from a file in pieces).
    const fs::path raw = scratch / "decoded.f32";
    // Without -copyts ffmpeg would shift the file's start to 0, and atrim would find nothing
    // before 0 to cut.
    capture("ffmpeg -v error -y -copyts -i " + video.string() +
            " -vn -af atrim=start=0 -ac 2 -ar 24000 -f f32le " + raw.string());
    return rawSound(raw);
}

std::vector<double> pictureTimes(const fs::path& video) {
    std::istringstream lines(
        capture("ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 " +
                video.string()));
    std::vector<double> times;
    for (std::string line; std::getline(lines, line);) {
        // atof would turn an empty line into a false picture at time 0.
        if (!line.empty()) {
            times.push_back(std::atof(line.c_str()));
        }
    }
    return times;
}

std::vector<uint8_t> decodedPatch(const fs::path& video, const int (&area)[4], int width,
                                  int height, const fs::path& scratch) {
    const fs::path raw = scratch / "patch.gray";
    // crop takes width:height:x:y, so the area {10, 20, 30, 40} becomes crop=30:40:10:20.
    capture("ffmpeg -v error -y -i " + video.string() + " -an -vf crop=" + std::to_string(area[2]) +
            ":" + std::to_string(area[3]) + ":" + std::to_string(area[0]) + ":" +
            std::to_string(area[1]) + ",scale=" + std::to_string(width) + ":" +
            std::to_string(height) + ",format=gray -vsync passthrough -f rawvideo " + raw.string());
    const std::string bytes = slurp(raw);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width,
            const int (&skip)[4]) {
    // Pictures that can't be compared score 0, so a check for a minimum ratio fails.
    if (a.size() != b.size() || a.empty()) {
        return 0;
    }
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Four bytes make a pixel: at width 10, byte 86 is in pixel 21, so x is 1 and y is 2.
        const int x = int(i / 4 % std::size_t(width)), y = int(i / 4 / std::size_t(width));
        if (i % 4 == 3 || (x >= skip[0] && x < skip[2] && y >= skip[1] && y < skip[3])) {
            continue;
        }
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    // A zero sum returns early, which also avoids dividing by zero when skip covers the whole
    // picture. A difference of 1 in every colour gives about 48.1 dB.
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

}  // namespace testing_support
