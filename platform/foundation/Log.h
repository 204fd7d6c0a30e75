#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/foundation/Error.h"

namespace pf {

enum class LogLevel { Debug, Info, Warning, Error };

// Writes one line to the system log: standard error, tagged with the level,
// and, once the program has given one, the log file (setLogFile). Never pass
// a secret. Safe from any thread.
//
// Standard error is never waited for: a terminal stopped with Ctrl-S, a
// slow one or a pipe whose reader pauses holds up neither the caller nor
// another thread's line. What it cannot take at once is not shown there but
// counted, and once it takes text again (at a later line) the count is said
// first ("12 warnings not shown (the terminal did not take them); see the
// log FILE"); the log file still gets every line.
void log(LogLevel level, const std::string& message);
inline void log(const std::string& message) { log(LogLevel::Info, message); }

// Messages below this level are dropped; Info by default, and tests may raise
// it to keep their output short.
void setLogThreshold(LogLevel level);

// From now on every line goes to `file`, appended with its time (the file is
// made readable by the user alone), and only lines of `standardErrorLevel` and
// above still go to standard error: the terminal keeps the screens, the file
// keeps the rest. A file over kLogFileKeptBytes is first moved aside to
// "<file>.1" (replacing an older one), and so is the file whenever a line
// would carry it past that size, so the log never grows without end: the two
// files hold at most kLogFileKeptBytes each (a line over 16 KiB is cut).
// False with the reason when the file cannot be opened (it must be a regular
// file, not a link); standard error then keeps every line. An empty `file`
// goes back to standard error alone.
// Call at the start, before other threads log.
bool setLogFile(const std::filesystem::path& file, LogLevel standardErrorLevel, Error* error = nullptr);
inline constexpr std::uintmax_t kLogFileKeptBytes = 1024 * 1024;

}  // namespace pf
