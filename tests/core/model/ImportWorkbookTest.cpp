// The import over sheets that spreadsheet programs wrote: .xls, .xlsx and CSV.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/model/VTGroupMessages.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"
#include "tests/core/model/ImportTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using tabulink::test::dumpBlocks;
using tabulink::test::fixturePath;

class ImportWorkbook : public tabulink::test::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        pf::Device::shared().setLanguage("en");
    }
    void TearDown() override { pf::Device::shared().reset(); }
};

// The sheet of tests/fixtures/import/make.sh: defines, a message with its To
// row, numbers (12.6 among them) as number cells, an empty row, a row
// without a mobile number, results, and a second block whose mobile column
// is headed "Phone".
const char* const kBlockOne =
    "block \"Hi {FirstName}, {Company} owes {Amount}\" defines: Company=Caf\xc3\xa9 Zo\xc3\xab; Code=42\n"
    "  headings: FirstName|Mobile|Amount|SendResult\n"
    "  #1 +61 412 345 678 result 1: Jos\xc3\xa9|+61 412 345 678|12.6|OK\n"
    "  #2 0412 000 111 + 0413 222 333 result 0 selected: Anna|0412 000 111\n0413 222 333|7|Unsent\n"
    "  #3 5551234 result 2: Zo\xc3\xab|5551234|1234567.25|Failed\n";

struct Workbook {
    const char* fixture;
    const char* blockTwo;  // an .xlsx sheet has the same columns in every row
};

class ImportWorkbookFixtures : public ImportWorkbook, public testing::WithParamInterface<Workbook> {};

TEST_P(ImportWorkbookFixtures, ImportsBothBlocksWithTheConfiguredHeading) {
    auto list = std::make_shared<VTGroupMessages>();
    list->mobileColumnHeader = "Phone";
    pf::Error error;
    ASSERT_EQ(list->importGroupMessages(fixturePath(GetParam().fixture).string(), error), 0)
        << error.localizedDescription;
    EXPECT_EQ(dumpBlocks(*list), std::string(kBlockOne) + GetParam().blockTwo);
}

TEST_P(ImportWorkbookFixtures, WithoutTheConfiguredHeadingTheSecondBlockIsRefused) {
    auto list = std::make_shared<VTGroupMessages>();
    pf::Error error;
    EXPECT_EQ(list->importGroupMessages(fixturePath(GetParam().fixture).string(), error), -1);
    EXPECT_EQ(error.localizedDescription, "Not found column heading 'Mobile' in row #14");
    EXPECT_TRUE(list->groupMessages.empty());
}

const char* const kBlockTwoNarrow =
    "block \"Second block {FirstName}\"\n"
    "  headings: Name|Phone\n"
    "  #4 555 0001 result 0 selected: Carl|555 0001\n";
const char* const kBlockTwoWide =
    "block \"Second block {FirstName}\"\n"
    "  headings: Name|Phone||\n"
    "  #4 555 0001 result 0 selected: Carl|555 0001||\n";

INSTANTIATE_TEST_SUITE_P(Writers, ImportWorkbookFixtures,
                         testing::Values(Workbook{"import/group-xlwt.xls", kBlockTwoNarrow},
                                         Workbook{"import/group-libreoffice.xls", kBlockTwoNarrow},
                                         Workbook{"import/group-openpyxl.xlsx", kBlockTwoWide}),
                         [](const auto& info) {
                             std::string name = info.param.fixture;
                             name = name.substr(name.find('/') + 1);
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(ImportWorkbook, TheXlsxWorkFolderIsRemovedAfterTheImport) {
    auto list = std::make_shared<VTGroupMessages>();
    list->mobileColumnHeader = "Phone";
    pf::Error error;
    ASSERT_EQ(list->importGroupMessages(fixturePath("import/group-openpyxl.xlsx").string(), error), 0);
    EXPECT_FALSE(pf::FileManager::fileExists(pf::Sandbox::tmp() / "_xlsx_work"));
}

TEST_F(ImportWorkbook, ABooleanCellIsRefused) {
    auto list = std::make_shared<VTGroupMessages>();
    pf::Error error;
    EXPECT_EQ(list->importGroupMessages(fixturePath("import/boolean-cell.xls").string(), error), -1);
    EXPECT_EQ(error.localizedDescription, "Invalid value in cell C3.");
}

// The same sheet saved as CSV by LibreOffice in three encodings.
class ImportLibreOfficeCsv : public ImportWorkbook, public testing::WithParamInterface<const char*> {};

TEST_P(ImportLibreOfficeCsv, EveryEncodingGivesTheSameBlocks) {
    auto list = std::make_shared<VTGroupMessages>();
    pf::Error error;
    ASSERT_EQ(list->importGroupMessages(fixturePath(GetParam()).string(), error), 0) << error.localizedDescription;
    EXPECT_EQ(dumpBlocks(*list),
              "block \"Hi {FirstName}, your code is {Code}\" defines: Company=Caf\xc3\xa9 Zo\xc3\xab\n"
              "  headings: FirstName|Mobile|Code|Note\n"
              "  #1 +61 412 345 678 result 0 selected: Jos\xc3\xa9|+61 412 345 678|12.6|says \"hi\", ok\n"
              "  #2 0412 000 111 + 0413 222 333 result 0 selected: Anna|0412 000 111\n0413 222 333|7|line1\nline2\n"
              "  #3 5551234 result 0 selected: Zo\xc3\xab|5551234||\xe2\x82\xac price\n");
}

INSTANTIATE_TEST_SUITE_P(Encodings, ImportLibreOfficeCsv,
                         testing::Values("csv/libreoffice-utf8.csv", "csv/libreoffice-utf16.csv",
                                         "csv/libreoffice-cp1252.csv"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name = name.substr(name.find('-') + 1);
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
