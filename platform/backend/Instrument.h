// The toy as an instrument: the settings that turn it into one, taken from
// the command line (and, for the window, its settings file) and installed
// before the backend starts.
#pragma once

#include "platform/backend/common/CommandLine.h"

namespace platform {

//! The window's settings file: $XDG_CONFIG_HOME/carombox/instrument.conf.
//! Fills what the command line left unset; throws UsageError.
void readWindowSettings(CommandLine& options);

//! Loads the scale the options ask for, if any, and keeps the string's pitch
//! on it for the rest of the program. Throws UsageError for an unknown
//! scale, a bad root, or a Scala file that cannot be read or is malformed.
void setUpPitchSnap(const CommandLine& options);

}  // namespace platform
