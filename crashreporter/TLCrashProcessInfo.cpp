/*
 * Builds a TLCrashProcessInfo from the platform's facts about a process, either this one through
 * getpid() or a given id. When those facts cannot be read no object is made, so each returned
 * value is filled from them.
 */
#include "crashreporter/TLCrashProcessInfo.h"

#include <unistd.h>

#include "platform/crash/ProcessFacts.h"

std::optional<TLCrashProcessInfo> TLCrashProcessInfo::currentProcessInfo() { return create(::getpid()); }

std::optional<TLCrashProcessInfo> TLCrashProcessInfo::create(pid_t pid) {
    const std::optional<pf::crash::ProcessFacts> facts = pf::crash::processFacts(pid);
    if (!facts) return std::nullopt;
    TLCrashProcessInfo info;
    info.processID_ = facts->processID;
    info.processName_ = facts->name;
    info.parentProcessID_ = facts->parentProcessID;
    info.startTime_ = {facts->startSeconds, facts->startMicroseconds};
    info.traced_ = facts->traced;
    return info;
}
