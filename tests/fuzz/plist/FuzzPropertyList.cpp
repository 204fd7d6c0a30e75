// Reads arbitrary bytes as an XML property list. The reader refuses what it
// cannot read with an error and never nests past its bound; what it reads
// writes itself out as a list that reads back to the same value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/PropertyList.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

// Equal, where two reals that are both not a number count as equal.
bool same(const pf::Value& a, const pf::Value& b) {
    if (a.isReal() && b.isReal() && std::isnan(a.doubleValue()) && std::isnan(b.doubleValue())) return true;
    if (a.kind() != b.kind()) return false;
    if (a.isArray()) {
        if (a.arrayValue().size() != b.arrayValue().size()) return false;
        for (std::size_t i = 0; i < a.arrayValue().size(); ++i)
            if (!same(a.arrayValue()[i], b.arrayValue()[i])) return false;
        return true;
    }
    if (a.isDictionary()) {
        const auto& da = a.dictionaryValue();
        const auto& db = b.dictionaryValue();
        if (da.size() != db.size()) return false;
        for (auto ia = da.begin(), ib = db.begin(); ia != da.end(); ++ia, ++ib)
            if (ia->first != ib->first || !same(ia->second, ib->second)) return false;
        return true;
    }
    return a == b;
}

int depth(const pf::Value& v) {
    int deepest = 0;
    if (v.isArray())
        for (const auto& item : v.arrayValue()) deepest = std::max(deepest, depth(item));
    if (v.isDictionary())
        for (const auto& [key, item] : v.dictionaryValue()) deepest = std::max(deepest, depth(item));
    return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    pf::Error error;
    auto value = pf::PropertyList::valueFromXml(input, &error);
    if (!value) {
        FUZZ_CHECK(error.code == pf::PropertyList::kPropertyListReadCorruptError);
        return 0;
    }
    FUZZ_CHECK(!value->isNull());
    FUZZ_CHECK(depth(*value) <= pf::PropertyList::kMaxDepth);
    auto xml = pf::PropertyList::xmlFromValue(*value, &error);
    FUZZ_CHECK(xml.has_value());
    auto back = pf::PropertyList::valueFromXml(*xml, &error);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(same(*back, *value));
    return 0;
}
