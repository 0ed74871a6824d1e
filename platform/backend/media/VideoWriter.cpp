#include "platform/backend/media/VideoWriter.h"

#include <algorithm>
#include <cctype>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform {
namespace {

// Sound is converted in blocks of at most this many input frames.
constexpr int kSoundBlock = 4096;
// H.264 pictures of at most this many pixels (the field at one pixel a point)
// are encoded on one thread.
constexpr int kOneThreadPixels = 480 * 320;

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

std::optional<VideoWriter::Format> VideoWriter::formatFor(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".mp4") {
        // AAC takes the player's 24 kHz as it is.
        return Format{"mp4", "libx264", "aac", 24000};
    }
    if (ext == ".webm") {
        // Opus is decoded at 48 kHz everywhere; encoding at that rate keeps
        // the sound's length exact in the file.
        return Format{"webm", "libvpx-vp9", "libopus", 48000};
    }
    return std::nullopt;
}

VideoWriter::VideoWriter() = default;

VideoWriter::~VideoWriter() {
    release();
}

bool VideoWriter::fail(const std::string& what, int code) {
    error_ = what.empty() ? errorText(code) : code ? what + ": " + errorText(code) : what;
    return false;
}

bool VideoWriter::prepare(const Format& format, int width, int height, int fps, int audioRate) {
    release();
    // The encoders' own reports would flood the player's log; errors come
    // back through error().
    av_log_set_level(AV_LOG_QUIET);
    inputRate_ = audioRate;
    int rc = avformat_alloc_output_context2(&format_, nullptr, format.muxer.c_str(), nullptr);
    if (rc < 0 || !format_) {
        return fail("no " + format.muxer + " writer in this FFmpeg", rc);
    }
    const bool globalHeader = format_->oformat->flags & AVFMT_GLOBALHEADER;

    const AVCodec* videoCodec = avcodec_find_encoder_by_name(format.videoEncoder.c_str());
    if (!videoCodec) {
        return fail("no " + format.videoEncoder + " encoder in this FFmpeg", 0);
    }
    video_ = avcodec_alloc_context3(videoCodec);
    video_->width = width;
    video_->height = height;
    video_->time_base = {1, fps};
    video_->framerate = {fps, 1};
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->gop_size = 2 * fps;
    // The picture is converted with the BT.601 matrix into the limited range;
    // saying so keeps players from guessing otherwise for large pictures.
    video_->colorspace = AVCOL_SPC_SMPTE170M;
    video_->color_primaries = AVCOL_PRI_SMPTE170M;
    video_->color_trc = AVCOL_TRC_SMPTE170M;
    video_->color_range = AVCOL_RANGE_MPEG;
    if (globalHeader) {
        video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    if (format.videoEncoder == "libx264") {
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "crf", "18", 0);
        // A picture up to the field's size at one pixel a point is encoded on
        // the writer's own thread, beside the drawing: x264's threads of its
        // own would take a quarter more CPU for the same file. Larger
        // pictures, recorded live at the display's pace, keep them.
        if (width * height <= kOneThreadPixels) {
            video_->thread_count = 1;
        }
    } else if (format.videoEncoder == "libvpx-vp9") {
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "crf", "24", 0);
        video_->bit_rate = 0;
    }
    rc = avcodec_open2(video_, videoCodec, &options);
    av_dict_free(&options);
    if (rc < 0) {
        return fail("cannot start the " + format.videoEncoder + " encoder", rc);
    }

    const AVCodec* audioCodec = avcodec_find_encoder_by_name(format.audioEncoder.c_str());
    if (!audioCodec) {
        return fail("no " + format.audioEncoder + " encoder in this FFmpeg", 0);
    }
    audio_ = avcodec_alloc_context3(audioCodec);
    audio_->sample_rate = format.audioRate;
    audio_->time_base = {1, format.audioRate};
    audio_->sample_fmt = audioCodec->sample_fmts ? audioCodec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* f = audioCodec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) {
            audio_->sample_fmt = *f;
            break;
        }
    }
    // Not AV_CHANNEL_LAYOUT_STEREO: its initialiser leaves a field out, which
    // clang reports.
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    av_channel_layout_copy(&audio_->ch_layout, &stereo);
    audio_->bit_rate = 128000;
    if (globalHeader) {
        audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    rc = avcodec_open2(audio_, audioCodec, nullptr);
    if (rc < 0) {
        return fail("cannot start the " + format.audioEncoder + " encoder", rc);
    }

    videoStream_ = avformat_new_stream(format_, nullptr);
    audioStream_ = avformat_new_stream(format_, nullptr);
    if (!videoStream_ || !audioStream_ ||
        avcodec_parameters_from_context(videoStream_->codecpar, video_) < 0 ||
        avcodec_parameters_from_context(audioStream_->codecpar, audio_) < 0) {
        return fail("cannot describe the streams", AVERROR(ENOMEM));
    }
    videoStream_->time_base = video_->time_base;
    videoStream_->avg_frame_rate = video_->framerate;
    audioStream_->time_base = audio_->time_base;

    // Every buffer a frame needs, made once.
    sws_ = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P,
                          SWS_BICUBIC, nullptr, nullptr, nullptr);
    rc = swr_alloc_set_opts2(&swr_, &audio_->ch_layout, audio_->sample_fmt, audio_->sample_rate,
                             &stereo, AV_SAMPLE_FMT_FLT, audioRate, 0, nullptr);
    if (!sws_ || rc < 0 || (rc = swr_init(swr_)) < 0) {
        return fail("cannot set up the picture and sound conversion", rc);
    }
    soundFrameSize_ = audio_->frame_size > 0 ? audio_->frame_size : 1024;
    convertedCapacity_ =
        int(av_rescale_rnd(kSoundBlock, audio_->sample_rate, audioRate, AV_ROUND_UP)) + 256;
    fifo_ = av_audio_fifo_alloc(audio_->sample_fmt, 2, convertedCapacity_ + soundFrameSize_);
    picture_ = av_frame_alloc();
    sound_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!fifo_ || !picture_ || !sound_ || !packet_) {
        return fail("cannot make the frame buffers", AVERROR(ENOMEM));
    }
    picture_->format = video_->pix_fmt;
    picture_->width = width;
    picture_->height = height;
    sound_->format = audio_->sample_fmt;
    sound_->sample_rate = audio_->sample_rate;
    sound_->nb_samples = soundFrameSize_;
    av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout);
    if ((rc = av_frame_get_buffer(picture_, 0)) < 0 || (rc = av_frame_get_buffer(sound_, 0)) < 0 ||
        (rc = av_samples_alloc_array_and_samples(&converted_, nullptr, 2, convertedCapacity_,
                                                 audio_->sample_fmt, 0)) < 0) {
        return fail("cannot make the frame buffers", rc);
    }
    return true;
}

bool VideoWriter::open(const std::filesystem::path& file) {
    if (!format_) {
        return fail("not prepared", 0);
    }
    file_ = file;
    int rc = avio_open(&format_->pb, file.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        return fail("", rc);
    }
    open_ = true;
    AVDictionary* options = nullptr;
    const bool mp4 = std::string(format_->oformat->name) == "mp4";
    if (mp4) {
        // MP4 in pieces of two seconds, each playable once written, so a
        // process that dies or a disk that fills keeps all but the last
        // piece. The header waits for the first piece (delay_moov): by then
        // the sound encoder's start is known, and the header carries the edit
        // that skips its priming, which a piece-wise file otherwise leaves
        // out (the sound would land 1024 samples late).
        av_dict_set(&options, "movflags", "delay_moov+default_base_moof", 0);
        av_dict_set(&options, "frag_duration", "2000000", 0);
        av_dict_set(&options, "use_editlist", "1", 0);
        // Each piece reaches the file as soon as it is complete.
        format_->flush_packets = 1;
    }
    rc = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (rc < 0) {
        return fail("", rc);
    }
    if (mp4) {
        // The file's first bytes reach the disk now, though the header waits
        // for the first piece, so that a full disk is found before anything
        // plays.
        avio_flush(format_->pb);
        if (format_->pb->error < 0) {
            return fail("", format_->pb->error);
        }
    }
    return true;
}

bool VideoWriter::encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    int rc = avcodec_send_frame(codec, frame);
    if (rc < 0) {
        return fail("cannot encode", rc);
    }
    while ((rc = avcodec_receive_packet(codec, packet_)) >= 0) {
        if (packet_->duration == 0 && codec == video_) {
            packet_->duration = 1;
        }
        av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        rc = av_interleaved_write_frame(format_, packet_);
        if (rc < 0) {
            return fail("", rc);
        }
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
        return fail("cannot encode", rc);
    }
    return true;
}

bool VideoWriter::writePicture(const uint8_t* rgba, int64_t pts) {
    if (!open_) {
        return fail("not open", 0);
    }
    int rc = av_frame_make_writable(picture_);
    if (rc < 0) {
        return fail("cannot encode", rc);
    }
    // From the top row up, as the picture is shown.
    const int stride = picture_->width * 4;
    const uint8_t* top = rgba + std::size_t(picture_->height - 1) * std::size_t(stride);
    const int upward = -stride;
    sws_scale(sws_, &top, &upward, 0, picture_->height, picture_->data, picture_->linesize);
    picture_->pts = pts;
    ++pictures_;
    return encode(video_, videoStream_, picture_);
}

bool VideoWriter::encodeSound(bool all) {
    while (av_audio_fifo_size(fifo_) >= soundFrameSize_ || (all && av_audio_fifo_size(fifo_) > 0)) {
        int rc = av_frame_make_writable(sound_);
        if (rc < 0) {
            return fail("cannot encode", rc);
        }
        const int n = std::min(soundFrameSize_, av_audio_fifo_size(fifo_));
        sound_->nb_samples = n;
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(sound_->data), n);
        sound_->pts = soundFrames_;
        soundFrames_ += n;
        if (!encode(audio_, audioStream_, sound_)) {
            return false;
        }
    }
    return true;
}

bool VideoWriter::writeSound(const float* samples, int frames) {
    if (!open_) {
        return fail("not open", 0);
    }
    while (frames > 0) {
        const int block = std::min(frames, kSoundBlock);
        const auto* in = reinterpret_cast<const uint8_t*>(samples);
        const int got = swr_convert(swr_, converted_, convertedCapacity_, &in, block);
        if (got < 0) {
            return fail("cannot convert the sound", got);
        }
        av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted_), got);
        if (!encodeSound(false)) {
            return false;
        }
        samples += std::size_t(block) * 2;
        frames -= block;
    }
    return true;
}

bool VideoWriter::close() {
    if (!open_) {
        return error_.empty();
    }
    bool ok = error_.empty();
    if (ok) {
        // What the resampler holds back, then the last short frame, then
        // whatever each encoder still holds.
        int got = 0;
        while (ok && (got = swr_convert(swr_, converted_, convertedCapacity_, nullptr, 0)) > 0) {
            av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted_), got);
        }
        ok = encodeSound(true) && encode(audio_, audioStream_, nullptr) &&
             encode(video_, videoStream_, nullptr);
    }
    if (ok) {
        const int rc = av_write_trailer(format_);
        if (rc < 0) {
            ok = fail("", rc);
        }
    }
    const int rc = avio_closep(&format_->pb);
    if (ok && rc < 0) {
        ok = fail("", rc);
    }
    open_ = false;
    return ok;
}

void VideoWriter::discard() {
    if (open_) {
        avio_closep(&format_->pb);
        open_ = false;
        std::error_code ec;
        std::filesystem::remove(file_, ec);
    }
}

void VideoWriter::release() {
    if (open_ && format_) {
        avio_closep(&format_->pb);
        open_ = false;
    }
    if (converted_) {
        av_freep(&converted_[0]);
        av_freep(&converted_);
    }
    av_packet_free(&packet_);
    av_frame_free(&sound_);
    av_frame_free(&picture_);
    if (fifo_) {
        av_audio_fifo_free(fifo_);
        fifo_ = nullptr;
    }
    swr_free(&swr_);
    sws_freeContext(sws_);
    sws_ = nullptr;
    avcodec_free_context(&audio_);
    avcodec_free_context(&video_);
    avformat_free_context(format_);
    format_ = nullptr;
    videoStream_ = audioStream_ = nullptr;
    pictures_ = soundFrames_ = 0;
}

}  // namespace platform
