#pragma once

#include <string>

namespace pf {

enum class LogLevel { Debug, Info, Warning, Error };

// Writes one line to the system log (standard error, tagged with the level).
// Never pass a secret. Safe from any thread.
void log(LogLevel level, const std::string& message);
inline void log(const std::string& message) { log(LogLevel::Info, message); }

// Messages below this level are dropped; Info by default, and tests may raise
// it to keep their output short.
void setLogThreshold(LogLevel level);

}  // namespace pf
