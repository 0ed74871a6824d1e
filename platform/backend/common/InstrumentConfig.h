// The window's instrument settings, written by hand in a small file
// ($XDG_CONFIG_HOME/carombox/instrument.conf): one `key = value` a line,
// '#' starting a comment, the keys named as the command-line options that
// they stand for (the scale's, osc-out and midi-out; `midi-out =` with no
// value is the program's own MIDI port). The command line wins over the file.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/backend/common/CommandLine.h"

namespace platform {

//! The file's name in its folder.
inline constexpr const char* kInstrumentConfigName = "instrument.conf";

//! Reads the settings in `text`, the contents of `file`, into `options`
//! where the command line left them unset; a scale on the command line
//! replaces the file's scale, root and mapping alike. A relative file name
//! in it is taken from the file's folder. Throws UsageError naming the file
//! and line of a bad setting, or the file when the settings do not go
//! together.
void readInstrumentConfig(std::string_view text, const std::filesystem::path& file,
                          CommandLine& options);

//! Reads `file` if it is there; throws UsageError as readInstrumentConfig()
//! does, or when it is there but cannot be read.
void applyInstrumentConfig(const std::filesystem::path& file, CommandLine& options);

}  // namespace platform
