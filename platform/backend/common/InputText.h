// Text that came from the user, on the command line or in a script: numbers
// read as whole tokens, and input made safe to echo in a message.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

//! `s` as a whole number: leading or trailing junk, signs where none belong,
//! an empty string and overflow are all refused.
template <typename Int>
std::optional<Int> parseWhole(std::string_view s) {
    Int value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

//! A piece of input fit to echo in a message: in single quotes, control and
//! invalid UTF-8 bytes and backslashes escaped (\x1b, \\), and cut after 40
//! bytes with "…" and the whole length in bytes.
std::string quoteInput(std::string_view text);

//! A file name, or a whole message that carries input, escaped as quoteInput()
//! does but without quotes, and cut only where a name could no longer be a
//! real path (4096 bytes).
std::string nameForMessage(std::string_view text);

}  // namespace platform
