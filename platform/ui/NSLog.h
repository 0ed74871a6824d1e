// NSLog: one formatted line on stderr in the platform log's format:
// "2026-12-16 13:47:09.123 carombox[1234:1236] message".
#pragma once

#include <functional>
#include <string_view>

void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace platform {

//! Where finished log lines go (without the trailing newline); nullptr
//! restores stderr. Tests install a sink to compare the exact texts.
using LogSink = std::function<void(std::string_view line)>;
void setLogSink(LogSink sink);

//! The message part of a log line, after "program[pid:tid] ".
std::string_view logMessage(std::string_view line);

}  // namespace platform
