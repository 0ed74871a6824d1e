// The player's sound file: a plain WAV file as long as it fits, RF64 past
// that, its header current while it grows, and nothing lost when it cannot
// go on.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/backend/headless/Recorder.h"
#include "tests/support/Files.h"
#include "tests/support/Sound.h"

namespace {

namespace fs = std::filesystem;
using platform::WavWriter;
using testing_support::slurp;

constexpr int kRate = 24000;
constexpr std::size_t kBuffer = 512;
constexpr uint64_t kBufferBytes = kBuffer * 2 * sizeof(float);

// Buffer `i` of a sound that differs in every sample.
std::vector<float> buffer(std::size_t i) {
    std::vector<float> b(2 * kBuffer);
    for (std::size_t k = 0; k < b.size(); ++k) {
        b[k] = float((i * b.size() + k) % 10007) / 10007.0f - 0.5f;
    }
    return b;
}

struct Read {
    int format = 0;
    sf_count_t frames = 0;
    std::vector<float> samples;
};

Read readBack(const fs::path& p) {
    SF_INFO info{};
    Read r;
    r.samples = testing_support::sound(p, info);
    r.format = info.format & SF_FORMAT_TYPEMASK;
    r.frames = info.frames;
    return r;
}

class Recorder : public ::testing::Test {
  protected:
    void SetUp() override {
        // The header's size, from an empty file.
        WavWriter empty;
        ASSERT_TRUE(empty.open(dir_ / "empty.wav", kRate)) << empty.error();
        header_ = fs::file_size(dir_ / "empty.wav");
    }

    // Writes buffers [0, count) and checks each write.
    static void play(WavWriter& w, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(w.write(buffer(i).data(), kBuffer)) << "buffer " << i << ": " << w.error();
        }
    }

    static void expectSound(const Read& r, std::size_t count) {
        ASSERT_EQ(r.frames, sf_count_t(count * kBuffer));
        for (std::size_t i = 0; i < count; ++i) {
            const std::vector<float> b = buffer(i);
            ASSERT_TRUE(std::equal(b.begin(), b.end(), r.samples.begin() + long(i * b.size())))
                << "buffer " << i;
        }
    }

    const testing_support::ScratchFolder dir_{"carombox-recorder"};
    uint64_t header_ = 0;
};

// Under the limit the file is exactly what libsndfile writes for a plain WAV
// file in one go: keeping the header current changes no byte.
TEST_F(Recorder, PlainWavFileIsWhatLibsndfileWritesInOneGo) {
    const std::size_t count = 3 * kRate / kBuffer + 7;  // several header updates
    {
        WavWriter w;
        ASSERT_TRUE(w.open(dir_ / "ours.wav", kRate)) << w.error();
        play(w, count);
        ASSERT_TRUE(w.close()) << w.error();
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open((dir_ / "plain.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    for (std::size_t i = 0; i < count; ++i) {
        sf_writef_float(f, buffer(i).data(), kBuffer);
    }
    sf_close(f);
    EXPECT_EQ(slurp(dir_ / "ours.wav"), slurp(dir_ / "plain.wav"));
}

struct SizeCase {
    const char* name;
    std::size_t buffersUnderLimit;  // the WAV limit fits this many buffers
    std::size_t buffersWritten;
    int format;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class Size : public Recorder, public ::testing::WithParamInterface<SizeCase> {};

// A recording that grows past the limit of a WAV file goes on as RF64, with
// every sample in place; one that fits stays WAV. (The limit is lowered here
// so that no test writes 4 GiB.)
TEST_P(Size, PastTheWavLimitTheFileGoesOnAsRf64) {
    const SizeCase& c = GetParam();
    const fs::path path = dir_ / "audio.wav";
    WavWriter w({.wavLimit = header_ + c.buffersUnderLimit * kBufferBytes});
    ASSERT_TRUE(w.open(path, kRate)) << w.error();
    play(w, c.buffersWritten);
    ASSERT_TRUE(w.close()) << w.error();
    const Read r = readBack(path);
    EXPECT_EQ(r.format, c.format);
    expectSound(r, c.buffersWritten);
    EXPECT_FALSE(fs::exists(dir_ / "audio.wav.rf64-part"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Size,
                         ::testing::Values(SizeCase{"FitsExactly", 10, 10, SF_FORMAT_WAV},
                                           SizeCase{"OneBufferOver", 10, 11, SF_FORMAT_RF64},
                                           SizeCase{"SecondsOver", 10, 200, SF_FORMAT_RF64}),
                         [](const auto& info) { return std::string(info.param.name); });

class OpenFile : public Recorder, public ::testing::WithParamInterface<bool> {};

// While the file is still open (as after a crash), a reader finds all but
// at most about the last second of it, in both formats.
TEST_P(OpenFile, HeaderIsNeverMoreThanASecondBehind) {
    const bool rf64 = GetParam();
    const fs::path path = dir_ / "audio.wav";
    WavWriter w({.wavLimit = rf64 ? header_ + 4 * kBufferBytes : WavWriter::Options{}.wavLimit});
    ASSERT_TRUE(w.open(path, kRate)) << w.error();
    const std::size_t count = 4 * kRate / kBuffer + 30;
    play(w, count);
    ASSERT_EQ(w.isRf64(), rf64);
    const Read r = readBack(path);
    EXPECT_EQ(r.format, rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV);
    EXPECT_GE(r.frames, sf_count_t(count * kBuffer) - kRate - sf_count_t(kBuffer));
    EXPECT_GE(r.frames, 3 * kRate);
}

INSTANTIATE_TEST_SUITE_P(Formats, OpenFile, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Rf64" : "Wav"; });

// When the RF64 file cannot be made, the write fails naming why, and the WAV
// file holds everything written before, finished.
TEST_F(Recorder, FailingToGoOnAsRf64KeepsTheFinishedWavFile) {
    const fs::path path = dir_ / "audio.wav";
    fs::create_directories(dir_ / "audio.wav.rf64-part");  // in the way
    WavWriter w({.wavLimit = header_ + 10 * kBufferBytes});
    ASSERT_TRUE(w.open(path, kRate)) << w.error();
    play(w, 10);
    EXPECT_FALSE(w.write(buffer(10).data(), kBuffer));
    EXPECT_NE(w.error().find("audio.wav.rf64-part"), std::string::npos) << w.error();
    w.close();
    const Read r = readBack(path);
    EXPECT_EQ(r.format, SF_FORMAT_WAV);
    expectSound(r, 10);
}

}  // namespace
