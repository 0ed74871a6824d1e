/*
 * Reads Scala scale and mapping text, turns degrees into cents and cents into frequencies, and
 * snaps a pitch to the resulting list. The parsers walk the text line by line through one reader,
 * which also carries the line number that error messages quote. They range-check what they read,
 * and the arithmetic after them relies on that, for example when it divides by a period. The three
 * factories place the degrees in different ways, but each hands its notes to the Tuning
 * constructor, which sorts and thins the list that the binary search in snap needs.
 */
#include "platform/kit/Tuning.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#if defined(__EMSCRIPTEN__)
#include <locale>
#include <sstream>
#endif

namespace platform {
namespace {

// More degrees, or a smaller period, than any playable tuning: a file that
// asks for them is a mistake, and would fill the range with millions of notes.
constexpr int kMaxDegrees = 4096;
constexpr double kMinPeriodCents = 1.0;

// The lines of a Scala file that hold something: '!' starts a comment line.
// Each comes with its number; a value is the first word of its line.
class ScalaLines {
  public:
    // Keeps a view of the text and a reference to the name, not copies, so both must outlive the
    // reader.
    ScalaLines(std::string_view text, const std::string& name) : text_(text), name_(name) {}

    //! The next line that is not a comment, whole; false at the end.
    bool next(std::string_view& line) {
        while (at_ < text_.size()) {
            // npos is the largest size_t, so min turns "no newline left" into the end of the text,
            // and a last line without a newline is read like the others.
            const std::size_t end = std::min(text_.find('\n', at_), text_.size());
            line = text_.substr(at_, end - at_);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            // Steps over the newline. After an unterminated last line this is size + 1, which
            // still ends the loop.
            at_ = end + 1;
            ++number_;
            // An empty line is returned, not skipped: parseScl accepts one as a description, and
            // callers that need a value refuse it themselves.
            if (line.empty() || line.front() != '!') {
                return true;
            }
        }
        line = {};
        ++number_;
        return false;
    }
    // The result is a view into the line, empty for a line of blanks. Anything after the word is
    // dropped, so "701.955 fifth" gives "701.955".
    static std::string_view firstWord(std::string_view line) {
        const std::size_t begin = line.find_first_not_of(" \t");
        if (begin == std::string_view::npos) {
            return {};
        }
        const std::size_t end = line.find_first_of(" \t", begin);
        return line.substr(begin, end == std::string_view::npos ? end : end - begin);
    }
    [[noreturn]] void fail(const std::string& problem) const {
        throw TuningError(name_ + ":" + std::to_string(number_) + ": " + problem);
    }
    int number() const { return number_; }

  private:
    std::string_view text_;
    const std::string& name_;
    std::size_t at_ = 0;
    int number_ = 0;
};

// Accepts the text only when from_chars used up every character, so "12x" and "" are unset, as is
// a value too large for Number. A minus sign is refused when Number is unsigned.
template <typename Number>
std::optional<Number> whole(std::string_view s) {
    Number value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// Reads fixed notation without an exponent: "1e3" is unset, because "e3" is left over.
std::optional<double> decimal(std::string_view s) {
    // from_chars takes no leading plus sign, so it is dropped first and "+5.0" reads as 5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    double value = 0.0;
#if defined(__EMSCRIPTEN__)
    // The browser build's C++ library has no from_chars for floating point:
    // the same fixed notation ([-]digits[.digits], digits on one side at
    // least) is checked here and read in the classic locale.
    const std::string_view digits = !s.empty() && s.front() == '-' ? s.substr(1) : s;
    const std::size_t dot = digits.find('.');
    const auto allDigits = [](std::string_view d) {
        return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // The size test asks for one character besides the dot, so "." alone fails while "5." and ".5"
    // pass.
    const bool fixed = digits.size() > (dot == std::string_view::npos ? 0u : 1u) &&
                       allDigits(digits.substr(0, dot)) &&
                       (dot == std::string_view::npos || allDigits(digits.substr(dot + 1)));
    std::istringstream in{std::string(s)};
    in.imbue(std::locale::classic());
    if (!fixed || !(in >> value) || !std::isfinite(value)) {
        return std::nullopt;
    }
#else
    const auto [end, ec] =
        std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
    // from_chars also reads "inf" and "nan", which isfinite turns away.
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
#endif
    return value;
}

// A pitch of a .scl file: cents when it holds a '.', else a ratio n/d or a
// whole number n (n/1).
double pitchCents(std::string_view word, ScalaLines& lines) {
    const std::string shown = "'" + std::string(word.substr(0, 40)) + "'";
    if (word.find('.') != std::string_view::npos) {
        const std::optional<double> cents = decimal(word);
        if (!cents) {
            lines.fail(shown + " is not a number of cents");
        }
        return *cents;
    }
    // Without a slash this is npos, and substr(0, npos) is the whole word, so "2" is read as 2/1,
    // or 1200 cents.
    const std::size_t slash = word.find('/');
    const std::optional<uint64_t> n = whole<uint64_t>(word.substr(0, slash));
    const std::optional<uint64_t> d =
        slash == std::string_view::npos ? uint64_t(1) : whole<uint64_t>(word.substr(slash + 1));
    if (!n || !d) {
        lines.fail(shown + " is neither cents (with a '.') nor a ratio such as 3/2");
    }
    // Zero on either side has no finite logarithm.
    if (*n == 0 || *d == 0) {
        lines.fail(shown + " is not a ratio of two positive whole numbers");
    }
    // An octave, the ratio 2, is 1200 cents: 3/2 gives 1200 * log2(1.5), about 701.955. A ratio
    // below 1 gives negative cents.
    return 1200.0 * std::log2(double(*n) / double(*d));
}

// The cents of degree d (any whole number) of a scale above its 1/1.
double degreeCents(const ScalaScale& scale, int64_t d) {
    const auto n = int64_t(scale.cents.size());
    // Integer division rounds toward zero, so negative degrees are rounded down by hand. With 12
    // degrees, d = -1 gives -((1 + 11) / 12) = -1 period and k = 11, the last degree before the
    // 1/1.
    const int64_t periods = d >= 0 ? d / n : -((-d + n - 1) / n);
    const int64_t k = d - periods * n;
    // k runs from 0 to n - 1. The 1/1 is not stored, so k = 0 adds nothing and degree k sits at
    // index k - 1.
    return double(periods) * scale.cents.back() + (k == 0 ? 0.0 : scale.cents[k - 1]);
}

// Every note of a periodic scale between lo and hi: the 1/1 and each degree,
// in every period that reaches into the range.
std::vector<double> periodicNotes(const std::vector<double>& degrees, double period, double rootHz,
                                  double lo, double hi) {
    std::vector<double> notes;
    // The range is compared in cents above the root, where repeating the scale is an addition.
    // rootHz, lo, hi and period must be positive.
    const double loCents = 1200.0 * std::log2(lo / rootHz);
    const double hiCents = 1200.0 * std::log2(hi / rootHz);
    // A Scala degree may lie below the 1/1 or above the period, so the real extremes decide which
    // repetitions can reach the range.
    const double lowest = *std::min_element(degrees.begin(), degrees.end());
    const double highest = *std::max_element(degrees.begin(), degrees.end());
    // This may take in a repetition too many, whose notes the test in the loop discards. For 12
    // semitones on 440 Hz from 220 to 880 Hz, the cents run from -1200 to 1200, so first =
    // floor(-2300 / 1200) = -2 and last = 1.
    const auto first = int64_t(std::floor((loCents - highest) / period));
    const auto last = int64_t(std::ceil((hiCents - lowest) / period));
    for (int64_t k = first; k <= last; ++k) {
        for (const double c : degrees) {
            const double cents = double(k) * period + c;
            // The slack keeps a note that rounding has moved just past an end of the range.
            if (cents >= loCents - 1e-9 && cents <= hiCents + 1e-9) {
                notes.push_back(rootHz * std::exp2(cents / 1200.0));
            }
        }
    }
    return notes;
}

int semitoneOf(char letter) {
    switch (letter) {
        case 'C':
            return 0;
        case 'D':
            return 2;
        case 'E':
            return 4;
        case 'F':
            return 5;
        case 'G':
            return 7;
        case 'A':
            return 9;
        case 'B':
            return 11;
        default:
            return -1;
    }
}

}  // namespace

ScalaScale parseScl(std::string_view text, const std::string& name) {
    ScalaLines lines(text, name);
    ScalaScale scale;
    std::string_view line;
    if (!lines.next(line)) {
        lines.fail("the file ends before its description line");
    }
    scale.description = std::string(line);
    if (!lines.next(line)) {
        lines.fail("the file ends before the number of notes");
    }
    const std::string_view countWord = ScalaLines::firstWord(line);
    const std::optional<int> count = whole<int>(countWord);
    // At least one note means that cents.back() exists to serve as the period.
    if (!count || *count < 1 || *count > kMaxDegrees) {
        lines.fail("'" + std::string(countWord.substr(0, 40)) +
                   "' is not a number of notes from 1 to " + std::to_string(kMaxDegrees));
    }
    for (int i = 0; i < *count; ++i) {
        if (!lines.next(line)) {
            lines.fail("the file ends after " + std::to_string(i) + " of its " +
                       std::to_string(*count) + " notes");
        }
        const std::string_view word = ScalaLines::firstWord(line);
        if (word.empty()) {
            lines.fail("a blank line where note " + std::to_string(i + 1) + " was expected");
        }
        // Pitches stay in file order, unsorted and possibly negative.
        scale.cents.push_back(pitchCents(word, lines));
    }
    // periodicNotes divides by this value, so zero or less must not get through.
    if (scale.cents.back() < kMinPeriodCents) {
        lines.fail("the last note, the period at which the scale repeats, is not above 1/1");
    }
    while (lines.next(line)) {
        if (!ScalaLines::firstWord(line).empty()) {
            lines.fail("more notes than the " + std::to_string(*count) + " the file announces");
        }
    }
    return scale;
}

KeyboardMapping parseKbm(std::string_view text, const std::string& name) {
    ScalaLines lines(text, name);
    std::string_view line;
    // Reads the next line's value into a view of the text itself, so a returned word stays valid
    // after later lines are read.
    const auto field = [&](const char* what) {
        if (!lines.next(line)) {
            lines.fail(std::string("the file ends before ") + what);
        }
        const std::string_view word = ScalaLines::firstWord(line);
        if (word.empty()) {
            lines.fail(std::string("a blank line where ") + what + " was expected");
        }
        return word;
    };
    const auto key = [&](const char* what) {
        const std::string_view word = field(what);
        const std::optional<int> k = whole<int>(word);
        if (!k || *k < 0 || *k > 127) {
            lines.fail("'" + std::string(word.substr(0, 40)) + "' is not " + what +
                       ", a key from 0 to 127");
        }
        return *k;
    };
    KeyboardMapping m;
    const std::string_view sizeWord = field("the size of the map");
    const std::optional<int> size = whole<int>(sizeWord);
    if (!size || *size < 0 || *size > 128) {
        lines.fail("'" + std::string(sizeWord.substr(0, 40)) + "' is not a map size from 0 to 128");
    }
    m.size = *size;
    m.firstKey = key("the first key");
    m.lastKey = key("the last key");
    if (m.lastKey < m.firstKey) {
        lines.fail("the last key is below the first");
    }
    m.middleKey = key("the middle key");
    m.referenceKey = key("the reference key");
    // Taken before the next field is read, while the reader still stands on the reference key's
    // line.
    m.referenceLine = lines.number();
    const std::string_view hzWord = field("the reference frequency");
    const std::optional<double> hz = decimal(hzWord);
    if (!hz || *hz < 1.0 || *hz > 100000.0) {
        lines.fail("'" + std::string(hzWord.substr(0, 40)) +
                   "' is not a frequency in Hz from 1 to 100000");
    }
    m.referenceHz = *hz;
    const std::string_view octaveWord = field("the degree of the formal octave");
    const std::optional<int> octave = whole<int>(octaveWord);
    if (!octave || *octave < 0 || *octave > kMaxDegrees) {
        lines.fail("'" + std::string(octaveWord.substr(0, 40)) + "' is not a scale degree");
    }
    m.octaveDegree = *octave;
    for (int i = 0; i < m.size; ++i) {
        if (!lines.next(line)) {
            // A map may stop early: the keys it does not reach are unmapped.
            m.map.resize(std::size_t(m.size), -1);
            // The map now has exactly m.size entries, which Tuning::mapped relies on when it
            // indexes it.
            break;
        }
        // A blank line does not count as an unmapped key: its empty word is no degree and fails
        // below.
        const std::string_view word = ScalaLines::firstWord(line);
        if (word == "x" || word == "X") {
            m.map.push_back(-1);
            continue;
        }
        const std::optional<int> degree = whole<int>(word);
        if (!degree || *degree < 0 || *degree > kMaxDegrees) {
            lines.fail("'" + std::string(word.substr(0, 40)) +
                       "' is neither a scale degree nor x (an unmapped key)");
        }
        m.map.push_back(*degree);
    }
    while (lines.next(line)) {
        if (!ScalaLines::firstWord(line).empty()) {
            lines.fail("more map entries than the " + std::to_string(m.size) +
                       " the file announces");
        }
    }
    return m;
}

std::optional<double> rootFrequency(std::string_view text) {
    // A number outside the range is refused here and not tried as a note name.
    if (const std::optional<double> hz = decimal(text)) {
        return *hz >= 1.0 && *hz <= 100000.0 ? hz : std::nullopt;
    }
    if (const std::optional<int> hz = whole<int>(text)) {
        return *hz >= 1 && *hz <= 100000 ? std::optional<double>(*hz) : std::nullopt;
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Clearing bit 0x20 turns a lower-case ASCII letter into its capital, so "a4" and "A4" are the
    // same note.
    int semitone = semitoneOf(char(text.front() & ~0x20));
    if (semitone < 0) {
        return std::nullopt;
    }
    text.remove_prefix(1);
    // The accidental is looked for after the letter, so "bb" is B flat: the first b is the note,
    // the second the flat.
    if (!text.empty() && (text.front() == '#' || text.front() == 'b')) {
        semitone += text.front() == '#' ? 1 : -1;
        text.remove_prefix(1);
    }
    int octave = 4;
    if (!text.empty()) {
        const std::optional<int> o = whole<int>(text);
        if (!o || *o < -1 || *o > 9) {
            return std::nullopt;
        }
        octave = *o;
    }
    // MIDI key numbers: C4 is (4 + 1) * 12 + 0 = 60 and A4 is 69. An accidental may leave the
    // octave, so Cb4 is 59, the same key as B3.
    const int key = (octave + 1) * 12 + semitone;
    return 440.0 * std::exp2((key - 69) / 12.0);
}

Tuning::Tuning(std::vector<double> notes) : notes_(std::move(notes)) {
    // Sorting must come first: std::unique compares neighbours only, and snap searches the list by
    // halves.
    std::sort(notes_.begin(), notes_.end());
    // Notes closer than a millionth of a cent are one note.
    notes_.erase(std::unique(notes_.begin(), notes_.end(),
                             [](double a, double b) { return b / a < 1.0 + 6e-10; }),
                 notes_.end());
}

Tuning Tuning::builtIn(std::string_view name, double rootHz, double lo, double hi) {
    struct Scale {
        const char* name;
        std::vector<double> semitones;
    };
    // Static, so the table is built once, on the first call. Its names have to match
    // kBuiltInScales; the assertion compares just the number of entries.
    static const Scale kScales[] = {
        {"chromatic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"major", {0, 2, 4, 5, 7, 9, 11}},
        {"minor", {0, 2, 3, 5, 7, 8, 10}},
        {"major-pentatonic", {0, 2, 4, 7, 9}},
        {"minor-pentatonic", {0, 3, 5, 7, 10}},
    };
    static_assert(std::size(kScales) == std::size(kBuiltInScales));
    for (const Scale& s : kScales) {
        if (name == s.name) {
            std::vector<double> cents;
            for (const double semitone : s.semitones) {
                cents.push_back(100.0 * semitone);
            }
            return Tuning(periodicNotes(cents, 1200.0, rootHz, lo, hi));
        }
    }
    throw TuningError("no built-in scale is called '" + std::string(name.substr(0, 40)) + "'");
}

Tuning Tuning::scala(const ScalaScale& scale, double rootHz, double lo, double hi) {
    // The 1/1, implicit in the file, goes in as 0, and the period is left out because the next
    // repetition of the 1/1 falls on it. Notes of 100.0, 700.0 and 1200.0 give the degrees 0, 100
    // and 700. scale.cents must not be empty.
    std::vector<double> degrees = {0.0};
    degrees.insert(degrees.end(), scale.cents.begin(), scale.cents.end() - 1);
    return Tuning(periodicNotes(degrees, scale.cents.back(), rootHz, lo, hi));
}

Tuning Tuning::mapped(const ScalaScale& scale, const KeyboardMapping& m, double lo, double hi,
                      const std::string& mappingName) {
    // The cents of a key above the 1/1 at the middle key; unset if unmapped.
    const auto keyCents = [&](int key) -> std::optional<double> {
        const int offset = key - m.middleKey;
        if (m.size == 0) {
            return degreeCents(scale, offset);
        }
        // The map repeats every m.size keys in both directions, and keys below the middle one are
        // rounded down. With size 12 and middle key 60, key 59 has offset -1, so periods = -1 and
        // index = 11.
        const int periods = offset >= 0 ? offset / m.size : -((-offset + m.size - 1) / m.size);
        const int index = offset - periods * m.size;
        if (m.map[std::size_t(index)] < 0) {
            return std::nullopt;
        }
        // Each repetition of the map shifts the pitch by the degree named as formal octave, which
        // need not be the scale's period.
        return degreeCents(scale, m.map[std::size_t(index)]) +
               periods * degreeCents(scale, m.octaveDegree);
    };
    const std::optional<double> reference = keyCents(m.referenceKey);
    if (!reference) {
        throw TuningError(mappingName + ":" + std::to_string(m.referenceLine) +
                          ": the reference key " + std::to_string(m.referenceKey) +
                          " is unmapped, so it cannot set the frequencies");
    }
    std::vector<double> notes;
    for (int key = m.firstKey; key <= m.lastKey; ++key) {
        if (const std::optional<double> cents = keyCents(key)) {
            // Only the distance from the reference counts: a key 1200 cents above a 440 Hz
            // reference sounds at 880 Hz.
            const double hz = m.referenceHz * std::exp2((*cents - *reference) / 1200.0);
            if (hz >= lo && hz <= hi) {
                notes.push_back(hz);
            }
        }
    }
    if (notes.empty()) {
        throw TuningError(mappingName + ": no mapped key sounds within the string's range, " +
                          std::to_string(int(std::lround(lo))) + " to " +
                          std::to_string(int(std::lround(hi))) + " Hz");
    }
    return Tuning(std::move(notes));
}

double Tuning::snap(double hz, Snap mode) const {
    // Within a millionth of a cent a pitch is on its note, whichever way it snaps.
    constexpr double kOn = 6e-10;
    // Finds the first note not below hz, less the tolerance, so a note a hair under hz is found
    // here and not as the one below. The list must hold at least one note.
    const auto above = std::lower_bound(notes_.begin(), notes_.end(), hz * (1.0 - kOn));
    if (above == notes_.end()) {
        return notes_.back();
    }
    // At begin() there is no lower note, so this test has to come before above - 1.
    if (above == notes_.begin() || *above <= hz * (1.0 + kOn)) {
        return *above;
    }
    const double below = *(above - 1);
    switch (mode) {
        case Snap::Down:
            return below;
        case Snap::Up:
            return *above;
        case Snap::Nearest:
            break;
    }
    // Comparing ratios compares distances in cents without a logarithm. Between 400 and 500 Hz,
    // 450 gives 450 / 400 = 1.125 against 500 / 450 = 1.11, so the upper note wins; a tie goes to
    // the lower one.
    return hz / below <= *above / hz ? below : *above;
}

}  // namespace platform
