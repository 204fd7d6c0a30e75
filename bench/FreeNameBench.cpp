// What finding a free name in the documents folder costs each upload (the
// upload screen does it on the main loop for every file it takes): folders
// of 7 to 12,800 files, for a fresh name and for one already taken 200
// times over ("Report (201).csv" is the free one). The cost should follow
// the folder's size, not its size times the copies.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"

namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

// The documents folder with `files` files, `copies` of them Report.csv and
// its numbered copies.
bool fillDocuments(std::size_t files, std::size_t copies) {
    const fs::path documents = pf::Sandbox::documents();
    std::error_code ec;
    fs::remove_all(documents, ec);
    fs::create_directories(documents, ec);
    if (ec) return false;
    for (std::size_t i = 0; i < copies; ++i)
        touch(documents / (i == 0 ? std::string("Report.csv") : "Report (" + std::to_string(i + 1) + ").csv"));
    for (std::size_t i = copies; i < files; ++i) touch(documents / ("Sheet of the month " + std::to_string(i) + ".xlsx"));
    return true;
}

void BM_FreeNameInTheDocumentsFolder(benchmark::State& state) {
    const auto files = static_cast<std::size_t>(state.range(0));
    const auto copies = static_cast<std::size_t>(state.range(1));
    if (!fillDocuments(files, copies)) {
        state.SkipWithError("the documents folder cannot be filled");
        return;
    }
    const std::string expected = copies == 0 ? "Report.csv" : "Report (" + std::to_string(copies + 1) + ").csv";
    for (auto _ : state) {
        const std::string name = VTContactsUtil::unusedFileNameInSharingFolder("report.CSV");
        if (!pf::equalsIgnoringCase(name, expected)) {
            state.SkipWithError(("unexpected free name " + name).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FreeNameInTheDocumentsFolder)
    ->ArgsProduct({{7, 800, 3200, 12800}, {0, 200}})
    ->ArgNames({"files", "copies"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
