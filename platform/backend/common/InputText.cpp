#include "platform/backend/common/InputText.h"

#include <algorithm>
#include <cstdio>

namespace platform {
namespace {

// The length of the well-formed UTF-8 character at the start of `s` when it
// is printable as it is, or 0 for a control character (C0, DEL or C1) or a
// byte that starts no well-formed character.
std::size_t printableCharacter(std::string_view s) {
    const auto byte = [&](std::size_t i) -> unsigned {
        return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u;
    };
    const auto follows = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xbf) {
        return byte(i) >= low && byte(i) <= high;
    };
    const unsigned lead = byte(0);
    if (lead >= 0x20 && lead < 0x7f) {
        return 1;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
        return follows(1, lead == 0xc2 ? 0xa0 : 0x80) ? 2 : 0;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return follows(1, lead == 0xe0 ? 0xa0 : 0x80, lead == 0xed ? 0x9f : 0xbf) && follows(2) ? 3
                                                                                                : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        return follows(1, lead == 0xf0 ? 0x90 : 0x80, lead == 0xf4 ? 0x8f : 0xbf) && follows(2) &&
                       follows(3)
                   ? 4
                   : 0;
    }
    return 0;
}

// `s` between `quote`s with control bytes, invalid bytes and backslashes
// escaped, so that it cannot drive a terminal; cut after `limit` bytes of the
// input, never inside a character, with "…" and the whole length.
std::string escaped(std::string_view s, std::size_t limit, std::string_view quote) {
    std::string out(quote);
    std::size_t at = 0;
    while (at < s.size()) {
        const std::size_t length = printableCharacter(s.substr(at));
        if (at + std::max<std::size_t>(length, 1) > limit) {
            break;
        }
        if (length == 0) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(s[at]));
            out += hex;
            ++at;
        } else {
            out += s[at] == '\\' ? std::string_view("\\\\") : s.substr(at, length);
            at += length;
        }
    }
    if (at < s.size()) {
        out += "\u2026";
        out += quote;
        out += " (" + std::to_string(s.size()) + " bytes)";
    } else {
        out += quote;
    }
    return out;
}

constexpr std::size_t kQuotedBytes = 40;
constexpr std::size_t kNameBytes = 4096;

}  // namespace

std::string quoteInput(std::string_view text) {
    return escaped(text, kQuotedBytes, "'");
}

std::string nameForMessage(std::string_view text) {
    return escaped(text, kNameBytes, "");
}

}  // namespace platform
