/*
 * Fills command-line options that were left unset from a small text file of settings.
 * applyInstrumentConfig() returns quietly when there is no file, else loads it whole and hands the
 * text to readInstrumentConfig(). That parses each line into a CommandLine of its own, checks the
 * pitch options gathered there against each other, and only then merges into the caller's options.
 * A bad line or combination therefore throws before the caller's options have changed.
 */
#include "platform/backend/common/InstrumentConfig.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/backend/common/InputText.h"

namespace platform {
namespace {

// A hand-written settings file is small; anything larger is not one.
constexpr std::streamoff kMaxConfigBytes = 64 * 1024;

std::string_view trimmed(std::string_view s) {
    // '\r' counts as a blank, so a file with CRLF line ends reads like one with LF.
    const std::size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) {
        return {};
    }
    return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

}  // namespace

void readInstrumentConfig(std::string_view text, const std::filesystem::path& file,
                          CommandLine& options) {
    const std::string shown = nameForMessage(file.string());
    CommandLine read;
    // Noted before the merge below, which may itself fill in these two fields.
    const bool scaleGiven = options.pitchScale || options.scl;
    int number = 0;
    for (std::size_t at = 0; at < text.size();) {
        // A last line without a newline gives npos, which min() turns into the text's size; `at`
        // then passes the end and the loop stops.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        // The comment is cut before the trimming, so "pitch-root = x # note" leaves no blank after
        // x.
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty()) {
            continue;
        }
        const std::string where = shown + ":" + std::to_string(number) + ": ";
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            throw UsageError(where + quoteInput(line) + " is not a setting (key = value)");
        }
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string value(trimmed(line.substr(equals + 1)));
        // midi-out alone, as --midi-out alone, is the program's own port.
        if (value.empty() && key != "midi-out") {
            throw UsageError(where + quoteInput(key) + " has no value");
        }
        // Works on `read`, which starts fresh for this file: a filled field can only mean an
        // earlier line with the same key, never a command-line option.
        const auto set = [&](auto& field, auto v) {
            if (field) {
                throw UsageError(where + quoteInput(key) + " is set a second time");
            }
            field = v;
        };
        // The two file settings are joined to the folder of `file`; the path operator / keeps an
        // absolute value as it is.
        if (key == "pitch-scale") {
            set(read.pitchScale, value);
        } else if (key == "pitch-root") {
            set(read.pitchRoot, value);
        } else if (key == "pitch-snap") {
            set(read.pitchSnap, value);
        } else if (key == "scl" || key == "kbm") {
            set(key == "scl" ? read.scl : read.kbm, file.parent_path() / value);
        } else if (key == "osc-out") {
            set(read.oscOut, value);
        } else if (key == "midi-out") {
            set(read.midiOut, value);
        } else {
            throw UsageError(where + quoteInput(key) +
                             " is not a setting: pitch-scale, scl, kbm, pitch-root, pitch-snap, "
                             "osc-out or midi-out");
        }
    }
    try {
        checkPitchOptions(read);
    } catch (const UsageError& e) {
        throw UsageError(shown + ": " + e.what());
    }
    // A root given on the command line is kept even when the scale comes from the file.
    if (!scaleGiven) {
        options.pitchScale = read.pitchScale;
        options.scl = read.scl;
        options.kbm = read.kbm;
        if (!options.pitchRoot) {
            options.pitchRoot = read.pitchRoot;
        }
    }
    // Comes after the scale is settled: the file's snap applies to a scale from either source, and
    // is dropped when there is none.
    if (!options.pitchSnap && (options.pitchScale || options.scl)) {
        options.pitchSnap = read.pitchSnap;
    }
    if (!options.oscOut) {
        options.oscOut = read.oscOut;
    }
    if (!options.midiOut) {
        options.midiOut = read.midiOut;
    }
}

void applyInstrumentConfig(const std::filesystem::path& file, CommandLine& options) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        return;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (in && std::filesystem::file_size(file, ec) <= std::uintmax_t(kMaxConfigBytes) && !ec) {
        text << in.rdbuf();
    }
    // An empty file passes: copying nothing sets the fail bit of `text`, not of `in`, and the
    // empty text sets no option.
    if (!in || ec || std::filesystem::file_size(file, ec) > std::uintmax_t(kMaxConfigBytes)) {
        throw UsageError("cannot read the settings " + nameForMessage(file.string()) +
                         " (a text file of at most 64 KiB)");
    }
    readInstrumentConfig(text.str(), file, options);
}

}  // namespace platform
