// The vCard corpus (tests/fixtures/vcard: other programs' cards, the
// faults found before and the generated cards that seed the fuzz target),
// each file imported alone and every written card judged by python3-vobject
// against the file it came from (vobject_corpus.py): names, numbers,
// addresses, notes and the lines kept without being read all as they were,
// and no card lost without the import saying so.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/addressbook/ContactImport.h"
#include "tests/platform/addressbook/VobjectReading.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace pf::addressbook;

namespace {

// How many cards the import said it skipped: its "skipped: ..." lines.
int skippedCount(const std::string& err) {
    int n = 0;
    for (std::size_t at = 0; (at = err.find("skipped: ", at)) != std::string::npos; ++at) ++n;
    return n;
}

}  // namespace

TEST(VCardCorpus, EveryImportedCardReadsAsItsSourceInVobject) {
    std::vector<fs::path> sources;
    for (const auto& entry : fs::recursive_directory_iterator(tabulink::test::fixturePath("vcard")))
        if (entry.is_regular_file() && entry.path().extension() == ".vcf") sources.push_back(entry.path());
    std::sort(sources.begin(), sources.end());
    ASSERT_GE(sources.size(), 300u);

    tabulink::test::TempDir dir;
    nlohmann::json manifest = nlohmann::json::array();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        ContactImport::Options options;
        options.file = sources[i];
        options.storeFolder = dir.path() / std::to_string(i);
        std::ostringstream out, err;
        const int status = ContactImport::run(options, out, err);
        // A file of no readable card is refused whole; the judge then finds
        // what it could have read and counts it lost.
        const int skipped = status == ContactImport::kFailed ? 0 : skippedCount(err.str());
        manifest.push_back({{"source", sources[i].string()}, {"store", options.storeFolder.string()},
                            {"skipped", skipped}});
    }
    const fs::path manifestFile = dir.path() / "manifest.json";
    tabulink::test::writeFileBytes(manifestFile, manifest.dump());

    const auto run = tabulink::test::runVobjectScript("vobject_corpus.py", manifestFile.string());
    if (!run.available) GTEST_SKIP() << "python3-vobject is not installed (scripts/install-deps)";
    ASSERT_EQ(run.failure, "");
    for (const auto& problem : run.json["problems"]) ADD_FAILURE() << problem.get<std::string>();
    // The judge compared the generated cards (all but those whose X-CUSTOM
    // labels vobject cannot read) and the hand-made ones it reads.
    EXPECT_GE(run.json["filesRead"].get<int>(), 300) << run.json.dump();
    EXPECT_GE(run.json["cards"].get<int>(), 300) << run.json.dump();
}
