// Scales for the string's pitch: the notes it may snap to, from a built-in
// scale on a root or from a Scala tuning (.scl, with an optional keyboard
// mapping .kbm). A tuning is the sorted list of its notes' frequencies
// within a range, so snapping is a search that allocates nothing.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

//! A tuning that cannot be used; what() is "FILE:LINE: problem" for a file.
class TuningError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class Snap { Nearest, Down, Up };

//! A Scala scale: its degrees above the implicit 1/1, in cents, in file
//! order; the last is the period (the interval at which the scale repeats).
struct ScalaScale {
    std::string description;
    std::vector<double> cents;
};

//! A Scala keyboard mapping. An empty `map` with size 0 maps keys to
//! successive degrees; -1 in `map` is an unmapped key ('x').
struct KeyboardMapping {
    int size = 0;
    int firstKey = 0;
    int lastKey = 127;
    int middleKey = 60;
    int referenceKey = 69;
    double referenceHz = 440.0;
    int octaveDegree = 0;
    std::vector<int> map{};
    int referenceLine = 0;  // where the reference key was given, for messages
};

//! Parses the text of a .scl file; `name` names it in errors. Throws TuningError.
ScalaScale parseScl(std::string_view text, const std::string& name);
//! Parses the text of a .kbm file. Throws TuningError.
KeyboardMapping parseKbm(std::string_view text, const std::string& name);

//! A note name (C, F#, Bb, with an optional octave: A4, Eb3) in equal
//! temperament with A4 at 440 Hz, or a frequency in Hz (261.63). Unset when
//! it is neither, or not from 1 Hz to 100 kHz.
std::optional<double> rootFrequency(std::string_view text);

//! The built-in scales' names.
inline constexpr const char* kBuiltInScales[] = {"chromatic", "major", "minor", "major-pentatonic",
                                                 "minor-pentatonic"};

class Tuning {
  public:
    //! A built-in scale (kBuiltInScales) on `rootHz`, its notes from `lo`
    //! to `hi` Hz. Throws TuningError for an unknown name.
    static Tuning builtIn(std::string_view name, double rootHz, double lo, double hi);
    //! A Scala scale with its 1/1 at `rootHz`, repeating at its period.
    static Tuning scala(const ScalaScale& scale, double rootHz, double lo, double hi);
    //! A Scala scale on the keys of a mapping, which sets the frequencies;
    //! `mappingName` names the mapping file in errors. Throws TuningError
    //! when no mapped key sounds between `lo` and `hi`.
    static Tuning mapped(const ScalaScale& scale, const KeyboardMapping& mapping, double lo,
                         double hi, const std::string& mappingName);

    //! The note `hz` snaps to: the nearest (in cents), the highest not above
    //! it, or the lowest not below it; the outermost note past either end.
    double snap(double hz, Snap mode) const;
    //! The notes in Hz, ascending.
    const std::vector<double>& notes() const { return notes_; }

  private:
    explicit Tuning(std::vector<double> notes);
    std::vector<double> notes_;
};

}  // namespace platform
