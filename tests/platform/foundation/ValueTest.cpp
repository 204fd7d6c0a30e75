/*
 * Tests pf::Value's lenient readers for text, integers and booleans across stored kinds. It also
 * checks that copying a Value copies nested containers, so a copy can change without touching the
 * original.
 */
#include "platform/foundation/Value.h"

#include <climits>

#include <gtest/gtest.h>

namespace {

TEST(Value, LenientReadersFollowThePlatformRules) {
    // Strings give an integer from leading digits, even after spaces, and "yes" is true with
    // integer zero. A nonzero double such as 0.1 is true although it truncates to 0. Null reads
    // empty, zero and false, and an integer too large for long long clamps to LLONG_MAX.
    const struct {
        pf::Value value;
        std::string text;
        long long integer;
        bool boolean;
    } cases[] = {
        {pf::Value("3abc"), "3abc", 3, true},
        {pf::Value("  42"), "  42", 42, true},
        {pf::Value("no"), "no", 0, false},
        {pf::Value("yes"), "yes", 0, true},
        {pf::Value("0"), "0", 0, false},
        {pf::Value("007"), "007", 7, true},
        {pf::Value(12.5), "12.5", 12, true},
        {pf::Value(0.1), "0.1", 0, true},
        {pf::Value(7), "7", 7, true},
        {pf::Value(true), "1", 1, true},
        {pf::Value(), "", 0, false},
        {pf::Value("99999999999999999999"), "99999999999999999999", LLONG_MAX, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value.stringValue(), c.text);
        EXPECT_EQ(c.value.integerValue(), c.integer);
        EXPECT_EQ(c.value.boolValue(), c.boolean);
    }
}

TEST(Value, CopiesAreDeep) {
    pf::Value a(pf::Dictionary{{"list", pf::Array{1, 2}}});
    pf::Value b = a;
    // b is a copy, so growing its nested array must leave a's array at two elements.
    b.mutableDictionary()["list"].mutableArray().push_back(3);
    EXPECT_EQ(a["list"].arrayValue().size(), 2u);
    EXPECT_EQ(b["list"].arrayValue().size(), 3u);
    EXPECT_FALSE(a == b);
    // Reading a missing key gives a null Value.
    EXPECT_TRUE(a["missing"].isNull());
}

}  // namespace
