/*
 * Tests ParamsObject, the store of global settings kept as a property list at
 * Documents/.param/globalparams.plist under the fixture's home. Each test first sets up the disk.
 * The file may be absent, partial, of the wrong kinds, unreadable, or not a regular file. The test
 * then builds a ParamsObject, calls loadFromFile, and compares what the object holds with the file
 * read back through PropertyList on its own. The tests cover defaults on a first start, keys added
 * to an existing file, values of the wrong kind, replacement of unreadable files, writes done by
 * rename, write failures, and display texts.
 */
#include "core/storage/ParamsObject.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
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

// The full set that a first start writes, ten keys in all. Other tests take a copy and edit it
// into their expected result, so a change here moves those expectations too.
const Params kNewFile = {
    {"SMS_MaxCountPerMessage", "50"}, {"SMS_GROUP_INTERVAL", "15"},          {"SMS_SEND_INTERVAL", "3"},
    {"APP_REPORT_CRASH", "Yes"},      {"SMS_COLUMN_TITLE_MOBILE", "Mobile"}, {"Allow_EmailAddress", "No"},
    {"MAP_URL_LINK", "google"},       {"Send_Method_JB", "auto_save"},       {"Revise_Translation", "No"},
    {"Send_Manually", "No"},
};

// Every path is built from home() of the base fixture, so the tests look only where ParamsObject
// is expected to keep the file named globalparams.plist.
class ParamsObjectTest : public tabulink::test::TempHomeTest {
protected:
    fs::path folder() const { return home() / "Documents" / ".param"; }
    fs::path file() const { return folder() / "globalparams.plist"; }

    // The file as text values, read independently of ParamsObject.
    Params fileContents() const {
        Params out;
        // A missing file or a root that is not a dictionary fails the test; a missing file then
        // gives an empty map, so the caller's comparison also shows the difference.
        auto value = pf::PropertyList::readFile(file());
        EXPECT_TRUE(value && value->isDictionary());
        if (!value) return out;
        for (const auto& [key, v] : value->dictionaryValue()) {
            // Each non-string value fails the test with its key named, because the store must
            // write text values only.
            EXPECT_TRUE(v.isString()) << key;
            out[key] = v.stringValue();
        }
        return out;
    }

    // The folder is created first, since a fresh home has none. An ASSERT failure here returns
    // from this helper only, not from the calling test.
    void writeFile(const pf::Dictionary& dictionary) {
        fs::create_directories(folder());
        ASSERT_TRUE(pf::PropertyList::writeFile(file(), pf::Value(dictionary)));
    }

    // Turns a string map into a dictionary of string values, so a test can write a file shaped
    // like kNewFile.
    static pf::Dictionary asDictionary(const Params& params) {
        pf::Dictionary d;
        for (const auto& [k, v] : params) d[k] = v;
        return d;
    }
};

// With no file present, loadFromFile returns 0, resolves the bare name to the .param folder, and
// holds and writes exactly kNewFile. An unknown key gives nullopt, not an empty string.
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
    // Of the ten defaults only two are present. The eight missing ones, Revise_Translation aside,
    // are added, which makes seven, and the stored values and the extra key Custom stay.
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
    // A byte snapshot is taken before the load, to show that a file with no missing key is not
    // rewritten.
    const auto before = tabulink::test::readFileBytes(file());

    ParamsObject params;
    params.loadFromFile("globalparams.plist");
    EXPECT_EQ(params.params(), stored);
    EXPECT_EQ(tabulink::test::readFileBytes(file()), before);  // nothing to add, nothing written
}

TEST_F(ParamsObjectTest, ValuesOfTheWrongKindAreReadAsTextOrReplaced) {
    // Number and real values become their text and a boolean becomes "1". A list, dictionary or
    // date under a known key falls back to the default. A non-string under an unknown key is
    // dropped.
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
    // Five malformed files of different kinds. Each must still give return code 0 and the
    // defaults, and each must keep the original bytes in globalparams.plist.unreadable.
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
        EXPECT_EQ(params.loadFromFile("globalparams.plist"), 0);
        EXPECT_EQ(params.params(), kNewFile);
        EXPECT_EQ(fileContents(), kNewFile);
        // The user's settings are not lost: the file is kept beside.
        const fs::path aside = folder() / "globalparams.plist.unreadable";
        auto kept = tabulink::test::readFileBytes(aside);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), c.contents);
        // The copy set aside is removed so that each case checks its own copy, not one left by an
        // earlier case.
        fs::remove(aside);
    }
}

// Only a regular file is read or written: a FIFO in its place would make the
// start wait for ever, a link could lead to a file outside the home.
TEST_F(ParamsObjectTest, AnythingButARegularFileInItsPlaceIsMovedAside) {
    // The link's target lives in a separate temporary folder outside the home; the check after the
    // loop proves that it was never written through.
    tabulink::test::TempDir elsewhere;
    const fs::path outside = elsewhere.path() / "outside.plist";
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }},
        {"link to a file outside the home",
         [&] {
             ASSERT_TRUE(pf::PropertyList::writeFile(outside, pf::Value(asDictionary({{"SMS_SEND_INTERVAL", "99"}}))));
             fs::create_symlink(outside, file());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file and the copy set aside by the previous case, so each case starts from an
        // empty folder.
        fs::remove_all(folder());
        fs::create_directories(folder());
        c.make();
        ParamsObject params;
        EXPECT_EQ(params.loadFromFile("globalparams.plist"), 0);
        EXPECT_EQ(params.params(), kNewFile);
        // symlink_status is used instead of status, so a link left in place fails this check
        // instead of being followed to its regular target.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder() / "globalparams.plist.unreadable")));
    }
    // The outside file still holds 99, so the link was moved aside and the defaults were not
    // written through it.
    auto value = pf::PropertyList::readFile(outside);
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["SMS_SEND_INTERVAL"].stringValue(), "99");
}

TEST_F(ParamsObjectTest, WhatAnInterruptedSaveLeftIsRemovedAtTheNextLoad) {
    writeFile(asDictionary(kNewFile));
    // A dot-prefixed partial file, named like a save's temporary; after loading, only the real
    // file may remain in the folder.
    tabulink::test::writeFileBytes(folder() / ".globalparams.plist.k3Jx9Q", "<?xml version=\"1.0\"?><plist><dict>");
    ParamsObject params;
    params.loadFromFile("globalparams.plist");
    EXPECT_EQ(storagetest::entriesOf(folder()), std::vector<std::string>{"globalparams.plist"});
}

TEST_F(ParamsObjectTest, SetWritesAtOnceAndSurvivesAReload) {
    ParamsObject params;
    params.loadFromFile("globalparams.plist");
    // setAParam returns 0 and writes to disk before returning, as the fileContents check below
    // shows.
    EXPECT_EQ(params.setAParam("SMS_SEND_INTERVAL", "12"), 0);
    EXPECT_EQ(params.setAParam("Revise_Translation", "Yes"), 0);
    // The quote, apostrophe, angle brackets and ampersand check that the XML escaping survives a
    // round trip.
    EXPECT_EQ(params.setAParam("New_Key", "it's \"new\" <&>"), 0);
    EXPECT_EQ(fileContents().at("SMS_SEND_INTERVAL"), "12");

    // A second object reads only from disk, so its values prove the writes persisted.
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
    // Captures the log to standard error, where the failed create must be reported together with
    // the full path.
    testing::internal::CaptureStderr();
    ParamsObject params;
    // Each call gets its own error, and each description must name the file's path.
    pf::Error loadError, setError;
    // Each failed write is reported to the caller, who tells the user.
    EXPECT_EQ(params.loadFromFile("globalparams.plist", &loadError), -1);
    EXPECT_EQ(params.setAParam("SMS_SEND_INTERVAL", "8", &setError), -1);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_NE(log.find("create " + file().string() + " fail"), std::string::npos) << log;
    EXPECT_NE(loadError.localizedDescription.find(file().string()), std::string::npos);
    EXPECT_NE(setError.localizedDescription.find(file().string()), std::string::npos);
    // After both writes fail, the defaults and the newly set value still serve from memory.
    EXPECT_EQ(params.getAParam("SMS_MaxCountPerMessage"), "50");
    EXPECT_EQ(params.getAParam("SMS_SEND_INTERVAL"), "8");
}

TEST_F(ParamsObjectTest, DisplayTextsOfTheTwoChoiceSettings) {
    ParamsObject params;
    params.loadFromFile("globalparams.plist");
    // The expected texts come from the translation helper, so the test holds whatever language it
    // returns.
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
        // The value is stored first, so the one-argument form that reads the stored value must
        // give the same text as the two-argument form.
        params.setAParam(c.key, c.value);
        EXPECT_EQ(params.getAParamValueForDisplay(c.key), c.expected);
    }
    // An unknown key gives an empty text, not a failure.
    EXPECT_EQ(params.getAParamValueForDisplay("No_Such_Key"), "");

    // Each two-choice setting lists its options in a fixed order: apple before Google for map
    // links, auto_save before manual_save for sending.
    ASSERT_EQ(params.paramMapURLLinks().size(), 2u);
    EXPECT_EQ(params.paramMapURLLinks()[0]->value, "apple");
    EXPECT_EQ(params.paramMapURLLinks()[1]->valueForDisplay, "Google");
    ASSERT_EQ(params.paramSendMethodsJB().size(), 2u);
    EXPECT_EQ(params.paramSendMethodsJB()[0]->value, "auto_save");
    EXPECT_EQ(params.paramSendMethodsJB()[1]->value, "manual_save");
}

}  // namespace
