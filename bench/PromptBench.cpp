// How long a person at the terminal waits for the screen a command leads to,
// and how long a script of everyday commands takes: the built program on a
// pseudo-terminal of its own, on the real clock, as a user runs it.
//
// BM_PromptAnswer types commands that change the screen (a tab, a pushed
// screen, back, a field, a typed value) one after the other, and times each
// from the Return key to the next prompt under the screen the command drew.
// Counters: median_ms and slowest_ms of those answers (the goal: within
// 100 ms). The time column is the mean answer.
//
// BM_ScriptOfTwentyCommands runs a script of twenty such commands with
// --script, start-up and the end included; seconds is its whole time
// (before, each command waited half a second after it: some 10 s).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tests/support/ProgramRun.h"
#include "tests/support/TerminalRun.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::ProgramRun;
using tabulink::test::TerminalRun;

namespace {

using Steady = std::chrono::steady_clock;

// Commands that each change what the screen shows, in a round that ends
// where it began.
const std::vector<std::string> kRound = {
    "tab Settings",   "tap-row \"About\"", "back",  "tap-row \"Send Interval\"", "clear",
    "type \"7\"",     "tap \"Cancel\"",    "tab Contacts", "tab Files",
};

std::map<std::string, std::string> environment() {
    // No keyring and no terminal question: the secrets file's passphrase is given.
    return {{"TABULINK_KEYCHAIN_PASSPHRASE", "bench passphrase"}};
}

void BM_PromptAnswer(benchmark::State& state) {
    tabulink::test::TempDir home;
    TerminalRun::Options options;
    options.arguments = {"--home", (home.path() / "home").string()};
    options.variables = environment();
    TerminalRun t(options);
    if (!t.waitFor(TerminalRun::kPrompt, 0, 120)) {
        state.SkipWithError("the program did not show its prompt");
        return;
    }
    // One round first: the Contacts tab's first visit and the like.
    for (const std::string& c : kRound) t.command(c);

    std::vector<double> answers;
    for (auto _ : state) {
        for (const std::string& c : kRound) {
            const std::size_t from = t.mark();
            const auto start = Steady::now();
            t.type(c + "\r");
            if (!t.waitFor(TerminalRun::kPrompt, from, 30)) {
                state.SkipWithError(("no prompt after " + c).c_str());
                return;
            }
            const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
            answers.push_back(seconds);
            state.SetIterationTime(seconds);
        }
    }
    t.type("quit\r");
    t.wait();
    std::sort(answers.begin(), answers.end());
    state.counters["median_ms"] = answers[answers.size() / 2] * 1000;
    state.counters["slowest_ms"] = answers.back() * 1000;
}
BENCHMARK(BM_PromptAnswer)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ScriptOfTwentyCommands(benchmark::State& state) {
    tabulink::test::TempDir dir;
    std::string script;
    for (std::size_t i = 0; i < 20; ++i) script += kRound[i % kRound.size()] + "\n";
    script += "quit\n";
    const fs::path file = dir.path() / "script.txt";
    tabulink::test::writeFileBytes(file, script);
    auto run = [&] {
        ProgramRun::Options options;
        options.arguments = ProgramRun::scriptArguments(dir.path() / "home", file);
        options.variables = environment();
        return ProgramRun::run(options);
    };
    // The first start of a home is not what is measured.
    run();
    for (auto _ : state) {
        const auto start = Steady::now();
        const auto ended = run();
        const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
        if (!ended.exited || ended.status != 0) {
            state.SkipWithError(("the script failed: " + ended.output).c_str());
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["seconds"] = seconds;
    }
}
BENCHMARK(BM_ScriptOfTwentyCommands)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
