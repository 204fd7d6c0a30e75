#include "core/storage/ParamsObject.h"

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "core/util/MyTranslationHelper.h"
#include "platform/foundation/PropertyList.h"
#include "tests/core/storage/StorageTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Params = std::map<std::string, std::string>;

const Params kNewFile = {
    {"SMS_MaxCountPerMessage", "50"}, {"SMS_GROUP_INTERVAL", "15"},          {"SMS_SEND_INTERVAL", "3"},
    {"APP_REPORT_CRASH", "Yes"},      {"SMS_COLUMN_TITLE_MOBILE", "Mobile"}, {"Allow_EmailAddress", "No"},
    {"MAP_URL_LINK", "google"},       {"Send_Method_JB", "auto_save"},       {"Revise_Translation", "No"},
    {"Send_Manually", "No"},
};

class ParamsObjectTest : public tabulink::test::TempHomeTest {
protected:
    fs::path folder() const { return home() / "Documents" / ".param"; }
    fs::path file() const { return folder() / "globalparams.plist"; }

    // The file as text values, read independently of ParamsObject.
    Params fileContents() const {
        Params out;
        auto value = pf::PropertyList::readFile(file());
        EXPECT_TRUE(value && value->isDictionary());
        if (!value) return out;
        for (const auto& [key, v] : value->dictionaryValue()) {
            EXPECT_TRUE(v.isString()) << key;
            out[key] = v.stringValue();
        }
        return out;
    }

    void writeFile(const pf::Dictionary& dictionary) {
        fs::create_directories(folder());
        ASSERT_TRUE(pf::PropertyList::writeFile(file(), pf::Value(dictionary)));
    }

    static pf::Dictionary asDictionary(const Params& params) {
        pf::Dictionary d;
        for (const auto& [k, v] : params) d[k] = v;
        return d;
    }
};

TEST_F(ParamsObjectTest, FirstStartWritesTheTenDefaults) {
    ParamsObject params;
    EXPECT_EQ(params.loadFromFile("globalparams.plist"), 0);
    EXPECT_EQ(fs::path(params.paramFilePath()), file());
    EXPECT_EQ(params.params(), kNewFile);
    EXPECT_EQ(fileContents(), kNewFile);
    EXPECT_EQ(params.getAParam("SMS_MaxCountPerMessage"), "50");
    EXPECT_EQ(params.getAParam("No_Such_Key"), std::nullopt);
}

TEST_F(ParamsObjectTest, MissingKeysOfAnExistingFileAreAddedAndWritten) {
    writeFile({{"SMS_SEND_INTERVAL", "7"}, {"MAP_URL_LINK", "apple"}, {"Custom", "kept"}});
    ParamsObject params;
    params.loadFromFile("globalparams.plist");

    Params expected = kNewFile;
    expected.erase("Revise_Translation");        // not added to an existing file
    expected["SMS_MaxCountPerMessage"] = "100";  // the value for a missing key, not a new file's
    expected["SMS_SEND_INTERVAL"] = "7";
    expected["MAP_URL_LINK"] = "apple";
    expected["Custom"] = "kept";
    EXPECT_EQ(params.params(), expected);
    EXPECT_EQ(fileContents(), expected);
    EXPECT_EQ(params.getAParam("Revise_Translation"), std::nullopt);
}

TEST_F(ParamsObjectTest, CompleteFileIsReadAsItIs) {
    Params stored = kNewFile;
    stored["SMS_MaxCountPerMessage"] = "25";
    writeFile(asDictionary(stored));
    const auto before = tabulink::test::readFileBytes(file());

    ParamsObject params;
    params.loadFromFile("globalparams.plist");
    EXPECT_EQ(params.params(), stored);
    EXPECT_EQ(tabulink::test::readFileBytes(file()), before);  // nothing to add, nothing written
}

TEST_F(ParamsObjectTest, ValuesOfTheWrongKindAreReadAsTextOrReplaced) {
    writeFile({
        {"SMS_SEND_INTERVAL", pf::Value(5)},                     // a number: its text
        {"SMS_GROUP_INTERVAL", pf::Value(2.5)},                  // a real: its text
        {"Allow_EmailAddress", pf::Value(true)},                 // a boolean: read as true
        {"MAP_URL_LINK", pf::Value(pf::Array{pf::Value("x")})},  // a list: no value, so the default
        {"SMS_COLUMN_TITLE_MOBILE", pf::Value(pf::Dictionary{{"a", "b"}})},
        {"Send_Method_JB", pf::Value(pf::Date{0})},
        {"Unknown_List", pf::Value(pf::Array{})},  // not a setting: dropped
    });
    ParamsObject params;
    params.loadFromFile("globalparams.plist");
    EXPECT_EQ(params.getAParam("SMS_SEND_INTERVAL"), "5");
    EXPECT_EQ(params.getAParam("SMS_GROUP_INTERVAL"), "2.5");
    EXPECT_EQ(params.getAParam("Allow_EmailAddress"), "1");
    EXPECT_EQ(params.getAParam("MAP_URL_LINK"), "google");
    EXPECT_EQ(params.getAParam("SMS_COLUMN_TITLE_MOBILE"), "Mobile");
    EXPECT_EQ(params.getAParam("Send_Method_JB"), "auto_save");
    EXPECT_EQ(params.getAParam("Unknown_List"), std::nullopt);
    // The file now holds text values only.
    Params written = fileContents();
    EXPECT_EQ(written.at("MAP_URL_LINK"), "google");
    EXPECT_EQ(written.at("SMS_SEND_INTERVAL"), "5");
}

TEST_F(ParamsObjectTest, UnreadableFileIsReplacedByTheDefaults) {
    const struct {
        const char* name;
        std::string contents;
    } cases[] = {
        {"not XML", "SMS_SEND_INTERVAL=9"},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>SMS_SEND_INTERVAL</key>"},
        {"a list at the root", "<plist version=\"1.0\"><array><string>3</string></array></plist>"},
        {"a string at the root", "<plist version=\"1.0\"><string>3</string></plist>"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(folder());
        tabulink::test::writeFileBytes(file(), c.contents);
        ParamsObject params;
        params.loadFromFile("globalparams.plist");
        EXPECT_EQ(params.params(), kNewFile);
        EXPECT_EQ(fileContents(), kNewFile);
    }
}

TEST_F(ParamsObjectTest, SetWritesAtOnceAndSurvivesAReload) {
    ParamsObject params;
    params.loadFromFile("globalparams.plist");
    EXPECT_EQ(params.setAParam("SMS_SEND_INTERVAL", "12"), 0);
    EXPECT_EQ(params.setAParam("Revise_Translation", "Yes"), 0);
    EXPECT_EQ(params.setAParam("New_Key", "it's \"new\" <&>"), 0);
    EXPECT_EQ(fileContents().at("SMS_SEND_INTERVAL"), "12");

    ParamsObject fresh;
    fresh.loadFromFile("globalparams.plist");
    EXPECT_EQ(fresh.getAParam("SMS_SEND_INTERVAL"), "12");
    EXPECT_EQ(fresh.getAParam("Revise_Translation"), "Yes");
    EXPECT_EQ(fresh.getAParam("New_Key"), "it's \"new\" <&>");
    // Written beside and renamed over: no temporary file is left.
    EXPECT_EQ(storagetest::entriesOf(folder()), std::vector<std::string>{"globalparams.plist"});
}

TEST_F(ParamsObjectTest, WriteFailuresLeaveTheValuesInMemory) {
    // A file where the folder should be: neither the folder nor the file can be made.
    tabulink::test::writeFileBytes(home() / "Documents" / ".param", "in the way");
    testing::internal::CaptureStderr();
    ParamsObject params;
    EXPECT_EQ(params.loadFromFile("globalparams.plist"), 0);
    EXPECT_EQ(params.setAParam("SMS_SEND_INTERVAL", "8"), 0);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_NE(log.find("create " + file().string() + " fail"), std::string::npos) << log;
    EXPECT_EQ(params.getAParam("SMS_MaxCountPerMessage"), "50");
    EXPECT_EQ(params.getAParam("SMS_SEND_INTERVAL"), "8");
}

TEST_F(ParamsObjectTest, DisplayTextsOfTheTwoChoiceSettings) {
    ParamsObject params;
    params.loadFromFile("globalparams.plist");
    const std::string autoText = MyTranslationHelper::shared().localizedStringForKey("Auto(SMS,iMessage)");
    const std::string manualText = MyTranslationHelper::shared().localizedStringForKey("Manual(SMS,iMessage)");

    const struct {
        const char* key;
        const char* value;
        std::string expected;
    } cases[] = {
        {"MAP_URL_LINK", "GOOGLE", "Google"},  // value compared without regard to case
        {"map_url_link", "apple", "Apple"},    // so is the key
        {"MAP_URL_LINK", "bing", ""},
        {"Send_Method_JB", "auto_save", autoText},
        {"SEND_METHOD_JB", "Manual_Save", manualText},
        {"SMS_SEND_INTERVAL", "3", ""},  // not a setting with fixed values
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_EQ(params.getAParamValueForDisplay(c.key, c.value), c.expected);
        params.setAParam(c.key, c.value);
        EXPECT_EQ(params.getAParamValueForDisplay(c.key), c.expected);
    }
    EXPECT_EQ(params.getAParamValueForDisplay("No_Such_Key"), "");

    ASSERT_EQ(params.paramMapURLLinks().size(), 2u);
    EXPECT_EQ(params.paramMapURLLinks()[0]->value, "apple");
    EXPECT_EQ(params.paramMapURLLinks()[1]->valueForDisplay, "Google");
    ASSERT_EQ(params.paramSendMethodsJB().size(), 2u);
    EXPECT_EQ(params.paramSendMethodsJB()[0]->value, "auto_save");
    EXPECT_EQ(params.paramSendMethodsJB()[1]->value, "manual_save");
}

}  // namespace
