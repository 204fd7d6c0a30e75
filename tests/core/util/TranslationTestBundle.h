#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/sheets/XlsReader.h"
#include "core/sheets/XlsWriter.h"
#include "core/util/CommonUtilObject.h"
#include "core/util/MyTranslationHelper.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Unicode.h"
#include "tests/support/TestSupport.h"

namespace tabulink::test {

// A home of its own and a bundle of its own: English and French tables and a
// key order file, the device speaking French, revised translations off.
//
// Display order the order file gives: "Only English" is not listed (position
// 0), then Cancel 1, Close 2, the quoted key 3, Send 4 (listed first at 0 and
// again later), "Delete %@?" 5, "%d of %d sent" 6, "Hello %@, you owe %@" 7,
// "Row %1$d" 8.
class TranslationBundleTest : public TempHomeTest {
protected:
    static constexpr const char* kQuotedKey = "Say \"hi\"\nnow";

    void SetUp() override {
        TempHomeTest::SetUp();
        writeFileBytes(lproj("en") / "Localizable.strings",
                       "/* English: every key */\n"
                       "\"Send\" = \"Send\";\n"
                       "\"Cancel\" = \"Cancel\";\n"
                       "\"Close\" = \"Close\";\n"
                       "\"Delete %@?\" = \"Delete %@?\";\n"
                       "\"%d of %d sent\" = \"%d of %d sent\";\n"
                       "\"Hello %@, you owe %@\" = \"Hello %@, you owe %@\";\n"
                       "\"Row %1$d\" = \"Row %1$d\";\n"
                       "\"Only English\" = \"Only English\";\n"
                       "\"Say \\\"hi\\\"\\nnow\" = \"Say \\\"hi\\\"\\nnow\";\n");
        writeFileBytes(lproj("fr") / "Localizable.strings",
                       "\"Send\" = \"Envoyer\";\n"
                       "\"Cancel\" = \"Annuler\";\n"
                       "\"Close\" = \"Fermer\";\n"
                       "\"Delete %@?\" = \"Supprimer %@ ?\";\n"
                       "\"%d of %d sent\" = \"%d sur %d envoyés\";\n"
                       "\"Hello %@, you owe %@\" = \"Bonjour %@, vous devez %@\";\n"
                       "\"Row %1$d\" = \"Ligne %1$d\";\n");
        const std::string order =
            "/* Display order */\n"
            "\"Send\" = \"Send\";\n"
            "\t \"Cancel\" = \"Cancel\";\n"
            "\"Close\"\n"
            "\n"
            "\"Say \\\"hi\\\"\\nnow\" = \"x\";\n"
            "not a key\n"
            "\"Broken = \"x\";\n"
            "\"Send\" = \"Send\";\n"
            "\"Delete %@?\" = \"Delete %@?\";\n"
            "\"%d of %d sent\" = \"%d of %d sent\";\n"
            "\"Hello %@, you owe %@\" = \"Hello %@, you owe %@\";\n"
            "\"Row %1$d\" = \"Row %1$d\";\n";
        std::u16string units = pf::utf8ToUtf16(order);
        std::string bytes = "\xFF\xFE";  // UTF-16 little-endian with its byte order mark
        for (char16_t u : units) {
            bytes += static_cast<char>(u & 0xFF);
            bytes += static_cast<char>(u >> 8);
        }
        writeFileBytes(bundle_.path() / "Localizable.strings.order", bytes);
        pf::Bundle::main().setResourcesPath(bundle_.path());
        pf::Device::shared().setLanguage("fr");
        helper().readKeyOrder();
        resetHelper();
    }

    void TearDown() override {
        resetHelper();
        pf::Bundle::main().setResourcesPath(resourcesPath());
        pf::Device::shared().reset();
        helper().readKeyOrder();
    }

    static MyTranslationHelper& helper() { return MyTranslationHelper::shared(); }

    static void resetHelper() {
        helper().setEnable(false);
        helper().setTransalitonDictionary(std::nullopt);
        helper().setModified(false);
    }

    std::filesystem::path lproj(const std::string& language) {
        auto path = bundle_.path() / (language + ".lproj");
        std::filesystem::create_directories(path);
        return path;
    }

    // Where launch looks for the workbook of the current language.
    std::string workbookPath() const {
        return CommonUtilObject::documentFilePath() + helper().defaultFileName();
    }

    TempDir bundle_;
};

// One cell for writeWorkbook: text written as "unicode" unless another type
// is named; an empty text writes no cell.
struct Cell {
    Cell(const char* t) : text(t) {}
    Cell(std::string t) : text(std::move(t)) {}
    Cell(const char* t, const char* ty) : text(t), type(ty) {}
    std::string text;
    const char* type = "unicode";
};

// Writes rows with the project's own writer; every row as wide as the widest.
inline void writeWorkbook(const std::string& path, const std::vector<std::vector<Cell>>& rows) {
    std::size_t columns = 1;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    const int colCount = static_cast<int>(columns);
    ASSERT_EQ(xlsWriteOpen(path, static_cast<int>(rows.size()), colCount), kXlsWriteOk);
    for (const auto& row : rows)
        for (int c = 0; c < colCount; ++c) {
            const Cell cell = static_cast<std::size_t>(c) < row.size() ? row[static_cast<std::size_t>(c)] : Cell("");
            ASSERT_EQ(xlsWriteCell(colCount, c, cell.type, cell.text), kXlsWriteOk);
        }
    ASSERT_EQ(xlsWriteClose(), kXlsWriteOk);
}

// Every cell of the first sheet as text ("unicode" cells decoded, others as
// the reader gives them), rows cut after their last non-empty cell; empty
// when the workbook cannot be opened.
inline std::vector<std::vector<std::string>> readWorkbook(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::int32_t firstRow = 0, rowEnd = 0;
    if (xlsReadOpen(path, firstRow, rowEnd) != 0) return rows;
    std::vector<char> buffer(70000);
    for (std::int32_t r = 0; r < rowEnd; ++r) {
        std::vector<std::string> row;
        std::int32_t firstColumn = 0, columnEnd = 0;
        if (xlsReadRowRange(r, firstColumn, columnEnd) == 1) {
            for (std::int32_t c = 0; c < columnEnd; ++c) {
                char type[8] = {};
                std::int32_t result = xlsReadCell(r, c, type, buffer.data(), static_cast<std::int32_t>(buffer.size()));
                std::string text;
                if (result == 1 && std::string(type) == "unicode") {
                    auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
                    std::u16string units;
                    for (std::size_t i = 0, n = (b[0] << 8) | b[1]; i < n; ++i)
                        units += static_cast<char16_t>(b[2 + 2 * i] | (b[3 + 2 * i] << 8));
                    text = pf::utf16ToUtf8(units);
                } else if (result == 1) {
                    text = buffer.data();
                }
                row.push_back(text);
            }
        }
        while (!row.empty() && row.back().empty()) row.pop_back();
        rows.push_back(row);
    }
    (void)xlsReadClose();
    return rows;
}

}  // namespace tabulink::test
