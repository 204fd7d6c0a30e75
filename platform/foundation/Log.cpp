#include "platform/foundation/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace pf {
namespace {

std::atomic<LogLevel> gThreshold{LogLevel::Info};
std::mutex gLogMutex;  // keeps lines from two threads apart

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "info";
}

}  // namespace

void log(LogLevel level, const std::string& message) {
    if (level < gThreshold.load()) return;
    std::lock_guard<std::mutex> lock(gLogMutex);
    std::fprintf(stderr, "tabulink[%s]: %s\n", levelName(level), message.c_str());
}

void setLogThreshold(LogLevel level) { gThreshold.store(level); }

}  // namespace pf
