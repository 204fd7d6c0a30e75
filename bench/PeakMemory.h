#pragma once

namespace benchmark {
class State;
}

namespace tabulink::bench {

// The process's resident memory, for reporting what one benchmark needed at
// its peak. Linux keeps a high-water mark of resident memory that a process
// may reset for itself; where the reset is refused, the peak is the
// process's peak since it started (getrusage), which still bounds what the
// benchmark used from above.
//
// Thread safety: the process-wide mark is shared; measure one benchmark at a
// time.
class PeakMemory {
public:
    // Hands freed heap back to the system, resets the high-water mark to
    // the memory resident then and remembers that baseline.
    PeakMemory();

    // MiB resident when the object was made.
    double baselineMiB() const { return baselineMiB_; }
    // The highest MiB resident since then.
    double peakMiB() const;

    // Sets the benchmark's counters "base_MiB" (resident at the start: what
    // earlier runs left behind) and "peak_MiB".
    void report(benchmark::State& state) const;

private:
    double baselineMiB_ = 0;
};

}  // namespace tabulink::bench
