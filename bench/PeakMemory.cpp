#include "bench/PeakMemory.h"

#include <malloc.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

namespace tabulink::bench {
namespace {

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in MiB; -1 when absent.
double statusMiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;  // given in kB
    }
    return -1;
}

double maxRssSinceStartMiB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
}

}  // namespace

PeakMemory::PeakMemory() {
    // Memory freed before (by making the corpus) would otherwise stay
    // resident and hide what the benchmark itself needs.
    ::malloc_trim(0);
    // "5" resets the peak resident size to the current one.
    std::ofstream("/proc/self/clear_refs") << "5";
    double resident = statusMiB("VmRSS:");
    baselineMiB_ = resident >= 0 ? resident : 0;
}

double PeakMemory::peakMiB() const {
    double peak = statusMiB("VmHWM:");
    return peak >= 0 ? peak : maxRssSinceStartMiB();
}

void PeakMemory::report(benchmark::State& state) const {
    state.counters["base_MiB"] = baselineMiB_;
    state.counters["peak_MiB"] = peakMiB();
}

}  // namespace tabulink::bench
