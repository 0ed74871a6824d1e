// A script's coordinates as text: floats read from and written to the
// shortest text that reads back to the same float. The native builds use the
// C++ library's from_chars and to_chars; the browser build's library has
// neither for floating point, so it reads with strtof and writes with
// snprintf (exact: both round correctly, and the C locale is the only one
// there). The portable pair is compiled everywhere, so that the native tests
// hold it to the library's answers.
#pragma once

#include <charconv>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

//! `s` as a float: `[-]digits[.digits][e[+|-]digits]` (digits on one side of
//! the point at least), the whole token, nothing else. A value too large for
//! a float is refused; one too small is taken as the float it rounds to.
std::optional<float> readFloat(std::string_view s);

//! `value` written into `out`: the shortest text that reads back to it
//! (`hundredths` false), or fixed with two decimals. Returns the end of the
//! text, or nullptr when it does not fit.
char* writeFloat(std::span<char> out, float value, bool hundredths);

namespace portable {
//! readFloat() and writeFloat() through strtof and snprintf, what the browser
//! build runs; the native builds run them only in tests.
std::optional<float> readFloat(std::string_view s);
char* writeFloat(std::span<char> out, float value, bool hundredths);
}  // namespace portable

}  // namespace platform
