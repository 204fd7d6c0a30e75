// Every CSV file of the fixtures (LibreOffice's, gnumeric's and Python's csv
// module's, in UTF-8, UTF-16 and Windows-1252, quotes inside unquoted fields
// among them) read by the reader and by Python's csv module (csv_oracle.py,
// with the reader's two rules where the two differ, and its way of counting
// an empty line): the same records, field by field, byte for byte.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/sheets/CsvReader.h"

namespace {

namespace fs = std::filesystem;
using Records = std::vector<std::vector<std::string>>;

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

// The records as the csv module reads them, each field as hex.
Records pythonRecords(const fs::path& file) {
    const fs::path script = fs::path(std::getenv("TABULINK_SOURCE_DIR")) / "tests/core/sheets/csv_oracle.py";
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (!pipe) return {};
    std::string text;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << "Python's csv module could not read " << file;
    const nlohmann::json out = nlohmann::json::parse(text, nullptr, false);
    EXPECT_FALSE(out.is_discarded()) << "unreadable output of csv_oracle.py";
    Records records;
    if (out.is_discarded()) return records;
    for (const auto& row : out["rows"]) records.push_back(row.get<std::vector<std::string>>());
    return records;
}

// The records as the reader reads them, each field as hex (without the
// 8-bit terminator).
Records readerRecords(const fs::path& file) {
    Records records;
    int eightBit = 0, first = 0, rows = 0;
    EXPECT_EQ(csvOpen(file.c_str(), &eightBit, &first, &rows), 0);
    for (int r = 0; r < rows; ++r) {
        int fields = 0;
        unsigned char* record = nullptr;
        EXPECT_EQ(csvReadRecord(&fields, &record), 0) << "record " << r;
        std::vector<std::string> row;
        std::size_t at = 0;
        for (int k = 0; k < fields; ++k) {
            const std::size_t length = (record[at] << 8) | record[at + 1];
            std::string field(reinterpret_cast<const char*>(record + at + 2), length);
            if (eightBit && !field.empty()) field.pop_back();
            row.push_back(hex(field));
            at += 2 + length;
        }
        records.push_back(row);
    }
    csvClose();
    return records;
}

TEST(CsvReaderOracle, ReadsEveryFixtureAsPythonsCsvModuleDoes) {
    ASSERT_TRUE(fs::exists("/usr/bin/python3")) << "/usr/bin/python3 is missing; run scripts/install-deps";
    const fs::path folder = fs::path(std::getenv("TABULINK_FIXTURES")) / "csv";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".csv") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        const Records expected = pythonRecords(entry.path());
        const Records got = readerRecords(entry.path());
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t r = 0; r < got.size(); ++r) EXPECT_EQ(got[r], expected[r]) << "record " << r;
    }
    EXPECT_GE(files, 11);
}

}  // namespace
