// The vCard corpus (tests/fixtures/vcard: other programs' cards, the
// faults found before and the generated cards that seed the fuzz target),
// each file imported alone, once for the suite. Every written card is
// judged by python3-vobject against the file it came from
// (vobject_corpus.py): names, numbers, addresses, notes and the lines kept
// without being read all as they were, and no card lost without the import
// saying so. And every written card is read by the programs that share the
// folder (outside_readers.py): python3-vobject as khard reads it, and khard
// itself, which refuses a whole address book for one card it cannot parse.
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

class VCardCorpus : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new tabulink::test::TempDir();
        std::vector<fs::path> sources;
        for (const auto& entry : fs::recursive_directory_iterator(tabulink::test::fixturePath("vcard")))
            if (entry.is_regular_file() && entry.path().extension() == ".vcf") sources.push_back(entry.path());
        std::sort(sources.begin(), sources.end());
        sourceCount = sources.size();

        nlohmann::json manifest = nlohmann::json::array();
        for (std::size_t i = 0; i < sources.size(); ++i) {
            ContactImport::Options options;
            options.file = sources[i];
            options.storeFolder = stores() / std::to_string(i);
            std::ostringstream out, err;
            const int status = ContactImport::run(options, out, err);
            // A file of no readable card is refused whole; the judge then
            // finds what it could have read and counts it lost.
            const int skipped = status == ContactImport::kFailed ? 0 : skippedCount(err.str());
            manifest.push_back({{"source", sources[i].string()}, {"store", options.storeFolder.string()},
                                {"skipped", skipped}});
        }
        tabulink::test::writeFileBytes(manifestFile(), manifest.dump());
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static fs::path stores() { return dir->path() / "stores"; }
    static fs::path manifestFile() { return dir->path() / "manifest.json"; }

    static tabulink::test::TempDir* dir;
    static std::size_t sourceCount;
};

tabulink::test::TempDir* VCardCorpus::dir = nullptr;
std::size_t VCardCorpus::sourceCount = 0;

}  // namespace

TEST_F(VCardCorpus, EveryImportedCardReadsAsItsSourceInVobject) {
    ASSERT_GE(sourceCount, 300u);
    const auto run = tabulink::test::runVobjectScript("vobject_corpus.py", manifestFile().string());
    if (!run.available) GTEST_SKIP() << "python3-vobject is not installed (scripts/install-deps)";
    ASSERT_EQ(run.failure, "");
    for (const auto& problem : run.json["problems"]) ADD_FAILURE() << problem.get<std::string>();
    // The judge compared the generated cards (all but those whose X-CUSTOM
    // labels vobject cannot read) and the hand-made ones it reads.
    EXPECT_GE(run.json["filesRead"].get<int>(), 300) << run.json.dump();
    EXPECT_GE(run.json["cards"].get<int>(), 300) << run.json.dump();
}

TEST_F(VCardCorpus, EveryStoredCardIsReadByVobjectAndKhard) {
    ASSERT_GE(sourceCount, 300u);
    const auto run = tabulink::test::runVobjectScript("outside_readers.py", stores().string());
    if (!run.available) GTEST_SKIP() << "python3-vobject is not installed (scripts/install-deps)";
    ASSERT_EQ(run.failure, "");
    for (const auto& refusal : run.json["refused"]) ADD_FAILURE() << refusal.get<std::string>();
    EXPECT_GE(run.json["files"].get<int>(), 300) << run.json.dump();
    EXPECT_EQ(run.json["cards"], run.json["files"]) << run.json.dump();
    if (!run.json["khard"].get<bool>()) GTEST_SKIP() << "khard is not installed (scripts/install-deps)";
    EXPECT_GE(run.json["khardListed"].get<int>(), 300) << run.json.dump();
}
