/*
 * Checks that a label/value pair archives its label, text value, type, optional date and
 * dictionary, and that it never writes the selection flag, so the flag reads back false. A date
 * that is absent is not written and is not invented on decode.
 */
#include "core/model/VTLabelValue.h"

#include <gtest/gtest.h>

#include "tests/core/model/ArchiveTestHelpers.h"

namespace {

using tabulink::test::archiveKeys;
using tabulink::test::decodeEmptyArchive;
using tabulink::test::roundTrip;

TEST(VTLabelValue, ArchiveKeepsEveryKindOfValueButNotTheSelection) {
    VTLabelValue original("Amount", "12.50 EUR");
    original.selected = true;
    original.valueType = 2;
    original.valueDate = pf::Date{1700000000};
    // The dictionary mixes a string and a number, so the round trip is compared as a whole through
    // pf::Value.
    original.valueDictionary = {{"currency", "EUR"}, {"cents", 1250}};

    EXPECT_EQ(archiveKeys(original), (std::set<std::string>{"$class", "label", "value", "valueDate",
                                                             "valueDictionary", "valueType"}));
    auto restored = roundTrip(original);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->label, "Amount");
    EXPECT_EQ(restored->value, "12.50 EUR");
    EXPECT_EQ(restored->valueType, 2);
    EXPECT_EQ(restored->valueDate, pf::Date{1700000000});
    EXPECT_EQ(pf::Value(restored->valueDictionary), pf::Value(original.valueDictionary));
    EXPECT_FALSE(restored->selected);
}

TEST(VTLabelValue, AbsentDateStaysAbsent) {
    VTLabelValue textOnly("Name", "Ann");
    EXPECT_EQ(archiveKeys(textOnly).count("valueDate"), 0u);
    auto restored = roundTrip(textOnly);
    ASSERT_NE(restored, nullptr);
    EXPECT_FALSE(restored->valueDate.has_value());

    // Decoding an archive with only the class key must give empty text, type 0, no date and an
    // empty dictionary.
    auto empty = decodeEmptyArchive<VTLabelValue>("VTLabelValue");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->label, "");
    EXPECT_EQ(empty->valueType, 0);
    EXPECT_FALSE(empty->valueDate.has_value());
    EXPECT_TRUE(empty->valueDictionary.empty());
}

}  // namespace
