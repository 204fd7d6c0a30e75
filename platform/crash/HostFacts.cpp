/*
 * Gathers what the kernel says about the machine: uname's four strings, sysconf's count of
 * configured processors, and a core count built from /proc/cpuinfo. When cpuinfo names no cores,
 * the core count falls back to the logical count.
 */
#include "platform/crash/HostFacts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace pf::crash {
namespace {

// Distinct (package, core) pairs of /proc/cpuinfo; 0 when it names none.
unsigned countCores() {
    std::ifstream in("/proc/cpuinfo");
    std::set<std::pair<std::string, std::string>> cores;
    std::string line, package, core;
    // Returns the text after the first colon with leading spaces dropped, so "core id\t: 3" gives
    // "3". A line with no colon gives "".
    auto valueOf = [](const std::string& l) {
        const std::size_t colon = l.find(':');
        if (colon == std::string::npos) return std::string();
        std::size_t at = colon + 1;
        while (at < l.size() && l[at] == ' ') ++at;
        return l.substr(at);
    };
    while (std::getline(in, line)) {
        if (line.rfind("physical id", 0) == 0) package = valueOf(line);
        else if (line.rfind("core id", 0) == 0) core = valueOf(line);
        else if (line.empty()) {
            // A blank line ends one processor's block. Its pair is kept only if the block had a
            // core id. Both values are then cleared so the next block starts fresh. Two hardware
            // threads of one core share the same (package, core) pair, so the set counts that core
            // once.
            if (!core.empty()) cores.emplace(package, core);
            package.clear();
            core.clear();
        }
    }
    // Records the last block even when the file does not end with a blank line.
    if (!core.empty()) cores.emplace(package, core);
    return static_cast<unsigned>(cores.size());
}

}  // namespace

std::optional<HostFacts> hostFacts() {
    utsname names{};
    if (::uname(&names) != 0) return std::nullopt;
    HostFacts facts;
    facts.systemName = names.sysname;
    facts.release = names.release;
    facts.version = names.version;
    facts.machine = names.machine;
    const long logical = ::sysconf(_SC_NPROCESSORS_CONF);
    facts.logicalProcessors = logical > 0 ? static_cast<unsigned>(logical) : 0;
    const unsigned cores = countCores();
    // When cpuinfo has no "core id" lines, countCores gives 0 and the core count becomes the
    // logical count.
    facts.physicalProcessors = cores > 0 ? cores : facts.logicalProcessors;
    return facts;
}

}  // namespace pf::crash
