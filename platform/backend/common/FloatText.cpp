#include "platform/backend/common/FloatText.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

#if !defined(__EMSCRIPTEN__)

// A number too small for a float's subnormals, such as 1e-320, is out of
// range to from_chars just as 1e60 is; it is taken as the float it rounds to.
std::optional<float> readFloat(std::string_view s) {
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    if (ec == std::errc::result_out_of_range) {
        // from_chars has checked the form; strtod, in the C locale whatever
        // the process's locale, tells a tiny value from a huge one.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
        const double wide = strtod_l(std::string(s).c_str(), nullptr, cLocale);
        if (!(std::fabs(wide) < 1.0)) {
            return std::nullopt;
        }
        value = static_cast<float>(wide);
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

char* writeFloat(std::span<char> out, float value, bool hundredths) {
    char* const first = out.data();
    char* const last = first + out.size();
    const auto [end, ec] = hundredths
                               ? std::to_chars(first, last, value, std::chars_format::fixed, 2)
                               : std::to_chars(first, last, value);
    return ec == std::errc{} ? end : nullptr;
}

#else

std::optional<float> readFloat(std::string_view s) {
    return portable::readFloat(s);
}

char* writeFloat(std::span<char> out, float value, bool hundredths) {
    return portable::writeFloat(out, value, hundredths);
}

#endif

namespace portable {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The form from_chars reads, less the words (inf, nan) that no coordinate
// may be: [-]digits[.digits][e[+|-]digits], digits on one side of the point.
bool numberForm(std::string_view s) {
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < s.size() && isDigit(s[at])) {
            ++at;
        }
        return at - from;
    };
    if (at < s.size() && s[at] == '-') {
        ++at;
    }
    std::size_t mantissa = digits();
    if (at < s.size() && s[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return false;
    }
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        ++at;
        if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
            ++at;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return at == s.size();
}

char* put(std::span<char> out, std::string_view text) {
    if (text.size() > out.size()) {
        return nullptr;
    }
    return std::copy(text.begin(), text.end(), out.data());
}

}  // namespace

// strtof rounds the decimal straight to a float, as from_chars does (through
// a double it could round twice).
std::optional<float> readFloat(std::string_view s) {
    if (!numberForm(s)) {
        return std::nullopt;
    }
    const std::string text(s);
    errno = 0;
    const float value = std::strtof(text.c_str(), nullptr);
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The fewest significant digits that read back to the value (printf rounds
// correctly, so those are the nearest such digits), laid out as to_chars lays
// out its shortest form: fixed, unless scientific is shorter. Allocates
// nothing: a session writes its lines from the frame step.
char* writeFloat(std::span<char> out, float value, bool hundredths) {
    if (!std::isfinite(value)) {
        return put(out, std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf");
    }
    if (hundredths) {
        char text[64];
        const int n = std::snprintf(text, sizeof text, "%.2f", double(value));
        return put(out, std::string_view(text, std::size_t(n)));
    }
    char scientific[32];
    int length = 0;
    for (int digits = 1; digits <= 9; ++digits) {
        length = std::snprintf(scientific, sizeof scientific, "%.*e", digits - 1, double(value));
        if (std::strtof(scientific, nullptr) == value) {
            break;
        }
    }
    // scientific is [-]d[.ddd]e(+|-)XX: its digits and its exponent.
    const std::string_view sci(scientific, std::size_t(length));
    const std::size_t e = sci.find('e');
    const bool negative = sci.front() == '-';
    char digits[16];
    std::size_t count = 0;
    for (char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.') {
            digits[count++] = c;
        }
    }
    const int exponent = std::atoi(scientific + e + 1);
    // Fixed: at most a sign, 39 whole digits or "0." and 45 zeros, 9 digits.
    char fixed[64];
    std::size_t n = 0;
    if (negative) {
        fixed[n++] = '-';
    }
    if (exponent >= 0 && std::size_t(exponent) + 1 > count) {
        // A whole number past the shortest digits is written exactly, as
        // to_chars writes it (123456792, not 123456790).
        char exact[64];
        const int length = std::snprintf(exact, sizeof exact, "%.0f", double(value));
        const std::size_t padded = std::size_t(exponent) + 1 + (negative ? 1 : 0);
        return put(out, padded <= sci.size() ? std::string_view(exact, std::size_t(length)) : sci);
    }
    if (exponent >= 0) {
        const std::size_t whole = std::size_t(exponent) + 1;
        for (std::size_t i = 0; i < std::max(whole, count); ++i) {
            if (i == whole) {
                fixed[n++] = '.';
            }
            fixed[n++] = i < count ? digits[i] : '0';
        }
    } else {
        fixed[n++] = '0';
        fixed[n++] = '.';
        for (int i = 1; i < -exponent; ++i) {
            fixed[n++] = '0';
        }
        for (std::size_t i = 0; i < count; ++i) {
            fixed[n++] = digits[i];
        }
    }
    return put(out, n <= sci.size() ? std::string_view(fixed, n) : sci);
}

}  // namespace portable
}  // namespace platform
