/*
 * Packs a touch script into the fragment of a page address and unpacks it again. Writing goes from
 * scriptText() through deflateRaw() and base64url() to linkFor(), which puts the payload after the
 * base address. Reading runs the same steps backwards and hands the text to parseScript() under
 * the name "link". What is wrong with the link itself is thrown as ScriptError through fail(),
 * while zlib failing to start or to compress is a runtime_error.
 */
#include "platform/backend/common/ScriptLink.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <vector>

#include "platform/backend/common/InputText.h"

namespace platform {
namespace {

// A character's position is its six-bit value, and both directions use this one table, so its
// order must not change or existing links would decode to other bytes.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

[[noreturn]] void fail(const std::string& message) {
    throw ScriptError("link: " + message);
}

std::string base64url(const std::vector<unsigned char>& bytes) {
    std::string out;
    // Four characters for three bytes, rounded up: 4 bytes need (16 + 2) / 3 = 6 characters, four
    // for the first three bytes and two for the last.
    out.reserve((bytes.size() * 4 + 2) / 3);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        uint32_t word = uint32_t(bytes[i]) << 16;
        if (n > 1) {
            word |= uint32_t(bytes[i + 1]) << 8;
        }
        if (n > 2) {
            word |= bytes[i + 2];
        }
        // n bytes take n + 1 characters. A lone byte 0xFF makes the word 0xFF0000, whose top two
        // groups are 63 and 48, written "_w".
        for (std::size_t k = 0; k <= n; ++k) {
            out += kAlphabet[(word >> (18 - 6 * k)) & 63];
        }
    }
    return out;
}

std::vector<unsigned char> fromBase64url(std::string_view text) {
    // Padding is not written by base64url(), but is accepted at the end here.
    while (text.ends_with('=')) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        fail("the address holds no performance after " + std::string(kLinkPrefix));
    }
    std::array<int, 256> value{};
    value.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        value[static_cast<unsigned char>(kAlphabet[i])] = int(i);
    }
    std::vector<unsigned char> out;
    out.reserve(text.size() * 3 / 4);
    uint32_t word = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int v = value[static_cast<unsigned char>(text[i])];
        if (v < 0) {
            fail("character " + std::to_string(i + 1) + " of the performance, " +
                 quoteInput(text.substr(i, 1)) + ", is not base64url (A-Z a-z 0-9 - _)");
        }
        // The bits waiting go 6, 4, 2, 0 over four characters, which yield three bytes. Older bits
        // stay in `word` above them; the cast to a byte drops them.
        word = (word << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(word >> bits));
        }
    }
    // Six bits left over cannot end a whole byte: a piece of the link is gone.
    if (bits >= 6) {
        fail("the performance is cut short (a part of the address is missing)");
    }
    return out;
}

std::vector<unsigned char> deflateRaw(std::string_view text) {
    z_stream z{};
    // The negative window size asks for raw deflate, with no header or checksum; inflateRaw() must
    // pass the same -15 to read it.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("zlib cannot start compressing");
    }
    // deflateBound() is the worst case for this input, so one call with Z_FINISH has room to end
    // the stream and no output loop is needed.
    std::vector<unsigned char> out(deflateBound(&z, uLong(text.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("zlib cannot compress the script");
    }
    return out;
}

// Inflated a chunk at a time, and no further than the largest script: a
// small link that would inflate to gigabytes is refused on the way.
std::string inflateRaw(const std::vector<unsigned char>& bytes) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        throw std::runtime_error("zlib cannot start inflating");
    }
    // Frees the inflater's state on every way out, as fail() throws from inside the loop.
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = uInt(bytes.size());
    std::string text;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (text.size() > kMaxScriptBytes) {
            fail("the performance is larger than " + std::to_string(kMaxScriptBytes >> 20) +
                 " MiB, the most a script may hold");
        }
        // The text grows by a chunk and is then cut back to what inflate() filled, so it can pass
        // the limit by 64 KiB at most before the check above stops it.
        const std::size_t had = text.size();
        text.resize(had + 64 * 1024);
        z.next_out = reinterpret_cast<Bytef*>(text.data() + had);
        z.avail_out = uInt(text.size() - had);
        status = inflate(&z, Z_NO_FLUSH);
        text.resize(text.size() - z.avail_out);
        // Input used up with output room to spare means the stream stops before its end mark. With
        // the output full, inflate() may still hold bytes to write, so the loop goes on.
        if (status == Z_BUF_ERROR || (status == Z_OK && z.avail_in == 0 && z.avail_out != 0)) {
            fail("the performance is cut short (a part of the address is missing)");
        }
        if (status != Z_OK && status != Z_STREAM_END) {
            fail("the performance is damaged (" + std::string(z.msg ? z.msg : "not deflate data") +
                 ")");
        }
    }
    if (z.avail_in != 0) {
        fail("the performance is damaged (bytes after its end)");
    }
    // The chunk that passes the limit may also end the stream, and then the loop ends without
    // reaching its own check.
    if (text.size() > kMaxScriptBytes) {
        fail("the performance is larger than " + std::to_string(kMaxScriptBytes >> 20) +
             " MiB, the most a script may hold");
    }
    return text;
}

}  // namespace

std::string linkPayload(const Script& script) {
    return base64url(deflateRaw(scriptText(script)));
}

std::string linkFor(std::string_view base, const Script& script) {
    return std::string(base.substr(0, base.find('#'))) + std::string(kLinkPrefix) +
           linkPayload(script);
}

Script scriptFromLink(std::string_view link) {
    const std::size_t hash = link.find('#');
    // Without a '#' the whole text is taken as the fragment, so a bare "play=..." is read as well
    // as a full address.
    const std::string_view fragment = hash == std::string_view::npos ? link : link.substr(hash + 1);
    const std::string_view name = kLinkPrefix.substr(1);
    if (!fragment.starts_with(name)) {
        fail("the address holds no performance (it has no " + std::string(kLinkPrefix) + ")");
    }
    std::istringstream in(inflateRaw(fromBase64url(fragment.substr(name.size()))));
    return parseScript(in, "link");
}

}  // namespace platform
