/*
 * Reads one process's facts from /proc. The name, parent and start tick come from <pid>/stat, the
 * boot time from the btime line of /proc/stat, and the tracer from <pid>/status. The start time is
 * btime plus the start tick split into seconds and microseconds by _SC_CLK_TCK. An unreadable or
 * malformed stat gives nullopt. A missing btime leaves the start at 0, and a missing status leaves
 * traced false.
 */
#include "platform/crash/ProcessFacts.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pf::crash {
namespace {

std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // bad() is set only by a read error; reaching the end of the file is not a failure here.
    if (in.bad()) return std::nullopt;
    return text.str();
}

// The value of the line "<key> <value>" of /proc/stat or a status file.
std::optional<std::string> lineValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Matches by prefix at the start of the line, so the key must include whatever ends it;
        // status keys carry their colon, as in "TracerPid:".
        if (line.compare(0, key.size(), key) == 0) {
            std::size_t at = key.size();
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
            return line.substr(at);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ProcessFacts> processFacts(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string folder = "/proc/" + std::to_string(pid);
    const std::optional<std::string> stat = readWhole(folder + "/stat");
    if (!stat) return std::nullopt;
    // "pid (name) state ppid ..."; the name may hold blanks and parentheses,
    // so it ends at the last ')'.
    const std::size_t open = stat->find('(');
    const std::size_t close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcessFacts facts;
    facts.processID = pid;
    facts.name = stat->substr(open + 1, close - open - 1);
    std::istringstream rest(stat->substr(close + 1));
    // fields[0] is the state (field 3), fields[1] the parent (field 4) and fields[19] the start
    // tick (field 22), so fewer than 20 fields cannot be read.
    std::vector<std::string> fields;  // from the state (field 3) on
    for (std::string field; rest >> field;) fields.push_back(field);
    if (fields.size() < 20) return std::nullopt;
    // stol, stoull and stoll throw on text that is not a number or is out of range; the catch
    // turns either into nullopt.
    try {
        facts.parentProcessID = static_cast<pid_t>(std::stol(fields[1]));
        // Field 22: clock ticks from boot to the start.
        const unsigned long long ticks = std::stoull(fields[19]);
        const long perSecond = ::sysconf(_SC_CLK_TCK);
        const std::optional<std::string> system = readWhole("/proc/stat");
        const std::optional<std::string> boot = system ? lineValue(*system, "btime") : std::nullopt;
        if (boot && perSecond > 0) {
            // For example, with ticks = 12345 and 100 ticks per second, this gives btime + 123
            // seconds, and the remaining 45 ticks give 450000 microseconds.
            facts.startSeconds = std::stoll(*boot) + static_cast<std::int64_t>(ticks / perSecond);
            facts.startMicroseconds = static_cast<std::int32_t>((ticks % perSecond) * 1'000'000 / perSecond);
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (const std::optional<std::string> status = readWhole(folder + "/status")) {
        const std::optional<std::string> tracer = lineValue(*status, "TracerPid:");
        // A TracerPid of "0" means no tracer is attached, and a missing line leaves traced false.
        facts.traced = tracer && *tracer != "0";
    }
    return facts;
}

}  // namespace pf::crash
