#include "core/model/VTGroupMails.h"

#include <gtest/gtest.h>

namespace {

using Addresses = std::vector<std::string>;

TEST(VTGroupMails, SplitsAtBlanksCommasAndLineFeedsOnly) {
    const struct {
        const char* name;
        std::optional<std::string> text;
        Addresses expected;  // empty: nothing found
    } cases[] = {
        {"absent text", std::nullopt, {}},
        {"empty text", std::string(""), {}},
        {"only separators and tabs", std::string(" ,\n\t,, \n"), {}},
        {"two commas between", std::string("a@x.com,,b@y.com"), {"a@x.com", "b@y.com"}},
        {"blank comma blank between", std::string("a@x.com , b@y.com"), {"a@x.com", "b@y.com"}},
        {"one address", std::string("a@x.com"), {"a@x.com"}},
        {"semicolon is not a separator", std::string("a@x.com;b@y.com"), {"a@x.com;b@y.com"}},
        // A carriage return before the line feed is trimmed with the piece, so
        // CR LF cells give clean addresses.
        {"CR LF between", std::string("a@x.com\r\nb@y.com"), {"a@x.com", "b@y.com"}},
        {"leading tab and no-break space", std::string("\t\xC2\xA0" "a@x.com"), {"a@x.com"}},
        {"repeats stay", std::string("a@x.com a@x.com"), {"a@x.com", "a@x.com"}},
        {"no at sign needed", std::string("hello"), {"hello"}},
        {"display name pieces split at blanks", std::string("Ann <a@x.com>"), {"Ann", "<a@x.com>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> first = "stale";
        std::optional<Addresses> others = Addresses{"stale"};
        std::optional<Addresses> all = Addresses{"stale"};
        bool found = VTGroupMails::parseEmailAddress(c.text, first, others);
        bool foundAll = VTGroupMails::parseEmailAddress_emailAddresses(c.text, all);
        EXPECT_EQ(found, !c.expected.empty());
        EXPECT_EQ(foundAll, !c.expected.empty());
        if (c.expected.empty()) {
            EXPECT_FALSE(first.has_value());
            EXPECT_FALSE(others.has_value());
            EXPECT_FALSE(all.has_value());
            continue;
        }
        ASSERT_TRUE(first && others && all);
        EXPECT_EQ(*first, c.expected.front());
        EXPECT_EQ(*others, Addresses(c.expected.begin() + 1, c.expected.end()));  // present, maybe empty
        EXPECT_EQ(*all, c.expected);
    }
}

}  // namespace
