#pragma once

#include <cstddef>

// Names of this system's signals and signal codes, as crash reports give
// them ("SIGSEGV", "SEGV_MAPERR"). A signal or code without a name is written
// as "#" and its number into `buffer` (at least kUnknownNameSize bytes), which
// is then returned. Async-signal-safe.
namespace tlcrash {

inline constexpr std::size_t kUnknownNameSize = 16;

const char* signalName(int signal, char* buffer);
const char* signalCodeName(int signal, int code, char* buffer);

}  // namespace tlcrash
