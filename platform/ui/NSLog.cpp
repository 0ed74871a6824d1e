/*
 * Builds each log line in a stack buffer and hands it to the installed sink or, with none, to
 * stderr. One mutex guards the sink while it is replaced and while it runs. A sink must therefore
 * not call NSLog or setLogSink.
 */
#include "platform/ui/NSLog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

std::mutex g_sinkMutex;
platform::LogSink g_sink;

}  // namespace

void NSLog(const char* format, ...) {
    // Formats into one buffer and writes it with one call, so lines from
    // different threads never interleave.
    char line[2048];
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    int n = static_cast<int>(strftime(line, sizeof line, "%Y-%m-%d %H:%M:%S", &local));
    n += snprintf(line + n, sizeof line - n, ".%03ld %s[%d:%ld] ", now.tv_nsec / 1000000,
                  program_invocation_short_name, static_cast<int>(getpid()),
                  static_cast<long>(gettid()));
    va_list args;
    va_start(args, format);
    const int m = vsnprintf(line + n, sizeof line - n - 1, format, args);
    va_end(args);
    // vsnprintf returns the untruncated length, so the line is capped at 2046 characters, which
    // leaves room for the newline added below.
    n = m < 0 ? n : std::min<int>(n + m, sizeof line - 2);

    {
        std::lock_guard lock(g_sinkMutex);
        if (g_sink) {
            g_sink(std::string_view(line, n));
            return;
        }
    }
    line[n++] = '\n';
    fwrite(line, 1, n, stderr);
}

namespace platform {

void setLogSink(LogSink sink) {
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

std::string_view logMessage(std::string_view line) {
    // The first "] " ends the prefix, so later ones stay in the message; a line without one comes
    // back whole.
    const auto end = line.find("] ");
    return end == std::string_view::npos ? line : line.substr(end + 2);
}

}  // namespace platform
