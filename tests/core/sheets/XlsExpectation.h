#pragma once

// What the fixture scripts put into an .xls test file: NAME.expect beside
// NAME.xls in tests/fixtures/xls (the format is described in
// make_fixtures.py). Shared by the reader's tests and the corpus tests.

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

namespace tabulink::test {

struct ExpectedCell {
    std::string kind;  // number, date, shown, text, boolean, error, empty
    std::string value;
};

struct Expectation {
    std::int32_t firstRow = -1;
    std::int32_t rowEnd = -1;
    std::map<std::pair<int, int>, ExpectedCell> cells;
};

inline std::string unescapeExpected(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c);
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The expectation of tests/fixtures/xls/NAME.xls; firstRow and rowEnd stay
// -1 when there is none.
inline Expectation readXlsExpectation(const std::string& name) {
    Expectation e;
    std::ifstream in(fixturePath("xls/" + name + ".expect"));
    std::string line;
    std::getline(in, line);
    std::istringstream head(line);
    std::string word;
    head >> word >> e.firstRow >> e.rowEnd;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        if (fields.size() != 4) continue;
        e.cells[{std::stoi(fields[0]), std::stoi(fields[1])}] = ExpectedCell{fields[2], unescapeExpected(fields[3])};
    }
    return e;
}

}  // namespace tabulink::test
