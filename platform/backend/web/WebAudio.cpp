#include "platform/backend/web/WebAudio.h"

#include <emscripten.h>

#include <algorithm>

namespace platform {
namespace {

WebAudio* g_audio = nullptr;

// The graph: processor -> gain -> speakers, with a tap of the processor's
// own samples (before the gain) kept for the tests in Module.caromboxTap.
// The processor copies the toy's interleaved stereo out of the wasm memory.
EM_JS(int, web_audio_open, (double rate, int frames), {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) {
        return 0;
    }
    var ctx;
    try {
        ctx = new Context({sampleRate : rate, latencyHint : "interactive"});
    } catch (e) {
        return 0;
    }
    var gain = ctx.createGain();
    gain.connect(ctx.destination);
    var node = ctx.createScriptProcessor(frames, 0, 2);
    var tap = {
        rate : rate,
        size : rate * 4,
        left : new Float32Array(rate * 4),
        written : 0,
        buffers : []
    };
    Module.caromboxAudio = {ctx : ctx, gain : gain, node : node, tap : tap};
    Module.caromboxTap = tap;
    return 1;
});

EM_JS(void, web_audio_start, (), {
    var a = Module.caromboxAudio;
    var tap = a.tap;
    a.node.onaudioprocess = function(e) {
        var out = e.outputBuffer;
        var n = out.length;
        var ptr = Module._carombox_web_audio_fill(n);
        var left = out.getChannelData(0);
        var right = out.getChannelData(1);
        if (!ptr) {
            left.fill(0);
            right.fill(0);
            return;
        }
        var samples = HEAPF32.subarray(ptr >> 2, (ptr >> 2) + 2 * n);
        for (var i = 0; i < n; ++i) {
            left[i] = samples[2 * i];
            right[i] = samples[2 * i + 1];
            tap.left[(tap.written + i) % tap.size] = samples[2 * i];
        }
        // When each buffer plays, in the context's time: a test maps a
        // sample back to the moment it reaches the speakers.
        tap.buffers.push({at : tap.written, plays : e.playbackTime, made : a.ctx.currentTime});
        if (tap.buffers.length > 256) {
            tap.buffers.shift();
        }
        tap.written += n;
    };
    a.node.connect(a.gain);
});

EM_JS(void, web_audio_stop, (), {
    var a = Module.caromboxAudio;
    if (a) {
        a.node.onaudioprocess = null;
        a.node.disconnect();
    }
});

EM_JS(void, web_audio_gain, (double gain), {
    var a = Module.caromboxAudio;
    if (a) {
        a.gain.gain.value = gain;
    }
});

}  // namespace

WebAudio::~WebAudio() {
    stop();
}

bool WebAudio::open(double srate, unsigned long frameSize, unsigned long numChannels) {
    if (opened_ || numChannels != 2 || frameSize == 0) {
        return false;
    }
    // The processor's own buffer size, whatever the toy asks: a page's main
    // thread cannot keep buffers as small as a sound card's.
    buffer_.assign(2 * kBufferFrames, 0.0f);
    opened_ = web_audio_open(srate, int(kBufferFrames)) != 0;
    return opened_;
}

bool WebAudio::start(MoCallback callback, void* userData) {
    if (!opened_ || started_ || !callback) {
        return false;
    }
    callback_ = callback;
    userData_ = userData;
    started_ = true;
    web_audio_start();
    publish();
    return true;
}

void WebAudio::stop() {
    if (started_) {
        web_audio_stop();
        started_ = false;
        callback_ = nullptr;
    }
}

const float* WebAudio::fill(unsigned long frames) {
    if (!started_ || frames > kBufferFrames) {
        return nullptr;
    }
    if (feed_) {
        feed_->take(buffer_.data(), frames);
    } else {
        renderAudio(callback_, userData_, buffer_.data(), frames);
    }
    return buffer_.data();
}

void WebAudio::render(float* out, unsigned long frames) {
    if (started_) {
        renderAudio(callback_, userData_, out, frames);
    } else {
        std::fill(out, out + 2 * frames, 0.0f);
    }
}

void WebAudio::setVolume(float volume) {
    volume_ = volume;
    publish();
}

void WebAudio::setMuted(bool muted) {
    muted_ = muted;
    publish();
}

void WebAudio::publish() {
    web_audio_gain(muted_ ? 0.0 : double(volume_));
}

void setWebAudio(WebAudio* audio) {
    g_audio = audio;
}

}  // namespace platform

extern "C" EMSCRIPTEN_KEEPALIVE const float* carombox_web_audio_fill(int frames) {
    return platform::g_audio && frames > 0 ? platform::g_audio->fill((unsigned long)frames)
                                           : nullptr;
}
