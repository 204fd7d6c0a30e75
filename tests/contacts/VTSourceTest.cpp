// How a source of contacts is named on screen.
#include "contacts/VTSource.h"

#include <gtest/gtest.h>

namespace {

// Each case gives a name and a numeric type with the expected screen texts: an empty name shows
// "Address Book" only for type 1, types 0 and 7 show no type text, and a nonempty name is shown as
// given.
TEST(VTSource, NamesAndTypesForTheScreen) {
    const struct {
        const char* name;
        std::int64_t type;
        const char* shownName;
        const char* shownType;
    } cases[] = {
        {"", 1, "Address Book", "Device"},
        {"Phone", 1, "Phone", "Device"},
        {"", 2, "", "Exchange"},
        {"Work", 2, "Work", "Exchange"},
        {"", 3, "", "iCloud/CardDAV"},
        {"", 0, "", ""},
        {"Odd", 7, "Odd", ""},
    };
    for (const auto& c : cases) {
        // The trace labels a failed case by name and type, e.g. "/2" for the unnamed Exchange
        // source.
        SCOPED_TRACE(std::string(c.name) + "/" + std::to_string(c.type));
        VTSource source("id", c.name, c.type);
        EXPECT_EQ(source.getLocalizedName(), c.shownName);
        EXPECT_EQ(source.getLocalizedType(), c.shownType);
    }
    // The in-app source's texts are read through static calls, with no VTSource built.
    EXPECT_EQ(VTSource::getInAppSourceLocalizedName(), "In-App");
    EXPECT_EQ(VTSource::getInAppSourceLocalizedType(), "No account");
}

}  // namespace
