/*
 * Fills unset options from the settings file and turns the scale options into a tuning that the
 * string's pitch snaps to. The options are read once, when setUpPitchSnap runs, so settings merged
 * by readWindowSettings count only if it is called first. Installing comes last, so an exception
 * on the way leaves the snap as it was.
 */
#include "platform/backend/Instrument.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/backend/common/InputText.h"
#include "platform/backend/common/InstrumentConfig.h"
#include "platform/backend/sdl/UserFiles.h"
#include "platform/kit/PitchSnap.h"
#include "platform/kit/StringPitch.h"
#include "platform/kit/Tuning.h"

namespace platform {
namespace {

// Scala files are small text; a larger one is not a tuning.
constexpr std::uintmax_t kMaxScalaBytes = 1024 * 1024;

// The size is checked before reading, so an oversized file is never loaded: 1048576 bytes pass,
// 1048577 are refused. An empty file sets the fail bit on `text`, not on `in`, so it comes back as
// an empty string for the parser to judge.
std::string readScalaFile(const std::filesystem::path& file) {
    const std::string shown = nameForMessage(file.string());
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) {
        throw UsageError("cannot read " + shown + ": " + ec.message());
    }
    if (size > kMaxScalaBytes) {
        throw UsageError(shown + " is larger than a Scala file can be (1 MiB)");
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        throw UsageError("cannot read " + shown);
    }
    return text.str();
}

// The tuning lives as long as the program: the toy reads it every frame.
std::optional<Tuning> tuning;

}  // namespace

void readWindowSettings(CommandLine& options) {
    applyInstrumentConfig(
        userFolder("XDG_CONFIG_HOME", ".config", "carombox") / kInstrumentConfigName, options);
}

void setUpPitchSnap(const CommandLine& options) {
    // Without a scale, a root or keyboard map given alone is not even looked at.
    if (!options.pitchScale && !options.scl) {
        return;
    }
    // The notes the string can sound, from its lowest to its highest.
    const double lo = stringPitch::soundingPitch(stringPitch::kLowestSet);
    const double hi = stringPitch::soundingPitch(stringPitch::kHighestSet);
    std::optional<double> root;
    if (options.pitchRoot) {
        root = rootFrequency(*options.pitchRoot);
        if (!root) {
            throw UsageError("--pitch-root: " + quoteInput(*options.pitchRoot) +
                             " is neither a note (C, F#, Bb4) nor a frequency from 1 to 100000 Hz");
        }
    }
    try {
        // A built-in scale wins when a Scala file is given too.
        if (options.pitchScale) {
            // value_or evaluates its argument even when a root was given, so "C4" must always
            // parse.
            tuning =
                Tuning::builtIn(*options.pitchScale, root.value_or(*rootFrequency("C4")), lo, hi);
        } else {
            const std::string sclName = nameForMessage(options.scl->string());
            const ScalaScale scale = parseScl(readScalaFile(*options.scl), sclName);
            if (options.kbm) {
                const std::string kbmName = nameForMessage(options.kbm->string());
                tuning = Tuning::mapped(scale, parseKbm(readScalaFile(*options.kbm), kbmName), lo,
                                        hi, kbmName);
            } else {
                tuning = Tuning::scala(scale, root.value_or(*rootFrequency("C4")), lo, hi);
            }
        }
    } catch (const TuningError& e) {
        throw UsageError(e.what());
    }
    const std::string snap = options.pitchSnap.value_or("nearest");
    // The snap gets a pointer into `tuning`, which either branch above has filled. Any word but
    // "down" or "up" means nearest.
    pitchSnap::install(&*tuning, snap == "down" ? Snap::Down
                                 : snap == "up" ? Snap::Up
                                                : Snap::Nearest);
}

}  // namespace platform
