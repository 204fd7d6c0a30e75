/*
 * Checks the JSON reader and writer in pf::Json against pf::Value. Text parsed by valueFromText is
 * compared entry by entry with Values built by hand, and textFromValue output is compared as exact
 * compact text and then read back. The failure cases check that the reader returns an empty result
 * with kJsonReadError, that the writer returns one with kJsonWriteError, and that nesting is
 * capped at Json::kMaxDepth.
 */
#include "platform/foundation/Json.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using pf::Json;
using pf::Value;

// Integers that fit in int64 stay integers, as with -42. A number with an exponent, or one too
// large for int64, compares equal to a real Value.
TEST(Json, ReadsEveryKind) {
    auto v = Json::valueFromText(
        R"({"s":"a\u00e9\n","i":-42,"big":18446744073709551615,"r":2.5,"e":1e3,"t":true,"f":false,"n":null,)"
        R"("list":[1,[],{}],"obj":{"k":"v"}})");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["s"], Value("a\u00e9\n"));
    EXPECT_EQ((*v)["i"], Value(-42));
    EXPECT_EQ((*v)["big"], Value(18446744073709551615.0));  // past int64: a real
    EXPECT_EQ((*v)["r"], Value(2.5));
    EXPECT_EQ((*v)["e"], Value(1000.0));
    EXPECT_EQ((*v)["t"], Value(true));
    EXPECT_EQ((*v)["f"], Value(false));
    EXPECT_TRUE(v->has("n"));
    EXPECT_TRUE((*v)["n"].isNull());
    EXPECT_EQ((*v)["list"], Value(pf::Array{1, pf::Array{}, pf::Dictionary{}}));
    EXPECT_EQ((*v)["obj"], Value(pf::Dictionary{{"k", "v"}}));
}

TEST(Json, ReadsWhatTheParserHandsOverInPlace) {
    // A key given twice keeps its last value; a value inside the deepest
    // array allowed is read; the empty containers stay empty.
    auto v = Json::valueFromText(R"({"k":1,"k":{"x":[]},"e":{}})");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["k"], Value(pf::Dictionary{{"x", pf::Array{}}}));
    EXPECT_EQ((*v)["e"], Value(pf::Dictionary{}));
    auto deepest = Json::valueFromText(std::string(Json::kMaxDepth, '[') + "7" + std::string(Json::kMaxDepth, ']'));
    ASSERT_TRUE(deepest);
    const Value* inner = &*deepest;
    // The outermost array counts as depth 1, so kMaxDepth - 1 steps inward reach the innermost
    // array. With kMaxDepth = 3, two steps reach [7].
    for (int depth = 1; depth < Json::kMaxDepth; ++depth) inner = &inner->arrayValue().front();
    EXPECT_EQ(inner->arrayValue(), pf::Array{7});
    // A bare string, number or null is accepted as the whole document.
    for (const char* scalar : {"\"only text\"", "12", "null"})
        EXPECT_TRUE(Json::valueFromText(scalar)) << scalar;
}

TEST(Json, AnArrayOfManyObjectsReadsWhole) {
    // A service may answer with a long list of records: every one of them
    // is read, each with its own entries.
    constexpr int kCount = 200000;
    std::string text = "[";
    // The result is a very long but flat array, one level deep, so it tests size rather than
    // depth.
    for (int i = 0; i < kCount; ++i) text += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + "}";
    text += "]";
    auto v = Json::valueFromText(text);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->arrayValue().size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(v->arrayValue().back()["id"], Value(kCount - 1));
}

TEST(Json, WritesCompactTextWithDatesAndDataAsText) {
    Value v(pf::Dictionary{{"b", pf::Array{1, 2.5, true, Value()}},
                           {"a", "x\"y"},
                           {"d", pf::Date{1709296205}},
                           {"data", pf::Data{{'h', 'i'}}}});
    auto text = Json::textFromValue(v);
    ASSERT_TRUE(text);
    // Keys come out in sorted order, "a" before "b", even though "b" is listed first. Dates and
    // Data are written as strings.
    EXPECT_EQ(*text, R"({"a":"x\"y","b":[1,2.5,true,null],"d":"2024-03-01T12:30:05Z","data":"aGk="})");
    auto back = Json::valueFromText(*text);
    ASSERT_TRUE(back);
    // Only "b" is compared after reading back, because "d" and "data" were written as strings and
    // come back as strings, not as a Date or Data.
    EXPECT_EQ((*back)["b"], v["b"]);
}

TEST(Json, RefusesWhatItCannotRepresent) {
    pf::Error error;
    // Infinity and NaN have no JSON form, so writing either fails instead of producing text.
    EXPECT_FALSE(Json::textFromValue(Value(std::numeric_limits<double>::infinity()), false, &error));
    EXPECT_EQ(error.code, Json::kJsonWriteError);
    EXPECT_FALSE(Json::textFromValue(Value(std::nan("")), false, &error));
}

TEST(Json, BrokenOrDeepTextIsAnError) {
    // A run of 100000 opening brackets with no closing ones must be refused by the depth limit,
    // long before the text ends.
    const std::string deep(100000, '[');
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"trailing comma", "[1,]"},
        {"unclosed", "{\"a\":1"},
        {"single quotes", "{'a':1}"},
        {"garbage after", "{} x"},
        {"too deep", std::string(Json::kMaxDepth + 1, '[') + std::string(Json::kMaxDepth + 1, ']')},
        {"deep and unclosed", deep},
        // Numbers no double holds: refused like any malformed text, never
        // an exception out of the reader.
        {"number past the double range", "[1e999]"},
        {"negative number past the range", "{\"a\":-1e400}"},
        {"in a reply", "{\"price\":\"0.07\",\"balance\":9e99999}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Error error;
        EXPECT_FALSE(Json::valueFromText(c.text, &error));
        // Every failure, malformed or too deep or out of range, reports the same domain and code,
        // so callers need to check only one kind of error.
        EXPECT_EQ(error.domain, pf::kCocoaErrorDomain);
        EXPECT_EQ(error.code, Json::kJsonReadError);
    }
    EXPECT_TRUE(Json::valueFromText(std::string(Json::kMaxDepth, '[') + std::string(Json::kMaxDepth, ']')));
}

}  // namespace
