// The run loop with many thousands of timers and descriptor sources, as a
// flood of connections leaves it: two benchmarks add N of them, serve a
// pass, end them all and serve the pass that lets them go; the third ends
// each one soon after it came, beside a few that last. Adding and ending
// must cost the same per item at every N (the reported complexity is
// linear); a cost that grew with N per item would freeze the program at the
// end of a flood. peak_MiB shows the memory is handed back between rounds.
#include <poll.h>
#include <sys/eventfd.h>

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/PeakMemory.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UniqueFd.h"

namespace {

using tabulink::bench::PeakMemory;

// Serves what is ready on the calling thread's loop, without waiting.
void servePass(pf::RunLoop& loop) { loop.runMode(pf::kDefaultRunLoopMode, -1); }

// Adds `n` items with `add`, serves a pass, ends them all with `end` and
// serves the pass that lets them go.
template <class Item, class Add, class End>
void addThenEndAll(benchmark::State& state, const Add& add, const End& end) {
    const auto n = static_cast<std::size_t>(state.range(0));
    pf::RunLoop& loop = pf::RunLoop::current();
    PeakMemory peak;
    std::vector<std::shared_ptr<Item>> items;
    items.reserve(n);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) items.push_back(add(loop));
        servePass(loop);
        for (auto& item : items) end(*item);
        items.clear();
        servePass(loop);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
    state.SetComplexityN(state.range(0));
    peak.report(state);
}

// Timers far in the future (a connection's idle limit), all invalidated.
void BM_AddAndInvalidateTimers(benchmark::State& state) {
    addThenEndAll<pf::Timer>(
        state, [](pf::RunLoop& loop) { return loop.performAfter(3600, [] {}); },
        [](pf::Timer& timer) { timer.invalidate(); });
}
BENCHMARK(BM_AddAndInvalidateTimers)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

// Sources on one descriptor that never becomes readable (a connection that
// says nothing), all removed.
void BM_AddAndRemoveSources(benchmark::State& state) {
    pf::UniqueFd quiet(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!quiet) {
        state.SkipWithError("no eventfd");
        return;
    }
    addThenEndAll<pf::FdSource>(
        state,
        [fd = quiet.get()](pf::RunLoop& loop) { return loop.addFdSource(fd, POLLIN, [](pf::FdSource&, short) {}); },
        [](pf::FdSource& source) { source.remove(); });
}
BENCHMARK(BM_AddAndRemoveSources)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

// The flood's pattern: a few long-lived timers and sources while thousands
// of short-lived ones come and go, each ended in the pass after it came.
void BM_ChurnBesideLongLivedWork(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    pf::RunLoop& loop = pf::RunLoop::current();
    pf::UniqueFd quiet(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!quiet) {
        state.SkipWithError("no eventfd");
        return;
    }
    std::vector<std::shared_ptr<pf::Timer>> lasting;
    std::vector<std::shared_ptr<pf::FdSource>> lastingSources;
    for (int i = 0; i < 128; ++i) {
        lasting.push_back(loop.performAfter(3600, [] {}));
        lastingSources.push_back(loop.addFdSource(quiet.get(), POLLIN, [](pf::FdSource&, short) {}));
    }
    PeakMemory peak;
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) {
            auto timer = loop.performAfter(5, [] {});
            auto source = loop.addFdSource(quiet.get(), POLLIN, [](pf::FdSource&, short) {});
            if (i % 64 == 0) servePass(loop);
            timer->invalidate();
            source->remove();
        }
        servePass(loop);
    }
    for (auto& timer : lasting) timer->invalidate();
    for (auto& source : lastingSources) source->remove();
    servePass(loop);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
    state.SetComplexityN(state.range(0));
    peak.report(state);
}
BENCHMARK(BM_ChurnBesideLongLivedWork)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

}  // namespace
