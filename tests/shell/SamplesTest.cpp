// The sample spreadsheets the first start copies: each one imports through
// the project's importer, with the blocks, recipients and numbers the sample
// script wrote, and every tag of every message names a heading or a defined
// label, so the samples work as the examples they are meant to be.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTGroupRecipient.h"
#include "core/model/VTLabelValue.h"
#include "core/util/VTContactsUtil.h"
#include "shell/RowsenderAppDelegate.h"
#include "tests/support/TestSupport.h"

namespace {

struct Sample {
    const char* file;
    std::vector<int> recipientsPerBlock;
    int defines;              // of the first block
    int mostNumbersInACell;   // 1 + the most further numbers of one row
    const char* bodyExcerpt;  // from the first block's message; "" for none
};

const Sample kSamples[] = {
    {"sample.xlsx", {4}, 2, 1, "Hi {FirstName}, this is {Company}."},
    {"sample2.xlsx", {3, 3}, 0, 1, "your appointment on {Date} at {Time}"},
    {"sample3.xls", {4}, 1, 3, "Dear parents of {Child} ({Class})"},
    {"sample4.xls", {4}, 1, 1, "Bonjour {Prénom}, votre commande n° {Commande}"},
    {"sample5.xls", {3}, 0, 1, ""},
    {"sample.csv", {3}, 1, 1, "your {Club} membership ends on {Until}"},
};

bool namesAHeadingOrLabel(const std::string& tag, const VTGroupMessage& block) {
    for (const auto& heading : block.columnHeaders)
        if (VTContactsUtil::spaceInsensitiveCompare(tag, heading) == 0) return true;
    for (const auto& define : block.defines)
        if (VTContactsUtil::spaceInsensitiveCompare(tag, define->label) == 0) return true;
    return false;
}

TEST(Samples, EveryShippedSampleIsListedHere) {
    std::vector<std::string> listed;
    for (const Sample& s : kSamples) listed.push_back(s.file);
    EXPECT_EQ(listed, RowsenderAppDelegate::sampleFileNames());
}

TEST(Samples, EachImportsAsTheExampleItIs) {
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.file);
        auto list = std::make_shared<VTGroupMessages>();
        pf::Error error;
        ASSERT_EQ(list->importGroupMessages((tabulink::test::resourcesPath() / s.file).string(), error), 0)
            << error.localizedDescription;
        ASSERT_EQ(list->groupMessages.size(), s.recipientsPerBlock.size());
        EXPECT_EQ(int(list->groupMessages[0]->defines.size()), s.defines);
        EXPECT_NE(list->groupMessages[0]->message.find(s.bodyExcerpt), std::string::npos)
            << list->groupMessages[0]->message;

        int mostNumbers = 0;
        for (std::size_t b = 0; b < list->groupMessages.size(); ++b) {
            const VTGroupMessage& block = *list->groupMessages[b];
            SCOPED_TRACE("block " + std::to_string(b + 1));
            EXPECT_EQ(int(block.contacts.size()), s.recipientsPerBlock[b]);

            // The block's message and every row's own message column.
            std::vector<std::string> bodies = {block.message};
            const auto messageColumn = std::find(block.columnHeaders.begin(), block.columnHeaders.end(), "Message");
            for (const auto& r : block.contacts) {
                EXPECT_FALSE(r->mobile.empty());
                EXPECT_EQ(r->mobile.find('\n'), std::string::npos);
                mostNumbers = std::max(mostNumbers, 1 + int(r->mobiles.size()));
                if (messageColumn != block.columnHeaders.end())
                    bodies.push_back(r->fieldValueAtIndex(messageColumn - block.columnHeaders.begin()));
            }
            bool someText = false;
            for (const auto& body : bodies) {
                someText = someText || !body.empty();
                for (const auto& tag : VTContactsUtil::getAllTagsFrom(body))
                    EXPECT_TRUE(namesAHeadingOrLabel(tag, block)) << "{" << tag << "} in: " << body;
            }
            EXPECT_TRUE(someText) << "a block without any message";
        }
        EXPECT_EQ(mostNumbers, s.mostNumbersInACell);
    }
}

}  // namespace
