// The benchmarks' main: a private temporary home for the sandbox, removed
// when the run ends, then Google Benchmark's own command line.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tabulink-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror(("bench: cannot make " + pattern).c_str());
        return 1;
    }
    const std::filesystem::path home = pattern;
    if (!pf::Sandbox::setHome(home)) {
        std::fprintf(stderr, "bench: cannot make the home folders in %s\n", home.c_str());
        pf::FileManager::removeItem(home);
        return 1;
    }
    // Error texts come from the bundle's strings tables; a run from the build
    // folder finds them in the source tree.
    ::setenv("TABULINK_RESOURCES", TABULINK_BENCH_RESOURCES, /*overwrite=*/0);
    pf::setLogThreshold(pf::LogLevel::Error);

    benchmark::Initialize(&argc, argv);
    int status = 0;
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        status = 1;
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    pf::FileManager::removeItem(home);
    return status;
}
