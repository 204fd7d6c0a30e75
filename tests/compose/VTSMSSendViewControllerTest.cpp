// The send screens' common base: the stored batch, position, results and
// rows in flight, the delivery report, and what a run that ended before its
// time leaves for the Files tab.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "compose/VTSMSSendBatch.h"
#include "compose/VTSMSSendIndividualViewController.h"
#include "compose/VTSMSSendInFlight.h"
#include "compose/VTSMSSendRecords.h"
#include "compose/VTSMSSendViewController.h"
#include "compose/VTSMSUnfinishedSend.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTSendResult.h"
#include "core/storage/SQDatabase.h"
#include "core/storage/VTPersistentParameters.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressView.h"
#include "tests/compose/SendTestSupport.h"
#include "tests/support/ProgramRun.h"

namespace fs = std::filesystem;
using tabulink::test::RowSpec;
using tabulink::test::ScriptedAccount;
using tabulink::test::SendScreenTest;

namespace {

class SendBaseTest : public SendScreenTest {
protected:
    // A base screen holding the three rows A, B (with a further number) and C.
    std::shared_ptr<VTSMSSendViewController> threeRows() {
        list = makeList({{{"+15551000001"}, {"+15551000002", {"+15551000012"}}, {"+15551000003"}}});
        auto screen = std::make_shared<VTSMSSendViewController>();
        fill(*screen, list);
        screen->setSmsBody("Hi");
        return screen;
    }

    // Takes the stored results of the recipients `ids` out of the store, as
    // a store that lost them leaves it.
    static void loseResults(std::initializer_list<std::int64_t> ids) {
        SQDatabase db(VTSMSSendRecords::parameters().paramsDbPath());
        ASSERT_TRUE(db.open());
        for (std::int64_t id : ids) {
            ASSERT_TRUE(db.executeUpdate("DELETE FROM sub_blob_params WHERE param_key = ? AND param_subkey = ?",
                                         VTSMSSendRecords::kSendResultKey, std::to_string(id)));
            ASSERT_EQ(db.changes(), 1) << "recipient " << id;
        }
        db.close();
    }

    // Stores the send of `screen`'s rows through the account as it stands
    // after its first row (sent, recipient 1), and `list` as the sheet it
    // came from (the program's own workbook).
    void storeStoppedAfterTheFirstRow(VTSMSSendViewController& screen) {
        ASSERT_EQ(list->saveTo((documents() / "list.xls").string()), 0);
        screen.setSmsServiceAccount(std::make_shared<ScriptedAccount>());
        ASSERT_TRUE(screen.saveData());
        VTSendResult sent;
        sent.sendResult = 1;
        sent.serviceName = ScriptedAccount::kServer;
        ASSERT_TRUE(VTSMSSendRecords::saveResult(1, sent));
        ASSERT_TRUE(VTSMSSendRecords::saveProgress(1));
    }

    std::shared_ptr<VTGroupMessages> list;
};

constexpr const char* kLostResult =
    "The record of what became of this message was lost. The message may have been sent.";

TEST_F(SendBaseTest, TheReportIsNamedAfterTheSourceFile) {
    // A sheet whose name has 251 bytes: its report's name would pass the 255
    // bytes a file name may have; the sheet's part of it is shortened, never
    // inside a character ("é" is two bytes), and "_result" stays.
    std::string longStem;
    for (int i = 0; i < 123; ++i) longStem += "\u00e9";
    longStem += "x";
    const std::string longSheet = longStem + ".csv";
    std::string shortened;
    for (int i = 0; i < 122; ++i) shortened += "\u00e9";
    const std::string longReport = shortened + "_result.xls";
    const std::string longReport2 = shortened.substr(0, 240) + "_result (2).xls";
    const struct {
        std::string source;
        std::vector<std::string> present;  // files already in the documents folder
        std::string report;
    } cases[] = {
        {"list.xls", {}, "list_result.xls"},
        {"list.csv", {}, "list_result.xls"},
        {"list.xlsx", {}, "list_result.xls"},
        {"dir/a.b.xls", {}, "a.b_result.xls"},
        {"list.xls", {"list_result.xls"}, "list_result (2).xls"},
        {"list.xls", {"LIST_RESULT.xls", "list_result (2).xls"}, "list_result (3).xls"},
        {longSheet, {}, longReport},
        {longSheet, {longReport}, longReport2},
    };
    ASSERT_EQ(longSheet.size(), 251u);
    ASSERT_EQ(longReport.size(), 255u);
    ASSERT_EQ(longReport2.size(), 255u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " with " + std::to_string(c.present.size()) + " present");
        fs::remove_all(documents());
        fs::create_directories(documents());
        for (const auto& p : c.present) tabulink::test::writeFileBytes(documents() / p, "old");
        auto l = makeList({{{"+15551000001"}}});
        l->groupMessages[0]->contacts[0]->sendResult = 1;
        pf::Error error;
        auto name = VTSMSSendViewController::writeDeliveryReport(*l, (documents() / c.source).string(), error);
        ASSERT_TRUE(name) << error.localizedDescription;
        EXPECT_EQ(*name, c.report);
        EXPECT_GT(fs::file_size(documents() / *name), 0u);
    }
}

TEST_F(SendBaseTest, ToTextAndRows) {
    auto screen = std::make_shared<VTSMSSendViewController>();
    screen->setSmsPhonenumbers({"111", "444", "", " "});
    screen->setSmsccPhonenumbers({{"222", "333"}, {}, {"555"}});
    screen->setSmsBodies(std::vector<std::string>{"one"});
    const struct {
        std::int64_t row;
        const char* to;
        std::vector<std::string> numbers;
        bool hasBody;
    } cases[] = {
        {0, "111,222,333", {"111", "222", "333"}, true},
        {1, "444", {"444"}, false},      // no body for it: never sent
        {2, "555", {"555"}, false},      // an empty main number adds no ","
        {3, " ", {}, false},             // only blanks: no number
        {4, "", {}, false},              // past the rows
        {-1, "", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(screen->getMobileTo(c.row), c.to);
        EXPECT_EQ(screen->numbersOfRow(static_cast<std::int32_t>(c.row)), c.numbers);
        EXPECT_EQ(screen->bodyOfRow(static_cast<std::int32_t>(c.row)).has_value(), c.hasBody);
        EXPECT_EQ(!screen->rowProblem(static_cast<std::int32_t>(c.row)).has_value(), c.hasBody && !c.numbers.empty());
    }
}

TEST_F(SendBaseTest, UnsentMessagesAreThoseOfAStoredPositionOrRowsInFlight) {
    const struct {
        const char* name;
        std::optional<const char*> progress;
        bool inFlight;
        bool expected;
        bool batch = false;  // a batch is stored
    } cases[] = {
        {"nothing stored", std::nullopt, false, false},
        {"position 0", "0", false, false},
        {"position 1", "1", false, true},
        {"position text", "x", false, false},
        // Killed while the very first row was on its way.
        {"first row in flight", "0", true, true},
        // Killed after the send began, before its first message (through an
        // account, or before the first composer): nothing went, all is left.
        {"a batch at position 0", "0", false, true, true},
        {"a batch whose position was lost", std::nullopt, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(VTSMSSendRecords::removeAll());
        ASSERT_TRUE(VTSMSSendBatch::remove());
        if (c.batch) ASSERT_TRUE(threeRows()->saveData());
        if (c.progress) VTSMSSendRecords::parameters().setParamValue(*c.progress, VTSMSSendRecords::kProgressNoKey);
        else ASSERT_TRUE(VTSMSSendRecords::parameters().deleteParamValueForKey(VTSMSSendRecords::kProgressNoKey));
        if (c.inFlight) {
            ASSERT_TRUE(VTSMSSendRecords::saveInFlight(VTSMSSendInFlight(0, 1, "", {"+1"})));
        }
        EXPECT_EQ(VTSMSSendViewController::hasUnsentMessages(), c.expected);
    }
    ASSERT_TRUE(VTSMSSendBatch::remove());
}

TEST_F(SendBaseTest, TheBatchReadsBackAsItWasSaved) {
    auto screen = threeRows();
    screen->setSmsBodies(std::vector<std::string>{"b1", "b2", "b3"});
    screen->setSmsDuplicates({false, false, true});
    auto account = std::make_shared<ScriptedAccount>();
    account->password = "s3cret token";
    screen->setSmsServiceAccount(account);
    auto picture = std::make_shared<VTGroupAttachment>();
    picture->filePath = "/tmp/p.jpg";
    picture->typeIdentifier = "public.jpeg";
    picture->attachmentId = 9;
    screen->setSmsAttachments({picture});
    ASSERT_TRUE(screen->saveData());
    ASSERT_TRUE(VTSMSSendRecords::saveProgress(2));

    auto b = VTSMSSendViewController::loadPhonenumbers();
    EXPECT_EQ(b.phonenumbers, screen->smsPhonenumbers());
    EXPECT_EQ(b.ccPhonenumbers, screen->smsccPhonenumbers());
    EXPECT_EQ(b.bodies, screen->smsBodies());
    EXPECT_EQ(b.duplicates, screen->smsDuplicates());
    EXPECT_EQ(b.smsContactIds, screen->smsContactIds());
    EXPECT_EQ(b.sourceFilePath, screen->sourceFilePath());
    EXPECT_EQ(b.progressNo, 2);
    ASSERT_TRUE(b.smsServiceAccount);
    EXPECT_EQ(b.smsServiceAccount->server, ScriptedAccount::kServer);
    EXPECT_EQ(b.smsServiceAccount->password, "s3cret token");  // from the keychain
    ASSERT_TRUE(b.groupMessages);
    EXPECT_EQ(b.groupMessages->getTotalContacts(), 3);
    ASSERT_EQ(b.attachments.size(), 1u);
    EXPECT_EQ(b.attachments[0]->filePath, "/tmp/p.jpg");
    EXPECT_EQ(b.attachments[0]->attachmentId, 9);
    // The secret never reaches the defaults file.
    pf::UserDefaults::standard().synchronize();
    EXPECT_TRUE(tabulink::test::filesHolding(pf::Sandbox::preferences(), "s3cret token").empty());

    screen->removeData();
    auto gone = VTSMSSendViewController::loadPhonenumbers();
    EXPECT_TRUE(gone.phonenumbers.empty());
    EXPECT_FALSE(gone.bodies);
    EXPECT_FALSE(gone.smsServiceAccount);
    EXPECT_FALSE(gone.groupMessages);
    EXPECT_TRUE(gone.attachments.empty());
    EXPECT_EQ(gone.progressNo, 0);
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
}

// The question about an unfinished send, asked before a new one starts: its
// own answers, and a last line that says what each does to the new send,
// for every kind of unfinished send; the Files tab's has neither.
TEST_F(SendBaseTest, TheQuestionBeforeANewSendSaysWhatEachAnswerDoesToIt) {
    using Kind = VTSMSUnfinishedSend::Kind;
    const fs::path sheet = documents() / "club.csv";
    const std::string resumeLine =
        "Resume it in place of this send, discard it (its delivery report is written) and start this send, or keep "
        "it and do not start this send?";
    const std::string finishLine =
        "Finish writes its delivery report and starts this send; Keep It keeps it and does not start this send.";
    const std::string discardLine =
        "Discard writes its delivery report and starts this send; Keep It keeps it and does not start this send.";
    const struct {
        const char* name;
        std::function<void(VTSMSSendViewController::SavedBatch&)> make;
        Kind kind;
        const std::string& closing;
        std::vector<std::string> answers;  // after Keep It (Later on the Files tab)
    } cases[] = {
        {"resumable", [](auto&) {}, Kind::Resumable, resumeLine, {"Discard", "Resume"}},
        {"sheet changed",
         [&](auto&) { tabulink::test::writeFileBytes(sheet, "Message,Hello again\nTo\nName,Mobile\n"); },
         Kind::Changed, resumeLine, {"Discard", "Resume"}},
        {"nothing left", [](auto& b) { b.progressNo = 3; }, Kind::NothingLeft, finishLine, {"Finish"}},
        {"sheet gone", [&](auto&) { fs::remove(sheet); }, Kind::Blocked, discardLine, {"Discard"}},
        {"damaged", [](auto& b) { b.damage = {"its file"}; }, Kind::Damaged, discardLine, {"Discard"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tabulink::test::writeFileBytes(sheet, "Message,Hi\n");
        ASSERT_TRUE(VTSMSSendRecords::saveSource(sheet.string(), true));
        VTSMSSendViewController::SavedBatch b;
        b.phonenumbers = {"+15551000001", "+15551000002", "+15551000003"};
        b.sourceFilePath = sheet.string();
        b.progressNo = 1;
        c.make(b);

        const VTSMSUnfinishedSend::Question before = VTSMSUnfinishedSend::question(b, true);
        EXPECT_EQ(before.kind, c.kind);
        EXPECT_EQ(before.title, "Unfinished send");
        EXPECT_EQ(before.keepButton, "Keep It");
        EXPECT_EQ(before.otherButtons, c.answers);
        const std::size_t closing = before.message.rfind('\n');
        ASSERT_NE(closing, std::string::npos) << before.message;
        EXPECT_EQ(before.message.substr(closing + 1), c.closing);

        const VTSMSUnfinishedSend::Question filesTab = VTSMSUnfinishedSend::question(b, false);
        EXPECT_EQ(filesTab.kind, c.kind);
        EXPECT_EQ(filesTab.keepButton, "Later");
        EXPECT_EQ(filesTab.otherButtons, c.answers);
        EXPECT_EQ(filesTab.message.find(c.closing), std::string::npos) << filesTab.message;
        EXPECT_EQ(filesTab.message.find("starts this send"), std::string::npos) << filesTab.message;
    }
}

// Before a new send of the same sheet and text, the question says how many
// of its recipients already got that text from the unfinished send (or may
// have): Discard, then the new send, sends it to them again. Of another
// sheet, or with another text, it says nothing of it; nor of rows the new
// send passes over as duplicates.
TEST_F(SendBaseTest, TheQuestionBeforeANewSendOfTheSameSheetAndTextCountsWhoAlreadyGotIt) {
    // Stopped on its second row: A sent, B's first number on its way when it
    // was killed (its further number certainly not), C not yet; text "Hi".
    auto earlier = threeRows();
    storeStoppedAfterTheFirstRow(*earlier);
    VTSMSSendInFlight onItsWay(1, 1, ScriptedAccount::kServer, {"+15551000002", "+15551000012"});
    onItsWay.setNumber(1, VTSMSSendInFlight::NotSent, {});
    ASSERT_TRUE(VTSMSSendRecords::saveInFlight(onItsWay));
    const VTSMSSendViewController::SavedBatch b = VTSMSSendViewController::loadPhonenumbers();
    ASSERT_TRUE(b.resumable());

    const std::string sheet = (documents() / "list.xls").string();
    const std::string other = (documents() / "other.xls").string();
    const std::string closing =
        "Resume it in place of this send, discard it (its delivery report is written) and start this send, or keep "
        "it and do not start this send?";
    struct Row {
        std::string number;
        std::vector<std::string> others = {};
        std::string body = "Hi";
        bool duplicate = false;
    };
    const Row a{"+15551000001"}, bNumber{"+15551000002", {"+15551000012"}}, c{"+15551000003"};
    const struct {
        const char* name;
        std::string source;
        bool sourceIsFile;
        std::vector<Row> rows;
        const char* says;  // the line before the closing one; "" for none
    } cases[] = {
        {"the same sheet and text", sheet, true, {a, bNumber, c},
         "2 recipients of this send already got this text, or may have, from the unfinished send: starting this "
         "send sends it to them again."},
        {"the same sheet and text, A alone", sheet, true, {a},
         "1 recipient of this send already got this text, or may have, from the unfinished send: starting this send "
         "sends it to them again."},
        // Written otherwise in the sheet: "+1 555 100-0001" is A's number.
        {"the same sheet and text, A's number written otherwise", sheet, true, {Row{"+1 555 100-0001"}},
         "1 recipient of this send already got this text, or may have, from the unfinished send: starting this send "
         "sends it to them again."},
        {"the same sheet and text, B's further number alone", sheet, true, {Row{"+15551000012"}}, ""},
        {"the same sheet and text, C alone", sheet, true, {c}, ""},
        {"the same sheet and text, A again as a duplicate", sheet, true,
         {c, Row{"+15551000001", {}, "Hi", true}}, ""},
        {"the same sheet, another text", sheet, true, {Row{"+15551000001", {}, "Hi again"}, c}, ""},
        {"another sheet, the same text", other, true, {a, bNumber, c}, ""},
        {"to contacts, the same text", sheet, false, {a, bNumber, c}, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        VTSMSUnfinishedSend::NewSend next;
        next.sourceFilePath = k.source;
        next.sourceIsFile = k.sourceIsFile;
        std::vector<std::string> bodies;
        for (const Row& r : k.rows) {
            next.rows.phonenumbers.push_back(r.number);
            next.rows.ccPhonenumbers.push_back(r.others);
            next.duplicates.push_back(r.duplicate);
            bodies.push_back(r.body);
        }
        next.rows.messageBodies = bodies;
        const VTSMSUnfinishedSend::Question q = VTSMSUnfinishedSend::question(b, true, &next);
        EXPECT_EQ(q.kind, VTSMSUnfinishedSend::Kind::Resumable);
        const std::vector<std::string> lines = pf::split(q.message, "\n");
        ASSERT_GE(lines.size(), 2u) << q.message;
        EXPECT_EQ(lines.back(), closing);
        const std::string before = lines[lines.size() - 2];
        if (*k.says) EXPECT_EQ(before, k.says) << q.message;
        else EXPECT_EQ(q.message.find("already got this text"), std::string::npos) << q.message;
        // The Files tab asks of no new send.
        EXPECT_EQ(VTSMSUnfinishedSend::question(b, false).message.find("already got"), std::string::npos);
    }

    // Both to contacts: the same address book, the same text.
    ASSERT_TRUE(VTSMSSendRecords::saveSource((documents() / "20250102.xls").string(), false));
    VTSMSUnfinishedSend::NewSend toContacts;
    toContacts.sourceFilePath = (documents() / "20250103.xls").string();
    toContacts.sourceIsFile = false;
    toContacts.rows.phonenumbers = {"+15551000001", "+15551000003"};
    toContacts.rows.ccPhonenumbers = {{}, {}};
    toContacts.rows.messageBody = "Hi";
    EXPECT_EQ(VTSMSUnfinishedSend::recipientsAlreadyReached(b, toContacts), 1);
    toContacts.sourceIsFile = true;
    toContacts.sourceFilePath = sheet;
    EXPECT_EQ(VTSMSUnfinishedSend::recipientsAlreadyReached(b, toContacts), 0);
}

// A picture is named as the user knows it, by its place among its message's
// pictures (and its message's among the sheet's, when there are several),
// never by the name of the program's own copy.
TEST_F(SendBaseTest, APictureOfTheSendIsNamedByItsPlaceInItsMessage) {
    auto picture = [](const std::string& name) {
        auto a = std::make_shared<VTGroupAttachment>();
        a->type = VTGroupAttachment::kTypePicture;
        a->filePath = (pf::Sandbox::library() / name).string();
        return a;
    };
    auto location = std::make_shared<VTGroupAttachment>();
    location->type = VTGroupAttachment::kTypeMapLocation;  // no file, not counted among the pictures
    const struct {
        const char* name;
        int blocks;
        bool toContacts;  // the pictures are the send's own, not its blocks'
        std::function<void(const fs::path&)> change;
        const char* says;
    } cases[] = {
        {"one message, its second picture changed", 1, false,
         [](const fs::path& f) { tabulink::test::writeFileBytes(f, "other bytes"); },
         "Picture 2 of the message changed since this send began."},
        {"the second of two messages, its second picture changed", 2, false,
         [](const fs::path& f) { tabulink::test::writeFileBytes(f, "other bytes"); },
         "Picture 2 of message 2 changed since this send began."},
        {"the second of two messages, its second picture a link now", 2, false,
         [](const fs::path& f) {
             tabulink::test::writeFileBytes(f.string() + ".elsewhere", "other bytes");
             fs::remove(f);
             fs::create_symlink(f.filename().string() + ".elsewhere", f);
         },
         "Picture 2 of message 2 was replaced by a link since this send began."},
        {"the second of two messages, its second picture gone", 2, false, [](const fs::path& f) { fs::remove(f); },
         "picture 2 of message 2 is missing"},
        {"a send to contacts, its second picture gone", 1, true, [](const fs::path& f) { fs::remove(f); },
         "picture 2 of the message is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<RowSpec>> blocks(static_cast<std::size_t>(c.blocks), {RowSpec("+15551000001")});
        list = makeList(blocks);
        const std::vector<std::shared_ptr<VTGroupAttachment>> pictures = {
            picture("vt_excel_attachment_3.jpg"), location, picture("vt_excel_attachment_7.jpg")};
        for (const auto& p : pictures)
            if (!p->filePath.empty()) tabulink::test::writeFileBytes(p->filePath, "jpeg " + p->filePath);
        auto screen = std::make_shared<VTSMSSendViewController>();
        fill(*screen, list);
        screen->setSmsBody("Hi");
        if (c.toContacts) screen->setSmsAttachments(pictures);
        else list->groupMessages.back()->attachments = pictures;
        ASSERT_TRUE(screen->saveData());
        c.change(pictures[2]->filePath);
        const VTSMSUnfinishedSend::FileFindings found =
            VTSMSUnfinishedSend::checkFiles(VTSMSSendViewController::loadPhonenumbers());
        const std::string all = pf::join(found.blocking, "; ") + " | " + pf::join(found.changes, " ");
        EXPECT_NE(all.find(c.says), std::string::npos) << all;
        EXPECT_EQ(all.find("vt_excel_attachment"), std::string::npos) << all;
        screen->removeData();
        for (const auto& p : pictures)
            if (!p->filePath.empty()) {
                fs::remove(p->filePath);
                fs::remove(p->filePath + ".elsewhere");
            }
    }
}

// A sheet or picture of a send is judged by its bytes: the same bytes are no
// change whatever its size and time say (a touch, a copy written again);
// other bytes are, even with the size and time put back. A stamp an earlier
// version stored (size and time alone) is still judged by them. One that
// cannot be read is said so, with the system's reason.
TEST_F(SendBaseTest, AFileOfTheSendIsJudgedByItsBytesNotItsSizeAndTime) {
    using FileChange = VTSMSSendRecords::FileChange;
    const std::string bytes = "Message,Hi\nTo\nName,Mobile\nAnn,+15551000001\nBen,+15551000002\n";
    const fs::file_time_type began = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // Other bytes in the place of the file, as an editor saves them: a new
    // file renamed over it.
    auto rewrite = [](const fs::path& file, const std::string& text) {
        const fs::path copy = file.parent_path() / ("." + file.filename().string() + ".new");
        tabulink::test::writeFileBytes(copy, text);
        fs::rename(copy, file);
    };
    std::string sameLength = bytes;
    sameLength.replace(sameLength.find("1000002"), 7, "1000009");
    const struct {
        const char* name;
        bool earlierStamp;  // stored by an earlier version: size and time alone
        std::function<void(const fs::path&)> change;
        FileChange expected;
        const char* why;  // the reason given when it cannot be read
    } cases[] = {
        {"untouched", false, [](const fs::path&) {}, FileChange::Unchanged, ""},
        {"touched", false, [](const fs::path& f) { fs::last_write_time(f, fs::file_time_type::clock::now()); },
         FileChange::Unchanged, ""},
        {"the same bytes written again", false, [&](const fs::path& f) { rewrite(f, bytes); }, FileChange::Unchanged,
         ""},
        {"a number changed, its size and time put back", false,
         [&](const fs::path& f) {
             rewrite(f, sameLength);
             fs::last_write_time(f, began);
         },
         FileChange::Changed, ""},
        {"a row added", false, [&](const fs::path& f) { rewrite(f, bytes + "Cy,+15551000003\n"); },
         FileChange::Changed, ""},
        {"an earlier stamp, untouched", true, [](const fs::path&) {}, FileChange::Unchanged, ""},
        {"an earlier stamp, touched", true,
         [](const fs::path& f) { fs::last_write_time(f, fs::file_time_type::clock::now()); }, FileChange::Changed,
         ""},
        {"unreadable", false, [](const fs::path& f) { fs::permissions(f, fs::perms::none); },
         FileChange::Unreadable, "Permission denied"},
        {"a link to itself in its place", false,
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_symlink(f.filename(), f);
         },
         FileChange::Unreadable, "Too many levels of symbolic links"},
        {"a link that leads nowhere in its place", false,
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_symlink("gone.csv", f);
         },
         FileChange::Missing, ""},
    };
    const fs::path sheet = documents() / "club.csv";
    const fs::path picture = pf::Sandbox::library() / "vt_attachment_1.jpg";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::path& file : {sheet, picture}) {
            SCOPED_TRACE(file.filename().string());
            fs::remove(file);
            tabulink::test::writeFileBytes(file, bytes);
            fs::last_write_time(file, began);
            ASSERT_TRUE(VTSMSSendRecords::saveSource(sheet.string(), true));
            ASSERT_TRUE(VTSMSSendRecords::savePictureStamps({picture.string()}));
            if (c.earlierStamp) {
                struct stat st;
                ASSERT_EQ(::stat(file.c_str(), &st), 0);
                const std::string stamp = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                          std::to_string(st.st_mtim.tv_nsec);
                VTPersistentParameters& store = VTSMSSendRecords::parameters();
                ASSERT_TRUE(file == sheet ? store.setParamValue(stamp, VTSMSSendRecords::kSourceStampKey)
                                          : store.setParamValue("{\"" + picture.string() + "\": \"" + stamp + "\"}",
                                                                VTSMSSendRecords::kPictureStampsKey));
            }
            c.change(file);
            std::string why;
            tabulink::test::PermissionsObeyed obeyed;
            ASSERT_TRUE(obeyed.ok());
            if (file == sheet) {
                EXPECT_EQ(VTSMSSendRecords::sourceChange(sheet.string(), &why), c.expected);
                // A report made from the sheet read again needs its bytes as
                // they were.
                EXPECT_EQ(VTSMSSendRecords::sourceUnchanged(sheet.string()), c.expected == FileChange::Unchanged);
            } else {
                EXPECT_EQ(VTSMSSendRecords::pictureChange(picture.string(), &why), c.expected);
            }
            EXPECT_EQ(why, c.why);
        }
    }
}

// A sheet read back from a report brings each row's outcome of the earlier
// send: the stored batch keeps them (a recipient's own archive holds none)
// and gives them back, under what this send stored itself.
TEST_F(SendBaseTest, TheOutcomesTheRecipientsHeldReadBackWithTheBatch) {
    auto screen = threeRows();
    const pf::Date sentAt{1767258000};
    auto earlier = list->getContactWithId(1);
    earlier->sendResult = VTSendResult::kSent;
    earlier->errorCode = "0";
    earlier->errorMessage = "Delivered";
    earlier->serviceName = "Twilio";
    earlier->sendTimeStamp = sentAt;
    list->getContactWithId(2)->sendResult = VTSendResult::kFailed;  // as the importer reads "Failed"
    ASSERT_TRUE(screen->saveData());
    ASSERT_TRUE(VTSMSSendRecords::saveProgress(3));
    // This send's own result of the second row.
    VTSendResult own;
    own.sendResult = VTSendResult::kSent;
    own.serviceName = ScriptedAccount::kServer;
    ASSERT_TRUE(VTSMSSendRecords::saveResult(2, own));

    const struct {
        std::int64_t id;
        std::int32_t result;
        const char* code;
        const char* message;
        const char* service;
        std::optional<pf::Date> stamp;
    } expected[] = {
        {1, VTSendResult::kSent, "0", "Delivered", "Twilio", sentAt},
        {2, VTSendResult::kSent, "", "", ScriptedAccount::kServer, std::nullopt},
        {3, VTSendResult::kUnsent, "", "", "", std::nullopt},
    };
    const auto checkOutcomes = [&](const std::shared_ptr<VTGroupMessages>& loaded) {
        ASSERT_TRUE(loaded);
        for (const auto& e : expected) {
            SCOPED_TRACE("recipient " + std::to_string(e.id));
            auto r = loaded->getContactWithId(e.id);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->sendResult, e.result);
            EXPECT_EQ(r->errorCode, e.code);
            EXPECT_EQ(r->errorMessage, e.message);
            EXPECT_EQ(r->serviceName, e.service);
            ASSERT_EQ(r->sendTimeStamp.has_value(), e.stamp.has_value());
            if (e.stamp) EXPECT_EQ(r->sendTimeStamp->secondsSince1970, e.stamp->secondsSince1970);
        }
    };
    {
        SCOPED_TRACE("read back");
        auto b = VTSMSSendViewController::loadPhonenumbers();
        EXPECT_TRUE(b.resumable());
        checkOutcomes(b.groupMessages);
    }
    {
        SCOPED_TRACE("read back a second time");
        checkOutcomes(VTSMSSendViewController::loadPhonenumbers().groupMessages);
    }

    // A batch stored before the outcomes were kept reads back whole, without them.
    {
        SQDatabase db(VTSMSSendBatch::path().string());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("DROP TABLE vt_groupMessagesResults"));
        ASSERT_TRUE(db.executeUpdate("DELETE FROM vt_batch WHERE key = ?", "vt_groupMessagesResults.count"));
        db.close();
    }
    {
        auto b = VTSMSSendViewController::loadPhonenumbers();
        EXPECT_TRUE(b.resumable()) << b.damage.size();
        ASSERT_TRUE(b.groupMessages);
        EXPECT_EQ(b.groupMessages->getContactWithId(1)->sendResult, VTSendResult::kUnsent);
        EXPECT_EQ(b.groupMessages->getContactWithId(2)->sendResult, VTSendResult::kSent);  // this send's own
    }

    // Kept outcomes that cannot be read are damage, never "no outcome".
    ASSERT_TRUE(screen->saveData());
    {
        SQDatabase db(VTSMSSendBatch::path().string());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("UPDATE vt_groupMessagesResults SET result = ?", pf::Data{{'x'}}));
        ASSERT_EQ(db.changes(), 2);
        db.close();
    }
    auto damaged = VTSMSSendViewController::loadPhonenumbers();
    EXPECT_FALSE(damaged.resumable());
    EXPECT_EQ(damaged.damage, std::vector<std::string>{"its message list"});
}

TEST_F(SendBaseTest, RowsInFlightAreRecordedAsMayHaveBeenSentAndPassedOver) {
    const struct {
        const char* name;
        VTSMSSendInFlight record;
        std::int32_t storedProgress;
        std::vector<bool> duplicates;
        std::vector<std::int32_t> codes;  // per recipient after the load
        std::int32_t progress;
    } cases[] = {
        {"one row", VTSMSSendInFlight(1, 1, "Twilio", {"+15551000002", "+15551000012"}), 1, {}, {0, 2, 0}, 2},
        // A window of the group screen: every row of it, duplicates aside.
        {"a window", VTSMSSendInFlight(0, 3, "", {"+15551000001", "+15551000003"}), 0, {false, true, false},
         {2, 0, 2}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = threeRows();
        screen->setSmsDuplicates(c.duplicates);
        ASSERT_TRUE(screen->saveData());
        ASSERT_TRUE(VTSMSSendRecords::saveProgress(c.storedProgress));
        ASSERT_TRUE(VTSMSSendRecords::saveInFlight(c.record));
        EXPECT_TRUE(VTSMSSendViewController::hasUnsentMessages());

        for (int load = 1; load <= 2; ++load) {
            SCOPED_TRACE("load " + std::to_string(load));
            auto b = VTSMSSendViewController::loadPhonenumbers();
            EXPECT_EQ(b.progressNo, c.progress);
            ASSERT_TRUE(b.groupMessages);
            for (std::size_t i = 0; i < c.codes.size(); ++i) {
                auto r = b.groupMessages->getContactWithId(static_cast<std::int64_t>(i + 1));
                ASSERT_TRUE(r);
                EXPECT_EQ(r->sendResult, c.codes[i]) << "recipient " << i + 1;
                if (c.codes[i] == 2) {
                    EXPECT_NE(r->errorMessage.find("may have been sent"), std::string::npos);
                    EXPECT_EQ(r->serviceName, c.record.serviceName);
                }
            }
            EXPECT_FALSE(VTSMSSendRecords::inFlight());
            EXPECT_EQ(VTSMSSendRecords::progress(), c.progress);
        }
        screen->removeData();
    }
}

TEST_F(SendBaseTest, TheBatchIsStoredOnceInAFileOfItsOwnAndProgressNeverRewritesIt) {
    auto screen = threeRows();
    auto account = std::make_shared<ScriptedAccount>();
    account->password = "s3cret token";
    screen->setSmsServiceAccount(account);
    ASSERT_TRUE(screen->saveData());
    const fs::path file = VTSMSSendBatch::path();
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(tabulink::test::filesHolding(pf::Sandbox::library(), "s3cret token").empty());
    // Nothing of it in the user defaults.
    pf::UserDefaults::standard().synchronize();
    for (const char* key : {VTSMSSendViewController::kPhonenumbersKey, VTSMSSendViewController::kGroupMessagesKey,
                            VTSMSSendViewController::kServiceAccountKey})
        EXPECT_TRUE(pf::UserDefaults::standard().objectForKey(key).isNull()) << key;

    struct stat before;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const auto bytes = tabulink::test::readFileBytes(file);
    // A run's progress, number by number.
    for (std::int32_t row = 0; row < 3; ++row) {
        ASSERT_TRUE(VTSMSSendRecords::saveProgress(row));
        VTSMSSendInFlight record(row, 1, "Scripted", {"+1", "+2"});
        record.setAll(VTSMSSendInFlight::NotSent);
        for (std::size_t n = 0; n < 2; ++n) {
            record.setNumber(n, VTSMSSendInFlight::InFlight, {});
            ASSERT_TRUE(VTSMSSendRecords::saveInFlight(record));
            record.setNumber(n, VTSMSSendInFlight::Accepted, {});
            ASSERT_TRUE(VTSMSSendRecords::saveInFlight(record));
        }
        VTSendResult sent;
        sent.sendResult = 1;
        ASSERT_TRUE(VTSMSSendRecords::saveResult(row + 1, sent));
    }
    struct stat after;
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(tabulink::test::readFileBytes(file), bytes);
    screen->removeData();
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(SendBaseTest, ABatchAnEarlierVersionKeptInTheDefaultsMovesToItsOwnFile) {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    defaults.setObject(pf::Value(pf::Array{pf::Value("+15551000001"), pf::Value("+15551000002")}),
                       VTSMSSendViewController::kPhonenumbersKey);
    defaults.setObject(pf::Value(pf::Array{pf::Value(1LL), pf::Value(2LL)}), VTSMSSendViewController::kContactIdsKey);
    defaults.setString("Hi", VTSMSSendViewController::kBodyKey);
    defaults.setString("/tmp/list.xls", VTSMSSendViewController::kSourceFilePathKey);
    ASSERT_TRUE(defaults.synchronize());
    ASSERT_TRUE(VTSMSSendRecords::saveProgress(1));
    EXPECT_TRUE(VTSMSSendViewController::hasUnsentMessages());

    auto b = VTSMSSendViewController::loadPhonenumbers();
    EXPECT_TRUE(b.resumable());
    EXPECT_EQ(b.phonenumbers, (std::vector<std::string>{"+15551000001", "+15551000002"}));
    EXPECT_EQ(b.smsContactIds, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(b.body, "Hi");
    EXPECT_EQ(b.progressNo, 1);
    EXPECT_TRUE(fs::is_regular_file(VTSMSSendBatch::path()));
    EXPECT_TRUE(defaults.objectForKey(VTSMSSendViewController::kPhonenumbersKey).isNull());
    // Read again, from the file.
    EXPECT_EQ(VTSMSSendViewController::loadPhonenumbers().phonenumbers, b.phonenumbers);
}

// A send through the account stopped at row B (A sent, stored), its state
// then damaged one way or another.
class DamagedSendTest : public SendBaseTest {
protected:
    void SetUp() override {
        SendBaseTest::SetUp();
        screen = threeRows();
        ASSERT_NO_FATAL_FAILURE(storeStoppedAfterTheFirstRow(*screen));
        VTSMSSendInFlight record(1, 1, ScriptedAccount::kServer, {"+15551000002", "+15551000012"});
        record.contactIds = {2};
        record.setAll(VTSMSSendInFlight::NotSent);
        record.setNumber(0, VTSMSSendInFlight::InFlight, {});
        ASSERT_TRUE(VTSMSSendRecords::saveInFlight(record));
    }

    static void damageRecordInFlight() {
        ASSERT_TRUE(VTSMSSendRecords::parameters().setParamData(pf::Data{{'<', 'x', 0, 1}},
                                                               VTSMSSendRecords::kInFlightKey, "0"));
    }
    static void damageBatch() { tabulink::test::writeFileBytes(VTSMSSendBatch::path(), std::string(4096, 'x')); }

    // The report Discard writes: per row its SendResult and ResultMessage.
    std::vector<std::pair<std::string, std::string>> discard() {
        std::string name;
        pf::Error error;
        EXPECT_TRUE(VTSMSSendViewController::discardUnsentMessages(&name, &error)) << error.localizedDescription;
        EXPECT_EQ(name, "list_result.xls") << error.localizedDescription;
        EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
        std::vector<std::pair<std::string, std::string>> rows;
        auto report = readWithXlrd(documents() / name);
        EXPECT_EQ(report.exitCode, 0);
        if (report.cells.size() < 3) return rows;
        const auto& headings = report.cells[2];
        const auto column = [&](const char* heading) {
            return static_cast<std::size_t>(std::find(headings.begin(), headings.end(), heading) - headings.begin());
        };
        const std::size_t result = column("SendResult"), message = column("ResultMessage");
        for (std::size_t r = 3; r < report.cells.size(); ++r) {
            const auto& cells = report.cells[r];
            rows.emplace_back(result < cells.size() ? cells[result] : "", message < cells.size() ? cells[message] : "");
        }
        return rows;
    }

    std::shared_ptr<VTSMSSendViewController> screen;
};

TEST_F(DamagedSendTest, AWholeRecordKeepsTheRowForTheNumbersThatCertainlyDidNotGo) {
    ASSERT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    auto b = VTSMSSendViewController::loadPhonenumbers();
    EXPECT_TRUE(b.resumable());
    EXPECT_TRUE(b.notices.empty());
    EXPECT_EQ(b.progressNo, 1);  // the row's further number is still to go
    auto record = VTSMSSendRecords::inFlight();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->states, (std::vector<std::int32_t>{VTSMSSendInFlight::MaybeSent, VTSMSSendInFlight::NotSent}));
    EXPECT_EQ(record->retryableIndices(), (std::vector<std::size_t>{1}));
    // Given up instead: the row's outcome is final, and only the number in
    // flight may have been sent.
    const auto rows = discard();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].first, "OK");
    EXPECT_EQ(rows[1].first, "Failed");
    EXPECT_EQ(rows[1].second,
              "+15551000002: The message may have been sent. +15551000012: The message was not sent.");
    EXPECT_EQ(rows[2].first, "Unsent");
}

TEST_F(DamagedSendTest, ADamagedRecordInFlightIsNeverReadAsNothingInFlight) {
    damageRecordInFlight();
    EXPECT_FALSE(VTSMSSendRecords::inFlight());
    ASSERT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    auto b = VTSMSSendViewController::loadPhonenumbers();
    // The batch is whole: the rest can be resumed, past the row whose
    // message may have gone.
    EXPECT_TRUE(b.resumable());
    EXPECT_EQ(b.progressNo, 2);
    ASSERT_EQ(b.notices.size(), 1u);
    EXPECT_NE(b.notices[0].find("(row 2) was damaged"), std::string::npos) << b.notices[0];
    ASSERT_TRUE(b.groupMessages);
    auto r = b.groupMessages->getContactWithId(2);
    EXPECT_EQ(r->sendResult, 2);
    EXPECT_EQ(r->errorMessage, "The record of this message was damaged. The message may have been sent.");
    EXPECT_EQ(b.groupMessages->getContactWithId(1)->sendResult, 1);  // kept
    // A second look finds the same.
    auto again = VTSMSSendViewController::loadPhonenumbers();
    EXPECT_EQ(again.progressNo, 2);
    EXPECT_EQ(again.groupMessages->getContactWithId(2)->sendResult, 2);
}

TEST_F(DamagedSendTest, ARecordInFlightGoneFromTheStoreAfterItsRowBeganIsDamageNeverANewRow) {
    // Only the record went (a targeted edit of the store): the note that its
    // row had begun, written with it, stays.
    ASSERT_TRUE(VTSMSSendRecords::parameters().deleteParamDataForKey(VTSMSSendRecords::kInFlightKey));
    EXPECT_FALSE(VTSMSSendRecords::inFlight());
    EXPECT_TRUE(VTSMSSendRecords::readInFlight().damaged);
    ASSERT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    auto b = VTSMSSendViewController::loadPhonenumbers();
    EXPECT_TRUE(b.resumable());
    EXPECT_EQ(b.progressNo, 2);  // past the row whose message may have gone
    ASSERT_EQ(b.notices.size(), 1u);
    EXPECT_NE(b.notices[0].find("(row 2) was damaged"), std::string::npos) << b.notices[0];
    ASSERT_TRUE(b.groupMessages);
    EXPECT_EQ(b.groupMessages->getContactWithId(2)->sendResult, 2);
    EXPECT_EQ(b.groupMessages->getContactWithId(2)->errorMessage,
              "The record of this message was damaged. The message may have been sent.");
    // Passed over for good: the next look finds nothing in flight.
    EXPECT_FALSE(VTSMSSendRecords::readInFlight().present());
    EXPECT_EQ(VTSMSSendViewController::loadPhonenumbers().progressNo, 2);
}

TEST_F(SendBaseTest, ARowsRecordInFlightAndItsBegunNoteComeAndGoTogether) {
    VTSMSSendInFlight record(4, 1, ScriptedAccount::kServer, {"+15551000005"});
    ASSERT_TRUE(VTSMSSendRecords::saveInFlight(record));
    EXPECT_EQ(VTSMSSendRecords::parameters().getParamValueForKey(VTSMSSendRecords::kRowBegunKey),
              std::optional<std::string>("4"));
    ASSERT_TRUE(VTSMSSendRecords::removeInFlight());
    EXPECT_FALSE(VTSMSSendRecords::parameters().getParamValueForKey(VTSMSSendRecords::kRowBegunKey));
    EXPECT_FALSE(VTSMSSendRecords::readInFlight().present());
    // In one group (a finished row's records) the last word counts.
    VTSMSSendRecords::beginGroup();
    ASSERT_TRUE(VTSMSSendRecords::saveInFlight(record));
    ASSERT_TRUE(VTSMSSendRecords::saveProgress(5));
    ASSERT_TRUE(VTSMSSendRecords::removeInFlight());
    ASSERT_TRUE(VTSMSSendRecords::commitGroup());
    EXPECT_FALSE(VTSMSSendRecords::readInFlight().present());
    EXPECT_EQ(VTSMSSendRecords::progress(), std::optional<std::int32_t>(5));
}

TEST_F(SendBaseTest, ADamagedRecordOfAComposerWindowLeavesNothingToResume) {
    // Through the composer a window of rows was up; how many cannot be read.
    auto screen = threeRows();
    ASSERT_TRUE(screen->saveData());
    ASSERT_TRUE(VTSMSSendRecords::parameters().setParamData(pf::Data{{'x'}}, VTSMSSendRecords::kInFlightKey, "0"));
    ASSERT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    auto b = VTSMSSendViewController::loadPhonenumbers();
    EXPECT_FALSE(b.resumable());
    EXPECT_EQ(b.damage, (std::vector<std::string>{"the record of the message on its way"}));
}

TEST_F(DamagedSendTest, ADamagedBatchIsToldKeepsItsResultsAndIsReported) {
    damageBatch();
    ASSERT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    auto b = VTSMSSendViewController::loadPhonenumbers();
    EXPECT_FALSE(b.resumable());
    EXPECT_EQ(b.damage, (std::vector<std::string>{"its file"}));
    // The results stay until the report of what was sent is written, from
    // the sheet the send came from.
    EXPECT_TRUE(VTSMSSendRecords::result(1));
    const auto rows = discard();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].first, "OK");
    EXPECT_EQ(rows[1].first, "Failed");
    EXPECT_NE(rows[1].second.find("+15551000002: The message may have been sent."), std::string::npos);
    EXPECT_EQ(rows[2].first, "Unsent");
    // The damaged file is kept aside to be looked at.
    EXPECT_FALSE(fs::exists(VTSMSSendBatch::path()));
    EXPECT_TRUE(fs::exists(VTSMSSendBatch::path().string() + ".unreadable"));
}

TEST_F(DamagedSendTest, ADamagedBatchWhoseSheetChangedIsSetAsideWithoutAReport) {
    damageBatch();
    tabulink::test::writeFileBytes(documents() / "list.xls", "changed since");
    std::string name;
    pf::Error error;
    ASSERT_TRUE(VTSMSSendViewController::discardUnsentMessages(&name, &error));
    EXPECT_TRUE(name.empty());
    EXPECT_NE(error.localizedDescription.find("list.xls has changed or is gone"), std::string::npos)
        << error.localizedDescription;
    EXPECT_FALSE(fs::exists(documents() / "list_result.xls"));
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
}

TEST_F(DamagedSendTest, ALostPositionMakesEveryRowWithoutAResultMayHaveBeenSent) {
    ASSERT_TRUE(VTSMSSendRecords::parameters().deleteParamValueForKey(VTSMSSendRecords::kProgressNoKey));
    ASSERT_TRUE(VTSMSSendRecords::removeInFlight());
    ASSERT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    auto b = VTSMSSendViewController::loadPhonenumbers();
    EXPECT_FALSE(b.resumable());
    EXPECT_EQ(b.unknownContactIds, (std::vector<std::int64_t>{2, 3}));
    const auto rows = discard();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].first, "OK");
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(rows[i].first, "Failed");
        EXPECT_NE(rows[i].second.find("The message may have been sent."), std::string::npos);
    }
}

// Through an account every row before the position has its result; one
// lost from the store may have gone out, and is never taken for unsent.
TEST_F(DamagedSendTest, AResultLostBeforeThePositionIsMayHaveBeenSentAndTold) {
    loseResults({1});
    ASSERT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    auto b = VTSMSSendViewController::loadPhonenumbers();
    // The rest can be resumed: the position and the row in flight still say
    // what certainly did not go.
    EXPECT_TRUE(b.resumable());
    EXPECT_EQ(b.progressNo, 1);
    ASSERT_EQ(b.notices.size(), 1u);
    EXPECT_NE(b.notices[0].find("of row 1 was lost"), std::string::npos) << b.notices[0];
    ASSERT_TRUE(b.groupMessages);
    EXPECT_EQ(b.groupMessages->getContactWithId(1)->sendResult, 2);
    EXPECT_EQ(b.groupMessages->getContactWithId(1)->errorMessage, kLostResult);
    // Recorded so: a second look finds the same.
    EXPECT_EQ(VTSMSSendViewController::loadPhonenumbers().groupMessages->getContactWithId(1)->sendResult, 2);

    const auto rows = discard();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Failed", kLostResult}));
    EXPECT_EQ(rows[1].first, "Failed");
    EXPECT_EQ(rows[2].first, "Unsent");
    // Read back, the report offers only the row that certainly did not go.
    VTGroupMessages imported;
    pf::Error error;
    ASSERT_EQ(imported.importGroupMessages((documents() / "list_result.xls").string(), error), 0)
        << error.localizedDescription;
    ASSERT_EQ(imported.getGroupMessages().size(), 1u);
    std::vector<bool> selected;
    for (const auto& r : imported.getGroupMessages()[0]->contacts) selected.push_back(r->selected);
    EXPECT_EQ(selected, (std::vector<bool>{false, false, true}));
}

TEST_F(DamagedSendTest, AMissingBatchWithAPositionIsDamageToo) {
    ASSERT_TRUE(VTSMSSendBatch::remove());
    ASSERT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    auto b = VTSMSSendViewController::loadPhonenumbers();
    EXPECT_EQ(b.damage, (std::vector<std::string>{"its file"}));
    const auto rows = discard();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].first, "OK");
    EXPECT_EQ(rows[1].first, "Failed");
}

// A send through the account of A, B, A again (a duplicate) and C, ended
// after A.
class DuplicateSendTest : public SendBaseTest {
protected:
    void SetUp() override {
        SendBaseTest::SetUp();
        list = makeList({{{"+15551000001", {}, "Ann"}, {"+15551000002", {}, "Bob"}, {"+15551000001", {}, "Ann"},
                          {"+15551000003", {}, "Cy"}}});
        ASSERT_EQ(list->saveTo((documents() / "list.xls").string()), 0);
        auto screen = std::make_shared<VTSMSSendViewController>();
        fill(*screen, list);
        screen->setSmsBody("Hello Ann");
        screen->setSmsBodies(std::vector<std::string>{"Hello Ann", "Hello Bob", "Hello Ann", "Hello Cy"});
        screen->setSmsDuplicates({false, false, true, false});
        ASSERT_NO_FATAL_FAILURE(storeStoppedAfterTheFirstRow(*screen));
    }

    // The report Discard writes: per recipient row its cells by heading.
    std::vector<std::map<std::string, std::string>> discard() {
        std::string name;
        pf::Error error;
        EXPECT_TRUE(VTSMSSendViewController::discardUnsentMessages(&name, &error)) << error.localizedDescription;
        std::vector<std::map<std::string, std::string>> rows;
        auto report = readWithXlrd(documents() / name);
        EXPECT_EQ(report.exitCode, 0);
        // Message, To, the headings (row 3), then the recipients from row 4.
        if (report.cells.size() < 3) return rows;
        for (std::size_t r = 3; r < report.cells.size(); ++r) {
            std::map<std::string, std::string> row;
            for (std::size_t c = 0; c < report.cells[r].size() && c < report.cells[2].size(); ++c)
                row[report.cells[2][c]] = report.cells[r][c];
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Discards the send and checks its report; `first` is what Ann's first
    // row says.
    void expectTheDuplicateNamesItsTwin(const std::string& first) {
        const auto rows = discard();
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0].at("SendResult"), first);
        EXPECT_EQ(rows[1].at("SendResult"), "Unsent");
        EXPECT_EQ(rows[2].at("Name"), "Ann");
        EXPECT_EQ(rows[2].at("SendResult"), "Duplicated");
        // Ann's first row is the report's row 4.
        EXPECT_EQ(rows[2].at("ResultMessage"), "Not sent: row 4 has the same number and text.");
        EXPECT_EQ(rows[3].at("SendResult"), "Unsent");
        // Read back, the report offers only the rows that certainly did not
        // go: never the duplicate.
        VTGroupMessages imported;
        pf::Error error;
        ASSERT_EQ(imported.importGroupMessages((documents() / "list_result.xls").string(), error), 0);
        std::vector<bool> selected;
        for (const auto& r : imported.getGroupMessages()[0]->contacts) selected.push_back(r->selected);
        EXPECT_EQ(selected, (std::vector<bool>{false, true, false, true}));
    }
};

TEST_F(DuplicateSendTest, ADuplicateTheRunNeverReachedNamesItsTwinInTheReport) {
    expectTheDuplicateNamesItsTwin("OK");
}

TEST_F(DuplicateSendTest, ADuplicateNamesItsTwinAfterTheStoredResultsWereLost) {
    loseResults({1});
    expectTheDuplicateNamesItsTwin("Failed");
}

// --- Runs that end before their time ---------------------------------------

class SendResumeTest : public SendBaseTest {
protected:
    // The individual screen over the three rows, through `account`, started.
    std::shared_ptr<VTSMSSendIndividualViewController> startAccountRun(std::shared_ptr<ScriptedAccount> account) {
        auto base = threeRows();
        auto screen = std::make_shared<VTSMSSendIndividualViewController>();
        fill(*screen, list);
        screen->setSmsBody("Hi");
        screen->setSmsServiceAccount(std::move(account));
        push(screen);
        EXPECT_EQ(topAlertTag(), VTSMSSendIndividualViewController::kConfirmAlertTag);
        answer("Yes");
        return screen;
    }

    // Resumes the saved batch on a new individual screen with `account` in
    // place of the saved one, and runs it to its end.
    // `confirm`: the answer to the question whether to send automatically.
    std::shared_ptr<VTSMSSendIndividualViewController> resume(std::shared_ptr<ScriptedAccount> account,
                                                              const std::string& confirm = "Yes") {
        auto b = VTSMSSendViewController::loadPhonenumbers();
        EXPECT_TRUE(b.resumable());
        EXPECT_TRUE(b.smsServiceAccount);
        resumedList = b.groupMessages;
        auto screen = std::make_shared<VTSMSSendIndividualViewController>();
        screen->setNavTitle("Sending");
        screen->takeSavedBatch(std::move(b));
        screen->setSmsServiceAccount(account);
        nav_->popToRootViewController(false);
        spin();
        nav_->pushViewController(screen, false);
        spin();
        EXPECT_EQ(topAlertTag(), VTSMSSendIndividualViewController::kConfirmAlertTag);
        answer(confirm);
        EXPECT_TRUE(runUntilAlertOrEnd(*screen));
        EXPECT_TRUE(screen->isFinished());
        // The report, then its alert.
        if (screen->hasSendResults()) {
            EXPECT_TRUE(pf::RunLoop::main().runUntil([] { return topAlert() != nullptr; }, 60));
            if (topAlert()) answer("OK");
        }
        return screen;
    }

    std::int32_t codeOf(const std::shared_ptr<VTGroupMessages>& l, std::int64_t id) {
        auto r = l->getContactWithId(id);
        return r ? r->sendResult : -1;
    }

    std::shared_ptr<VTGroupMessages> resumedList;
};

TEST_F(SendResumeTest, AKillWhileARowIsOnItsWayNeverSendsItAgain) {
    // The fake copies the home as the request of B's first number goes out:
    // exactly what a process killed at that moment leaves on disk.
    auto account = std::make_shared<ScriptedAccount>();
    tabulink::test::TempDir snapshot;
    const fs::path home = pf::Sandbox::home();
    account->setOnRequest([&](const std::string& number) {
        if (number != "+15551000002") return;
        fs::copy(home, snapshot.path() / "home", fs::copy_options::recursive);
    });
    auto first = startAccountRun(account);
    // This run goes on to its end, report and all, in its own home.
    ASSERT_TRUE(runUntilAlertOrEnd(*first));
    ASSERT_TRUE(pf::RunLoop::main().runUntil([] { return topAlert() != nullptr; }, 60));
    answer("OK");
    ASSERT_TRUE(fs::exists(snapshot.path() / "home"));

    // The program starts again from the home as the kill left it.
    ASSERT_TRUE(pf::Sandbox::setHome(snapshot.path() / "home"));
    ASSERT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    auto again = std::make_shared<ScriptedAccount>();
    resume(again);
    // B is not sent again; its further number, which certainly did not get
    // it, is, and so is C.
    EXPECT_EQ(again->reachedCounts(), (std::map<std::string, int>{{"+15551000012", 1}, {"+15551000003", 1}}));
    ASSERT_TRUE(resumedList);
    EXPECT_EQ(codeOf(resumedList, 1), 1);  // A's result was stored before the kill
    EXPECT_EQ(codeOf(resumedList, 2), 2);
    // Only the number in flight is reported so.
    EXPECT_EQ(resumedList->getContactWithId(2)->errorMessage, "+15551000002: The message may have been sent.");
    EXPECT_EQ(codeOf(resumedList, 3), 1);
    // The report of the resumed run holds the results from before the kill.
    auto report = readWithXlrd(documents() / "list_result.xls");
    ASSERT_EQ(report.exitCode, 0);
    ASSERT_GE(report.cells.size(), 6u);
    EXPECT_EQ(report.cells[3][2], "OK");
    EXPECT_EQ(report.cells[4][2], "Failed");
    EXPECT_EQ(report.cells[5][2], "OK");
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
}

// A kill, then results lost from the store before the position (the
// position and the row in flight intact): the resume is offered with the
// rows named, sends only what certainly did not go, and reports the lost
// rows as "may have been sent".
class LostResultsResumeTest : public SendResumeTest {
protected:
    // Runs the three rows to their end while a copy of the home is taken as
    // the request to `killedAt` goes out (what a kill there leaves), makes
    // that copy the home, and loses the results of `lost` from its store.
    void killAtAndLose(const std::string& killedAt, std::initializer_list<std::int64_t> lost) {
        auto account = std::make_shared<ScriptedAccount>();
        const fs::path home = pf::Sandbox::home();
        account->setOnRequest([&](const std::string& number) {
            if (number == killedAt) fs::copy(home, snapshot_.path() / "home", fs::copy_options::recursive);
        });
        auto first = startAccountRun(account);
        ASSERT_TRUE(runUntilAlertOrEnd(*first));
        ASSERT_TRUE(pf::RunLoop::main().runUntil([] { return topAlert() != nullptr; }, 60));
        answer("OK");
        ASSERT_TRUE(pf::Sandbox::setHome(snapshot_.path() / "home"));
        loseResults(lost);
    }

    // SendResult and ResultMessage of A, B and C in the report.
    std::vector<std::string> reported() {
        auto report = readWithXlrd(documents() / "list_result.xls");
        EXPECT_EQ(report.exitCode, 0);
        std::vector<std::string> rows;
        for (std::size_t r = 3; r < 6 && r < report.cells.size(); ++r) {
            rows.push_back(report.cells[r][2]);
            rows.push_back(report.cells[r][4]);
        }
        return rows;
    }

    tabulink::test::TempDir snapshot_;
};

TEST_F(LostResultsResumeTest, TheRestOfTheRowInFlightAndTheRowsAfterItAreSent) {
    killAtAndLose("+15551000002", {1});
    const auto offered = VTSMSSendViewController::loadPhonenumbers();
    EXPECT_TRUE(offered.resumable());
    ASSERT_EQ(offered.notices.size(), 1u);
    EXPECT_NE(offered.notices[0].find("of row 1 was lost"), std::string::npos) << offered.notices[0];
    auto again = std::make_shared<ScriptedAccount>();
    resume(again);
    EXPECT_EQ(again->reachedCounts(), (std::map<std::string, int>{{"+15551000012", 1}, {"+15551000003", 1}}));
    EXPECT_EQ(reported(), (std::vector<std::string>{"Failed", kLostResult, "Failed",
                                                    "+15551000002: The message may have been sent.", "OK", ""}));
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
}

TEST_F(LostResultsResumeTest, NothingIsSentAgainWhenOnlyTheLastRowWasLeft) {
    // The results of rows 1 and 2 are gone; row 3 was on its way.
    killAtAndLose("+15551000003", {1, 2});
    const auto offered = VTSMSSendViewController::loadPhonenumbers();
    EXPECT_TRUE(offered.resumable());
    ASSERT_EQ(offered.notices.size(), 1u);
    EXPECT_NE(offered.notices[0].find("of rows 1, 2 were lost"), std::string::npos) << offered.notices[0];
    auto again = std::make_shared<ScriptedAccount>();
    resume(again);
    EXPECT_TRUE(again->requests().empty());
    EXPECT_EQ(reported(), (std::vector<std::string>{"Failed", kLostResult, "Failed", kLostResult, "Failed",
                                                    "The message may have been sent."}));
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
}

TEST_F(SendResumeTest, AResumeDeclinedReportsTheRowItWasToFinish) {
    // The home as a kill at B's first number leaves it.
    auto account = std::make_shared<ScriptedAccount>();
    tabulink::test::TempDir snapshot;
    const fs::path home = pf::Sandbox::home();
    account->setOnRequest([&](const std::string& number) {
        if (number == "+15551000002") fs::copy(home, snapshot.path() / "home", fs::copy_options::recursive);
    });
    auto first = startAccountRun(account);
    ASSERT_TRUE(runUntilAlertOrEnd(*first));
    ASSERT_TRUE(pf::RunLoop::main().runUntil([] { return topAlert() != nullptr; }, 60));
    answer("OK");
    ASSERT_TRUE(pf::Sandbox::setHome(snapshot.path() / "home"));

    auto again = std::make_shared<ScriptedAccount>();
    resume(again, "No");
    EXPECT_TRUE(again->requests().empty());
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
    auto report = readWithXlrd(documents() / "list_result.xls");
    ASSERT_EQ(report.exitCode, 0);
    ASSERT_GE(report.cells.size(), 6u);
    EXPECT_EQ(report.cells[2][2], "SendResult");
    EXPECT_EQ(report.cells[3][2], "OK");
    EXPECT_EQ(report.cells[4][2], "Failed");
    EXPECT_EQ(report.cells[4][4],
              "+15551000002: The message may have been sent. +15551000012: The message was not sent.");
    EXPECT_EQ(report.cells[5][2], "Unsent");
}

// A login the service refuses ends the run at once, with one alert naming
// the account; what was not sent stays unsent, and once the account is
// mended the resume sends each row once.
TEST_F(SendResumeTest, ARefusedLoginEndsTheRunOnceAndTheMendedAccountResumesEveryRowOnce) {
    // B's further number meets a token the service no longer takes.
    auto account = std::make_shared<ScriptedAccount>(std::map<std::string, std::vector<tabulink::test::Outcome>>{
        {"+15551000012", {tabulink::test::loginRefused()}}});
    auto first = startAccountRun(account);
    ASSERT_TRUE(runUntilAlertOrEnd(*first));
    ASSERT_TRUE(first->isFinished());
    // One alert, naming the account and what to do; no question.
    ASSERT_EQ(pf::ui::AlertStack::shared().panels().size(), 1u);
    const std::string said = topAlert()->message();
    EXPECT_EQ(topAlertTag(), 0);
    EXPECT_EQ(topAlert()->numberOfButtons(), 1);
    EXPECT_NE(said.find("Scripted did not accept the login of the account user, so sending has stopped."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("resume the send from the Files tab"), std::string::npos) << said;
    answer("OK");
    spin(5);
    EXPECT_FALSE(topAlert());
    EXPECT_EQ(account->reachedCounts(), (std::map<std::string, int>{{"+15551000001", 1}, {"+15551000002", 1}}));
    EXPECT_EQ(account->requests().size(), 3u);  // nothing after the refusal
    // No report yet: the send is kept, B's row in flight with its numbers'
    // states, C unsent.
    EXPECT_FALSE(fs::exists(documents() / "list_result.xls"));
    ASSERT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    auto record = VTSMSSendRecords::inFlight();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->row, 1);
    EXPECT_EQ(record->states, (std::vector<std::int32_t>{VTSMSSendInFlight::Accepted, VTSMSSendInFlight::NotSent}));
    EXPECT_EQ(codeOf(list, 1), 1);
    EXPECT_EQ(codeOf(list, 2), 0);
    EXPECT_EQ(codeOf(list, 3), 0);

    // The account mended, the send resumed: B's further number and C, once.
    auto mended = std::make_shared<ScriptedAccount>();
    resume(mended);
    EXPECT_EQ(mended->reachedCounts(), (std::map<std::string, int>{{"+15551000012", 1}, {"+15551000003", 1}}));
    ASSERT_TRUE(resumedList);
    for (std::int64_t id : {1, 2, 3}) EXPECT_EQ(codeOf(resumedList, id), 1) << "recipient " << id;
    auto report = readWithXlrd(documents() / "list_result.xls");
    ASSERT_EQ(report.exitCode, 0);
    ASSERT_GE(report.cells.size(), 6u);
    for (std::size_t row = 3; row < 6; ++row) EXPECT_EQ(report.cells[row][2], "OK") << "row " << row;
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
}

// The child of the next case: a process of its own (this program, run for
// this case alone) that sends in the home it is given until B's request
// goes out, and dies there.
TEST_F(SendResumeTest, DISABLED_KilledWhileSending) {
    const char* home = std::getenv("TABULINK_SEND_CHILD_HOME");
    if (!home) GTEST_SKIP() << "runs only as the child of AKilledProcessResumesAfterTheRowInFlight";
    ::alarm(120);  // a hang ends the child with another signal, which fails the parent
    ASSERT_TRUE(pf::Sandbox::setHome(home));
    auto account = std::make_shared<ScriptedAccount>(
        std::map<std::string, std::vector<tabulink::test::Outcome>>{{"+15551000002", {tabulink::test::kill()}}});
    auto screen = startAccountRun(account);
    runUntilAlertOrEnd(*screen);
    FAIL() << "the request did not end the process";
}

TEST_F(SendResumeTest, AKilledProcessResumesAfterTheRowInFlight) {
    using tabulink::test::ProgramRun;
    const ProgramRun::Ended child = ProgramRun::run(
        {.arguments = {"--gtest_filter=SendResumeTest.DISABLED_KilledWhileSending", "--gtest_also_run_disabled_tests"},
         .variables = {{"TABULINK_SEND_CHILD_HOME", pf::Sandbox::home().string()}},
         .program = fs::read_symlink("/proc/self/exe")});
    ASSERT_FALSE(child.exited) << "the child exited with " << child.status << "\n" << child.output;
    ASSERT_EQ(child.signal, SIGKILL) << child.output;

    // The program starts again: the home as the child left it, read afresh.
    tabulink::test::TempDir restart;
    fs::copy(pf::Sandbox::home(), restart.path() / "home", fs::copy_options::recursive);
    ASSERT_TRUE(pf::Sandbox::setHome(restart.path() / "home"));
    ASSERT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    push(std::make_shared<VTBaseViewController>());
    auto again = std::make_shared<ScriptedAccount>();
    resume(again);
    EXPECT_EQ(again->reachedCounts(), (std::map<std::string, int>{{"+15551000012", 1}, {"+15551000003", 1}}));
    EXPECT_EQ(codeOf(resumedList, 1), 1);
    EXPECT_EQ(codeOf(resumedList, 2), 2);
    EXPECT_EQ(codeOf(resumedList, 3), 1);
}

TEST_F(SendResumeTest, AComposerRowLeftOnScreenIsOfferedAgainAndTheReportMatchesTheOutbox) {
    auto screen = std::make_shared<VTSMSSendIndividualViewController>();
    threeRows();
    fill(*screen, list);
    screen->setSmsBodies(std::vector<std::string>{"to A", "to B", "to C"});
    push(screen);
    // A is sent, then the program goes while B's composer is on screen.
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return screen->transitionInProgress(); }, 60));
    act("send");
    ASSERT_TRUE(pf::RunLoop::main().runUntil(
        [&] { return screen->transitionInProgress() && screen->progressNo() == 1; }, 60));
    nav_.reset();
    window_.reset();
    screen.reset();
    quit();

    // B never reached the outbox: it is offered again, and A's row says it
    // was sent.
    ASSERT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    auto b = VTSMSSendViewController::loadPhonenumbers();
    EXPECT_EQ(b.progressNo, 1);
    ASSERT_TRUE(b.groupMessages);
    EXPECT_EQ(codeOf(b.groupMessages, 1), 1);
    EXPECT_EQ(codeOf(b.groupMessages, 2), 0);
    EXPECT_EQ(outboxRecipients(), (std::vector<std::vector<std::string>>{{"+15551000001"}}));
    // Read again, it says the same.
    EXPECT_EQ(VTSMSSendViewController::loadPhonenumbers().progressNo, 1);
    EXPECT_TRUE(VTSMSSendViewController::hasUnsentMessages());

    // The resume sends B and C, once each, and reports every row as sent.
    auto resumed = std::make_shared<VTSMSSendIndividualViewController>();
    resumed->takeSavedBatch(std::move(b));
    push(resumed);
    for (std::int32_t row : {1, 2}) {
        ASSERT_TRUE(pf::RunLoop::main().runUntil(
            [&] { return resumed->transitionInProgress() && resumed->progressNo() == row; }, 60));
        act("send");
    }
    ASSERT_TRUE(pf::RunLoop::main().runUntil([] { return topAlert() != nullptr; }, 60));
    answer("OK");
    EXPECT_EQ(outboxRecipients(),
              (std::vector<std::vector<std::string>>{{"+15551000001"}, {"+15551000002", "+15551000012"},
                                                     {"+15551000003"}}));
    auto report = readWithXlrd(documents() / "list_result.xls");
    ASSERT_EQ(report.exitCode, 0);
    ASSERT_GE(report.cells.size(), 6u);
    for (std::size_t row = 3; row < 6; ++row) EXPECT_EQ(report.cells[row][2], "OK") << "row " << row;
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
}

// A result an earlier send left with no send to go with it (no position,
// nothing in flight, no batch) is nothing to ask about: a new send clears it,
// so that neither its report nor its resume takes it for its own.
TEST_F(SendResumeTest, ANewSendClearsAResultLeftWithoutAnUnfinishedSend) {
    VTSendResult old;
    old.sendResult = 2;
    old.errorMessage = "from before";
    ASSERT_TRUE(VTSMSSendRecords::saveResult(2, old));
    ASSERT_FALSE(VTSMSSendViewController::hasUnsentMessages());

    threeRows();
    auto individual = std::make_shared<VTSMSSendIndividualViewController>();
    fill(*individual, list);
    individual->setSmsBody("Hi");
    individual->setSmsServiceAccount(std::make_shared<ScriptedAccount>());
    push(individual);
    EXPECT_EQ(topAlertTag(), VTSMSSendIndividualViewController::kConfirmAlertTag);
    EXPECT_FALSE(VTSMSSendRecords::result(2));
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
    answer("No");
    spin(1);
    EXPECT_TRUE(individual->isFinished());
    EXPECT_FALSE(fs::exists(documents() / "list_result.xls"));
}

// What a new send does with an earlier send that is not finished: each
// answer to the question it asks before it starts.
TEST_F(SendResumeTest, ANewSendAsksAboutAnUnfinishedOneFirst) {
    const struct {
        const char* answer;
        bool newSendStarts;
        bool earlierKept;
    } cases[] = {
        {"Keep It", false, true},
        {"Discard", true, false},
        {"Resume", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The earlier send went through an account; it stopped after A.
        auto earlier = threeRows();
        storeStoppedAfterTheFirstRow(*earlier);
        ASSERT_TRUE(VTSMSSendViewController::hasUnsentMessages());

        auto account = std::make_shared<ScriptedAccount>();
        auto fresh = std::make_shared<VTSMSSendIndividualViewController>();
        fill(*fresh, makeList({{{"+15559000001"}}}));
        fresh->setSmsBody("Something else");
        fresh->setSmsServiceAccount(account);
        push(fresh);
        // The question comes first; nothing of either send has moved.
        ASSERT_EQ(topAlertTag(), VTSMSSendViewController::kEarlierSendAlertTag);
        EXPECT_EQ(topAlert()->title(), "Unfinished send");
        EXPECT_NE(topAlert()->message().find("Sending list.xls stopped after 1 of 3 messages."), std::string::npos)
            << topAlert()->message();
        EXPECT_EQ(VTSMSSendRecords::progress(), 1);
        ASSERT_TRUE(VTSMSSendRecords::result(1));
        answer(c.answer);
        spin(1);

        if (std::string(c.answer) == "Discard") {
            // The earlier send's report comes first, then this send's own
            // question.
            ASSERT_TRUE(topAlert());
            EXPECT_EQ(topAlert()->message().find("The delivery report list_result.xls has been generated."), 0u)
                << topAlert()->message();
            answer("OK");
            auto report = readWithXlrd(documents() / "list_result.xls");
            ASSERT_EQ(report.exitCode, 0);
            ASSERT_GE(report.cells.size(), 6u);
            EXPECT_EQ(report.cells[3][2], "OK");
            EXPECT_EQ(report.cells[4][2], "Unsent");
            fs::remove(documents() / "list_result.xls");
        }
        if (c.newSendStarts) {
            EXPECT_EQ(topAlertTag(), VTSMSSendIndividualViewController::kConfirmAlertTag);
            answer("Yes");
            ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return fresh->isFinished(); }, 120));
            EXPECT_EQ(account->reachedCounts(), (std::map<std::string, int>{{"+15559000001", 1}}));
            ASSERT_TRUE(pf::RunLoop::main().runUntil([] { return topAlert() != nullptr; }, 60));
            answer("OK");
        } else {
            EXPECT_TRUE(account->requests().empty());
        }
        if (std::string(c.answer) == "Resume") {
            // The earlier send's screen has taken this one's place, at its
            // position, with its own account.
            auto resumed = std::dynamic_pointer_cast<VTSMSSendIndividualViewController>(nav_->topViewController());
            ASSERT_TRUE(resumed);
            EXPECT_NE(resumed, fresh);
            EXPECT_TRUE(resumed->isResumedRun());
            EXPECT_EQ(resumed->progressNo(), 1);
            EXPECT_EQ(resumed->smsPhonenumbers().size(), 3u);
            EXPECT_EQ(nav_->viewControllers().size(), 2u);
            EXPECT_EQ(topAlertTag(), VTSMSSendIndividualViewController::kConfirmAlertTag);
            answer("No");
            spin(5);
            if (topAlert()) answer("OK");
            fs::remove(documents() / "list_result.xls");
        }
        if (c.earlierKept) {
            EXPECT_TRUE(fresh->isFinished());
            EXPECT_EQ(VTSMSSendRecords::progress(), 1);
            EXPECT_TRUE(VTSMSSendRecords::result(1));
            EXPECT_TRUE(VTSMSSendViewController::hasUnsentMessages());
            ASSERT_TRUE(VTSMSSendViewController::discardUnsentMessages(nullptr, nullptr));
            fs::remove(documents() / "list_result.xls");
        }
        EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
        nav_->popToRootViewController(false);
        spin();
    }
}

// A new send of the sheet and text of the unfinished one says, before the
// user answers, how many of its recipients already got the text: Discard
// and this send would send it to them again.
TEST_F(SendResumeTest, ANewSendOfTheSameSheetAndTextSaysWhoAlreadyGotIt) {
    auto earlier = threeRows();
    storeStoppedAfterTheFirstRow(*earlier);
    auto account = std::make_shared<ScriptedAccount>();
    auto again = std::make_shared<VTSMSSendIndividualViewController>();
    fill(*again, list);
    again->setSmsBody("Hi");
    again->setSmsServiceAccount(account);
    push(again);
    ASSERT_EQ(topAlertTag(), VTSMSSendViewController::kEarlierSendAlertTag);
    EXPECT_NE(topAlert()->message().find("Sending list.xls stopped after 1 of 3 messages.\n1 recipient of this send "
                                         "already got this text, or may have, from the unfinished send: starting "
                                         "this send sends it to them again.\n"),
              std::string::npos)
        << topAlert()->message();
    answer("Keep It");
    spin(1);
    EXPECT_TRUE(account->requests().empty());
    EXPECT_TRUE(VTSMSSendViewController::hasUnsentMessages());
}

// A send through an account killed after the user confirmed it, before its
// first message: it is offered at the next start ("0 of 3"), as one through
// the phone is, and its resume sends each row once.
TEST_F(SendResumeTest, ASendKilledBeforeItsFirstMessageIsOfferedAndResumed) {
    ASSERT_EQ(makeList({{{"+15551000001"}}})->saveTo((documents() / "list.xls").string()), 0);  // its sheet
    auto account = std::make_shared<ScriptedAccount>();
    auto first = startAccountRun(account);
    // Confirmed and stored; its first step is a second away: what a kill
    // leaves now.
    ASSERT_EQ(account->startedCount(), 0);
    tabulink::test::TempDir snapshot;
    fs::copy(pf::Sandbox::home(), snapshot.path() / "home", fs::copy_options::recursive);
    ASSERT_TRUE(runUntilAlertOrEnd(*first));
    ASSERT_TRUE(pf::RunLoop::main().runUntil([] { return topAlert() != nullptr; }, 60));
    answer("OK");
    ASSERT_TRUE(pf::Sandbox::setHome(snapshot.path() / "home"));

    ASSERT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    auto b = VTSMSSendViewController::loadPhonenumbers();
    EXPECT_TRUE(b.resumable());
    EXPECT_EQ(b.progressNo, 0);
    const VTSMSUnfinishedSend::Question q = VTSMSUnfinishedSend::question(b, false);
    EXPECT_EQ(q.kind, VTSMSUnfinishedSend::Kind::Resumable);
    EXPECT_EQ(q.message, "Sending list.xls stopped after 0 of 3 messages. Resume it, or discard the rest?");
    auto resumed = std::make_shared<ScriptedAccount>();
    resume(resumed);
    EXPECT_EQ(resumed->reachedCounts(),
              (std::map<std::string, int>{
                  {"+15551000001", 1}, {"+15551000002", 1}, {"+15551000012", 1}, {"+15551000003", 1}}));
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
}

// The earlier send's report cannot be written when the user discards it
// before a new send: the user is told why, and keeps it (the new send does
// not start) or gives it up without its report (the new send starts). Kept,
// it is exactly as it was: the row it had on its way when it was killed is
// still left for the resume, which sends the numbers of it that certainly
// did not go, and the rows after it.
TEST_F(SendResumeTest, ANewSendWhoseEarlierReportCannotBeWrittenAsksToKeepOrGiveItUp) {
    const struct {
        const char* answer;
        bool newSendStarts;
    } cases[] = {
        {"Keep It", false},
        {"Discard Without Report", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        fs::create_directories(documents());
        auto earlier = threeRows();
        storeStoppedAfterTheFirstRow(*earlier);
        // Killed while B's first number was on its way: its further number
        // certainly did not go.
        VTSMSSendInFlight onItsWay(1, 1, ScriptedAccount::kServer, {"+15551000002", "+15551000012"});
        onItsWay.setNumber(1, VTSMSSendInFlight::NotSent, {});
        ASSERT_TRUE(VTSMSSendRecords::saveInFlight(onItsWay));
        ASSERT_TRUE(VTSMSSendViewController::hasUnsentMessages());

        auto account = std::make_shared<ScriptedAccount>();
        auto fresh = std::make_shared<VTSMSSendIndividualViewController>();
        fill(*fresh, makeList({{{"+15559000001"}}}));
        fresh->setSmsBody("Something else");
        fresh->setSmsServiceAccount(account);
        push(fresh);
        ASSERT_EQ(topAlertTag(), VTSMSSendViewController::kEarlierSendAlertTag);
        EXPECT_NE(topAlert()->message().find("Sending list.xls stopped after 1 of 3 messages."), std::string::npos)
            << topAlert()->message();
        // The documents folder goes before the answer: no report can be
        // written there.
        fs::remove_all(documents());
        answer("Discard");
        spin(1);
        ASSERT_EQ(topAlertTag(), VTSMSSendViewController::kEarlierReportFailedAlertTag);
        EXPECT_EQ(topAlert()->message(),
                  "The delivery report list_result.xls could not be written: No such file or directory.\n"
                  "Keep it to try again later, or discard it without its report?");
        ASSERT_EQ(topAlert()->numberOfButtons(), 2);
        EXPECT_EQ(topAlert()->buttonTitleAtIndex(0), "Keep It");
        EXPECT_EQ(topAlert()->buttonTitleAtIndex(1), "Discard Without Report");
        fs::create_directories(documents());  // for the new send's own report
        answer(c.answer);
        spin(1);

        EXPECT_EQ(VTSMSSendViewController::hasUnsentMessages(), !c.newSendStarts);
        if (c.newSendStarts) {
            EXPECT_EQ(topAlertTag(), VTSMSSendIndividualViewController::kConfirmAlertTag);
            answer("Yes");
            ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return fresh->isFinished(); }, 120));
            EXPECT_EQ(account->reachedCounts(), (std::map<std::string, int>{{"+15559000001", 1}}));
            ASSERT_TRUE(pf::RunLoop::main().runUntil([] { return topAlert() != nullptr; }, 60));
            answer("OK");
            fs::remove(documents() / "list_result.xls");
        } else {
            EXPECT_TRUE(fresh->isFinished());
            EXPECT_TRUE(account->requests().empty());
            EXPECT_EQ(VTSMSSendRecords::progress(), 1);
            EXPECT_TRUE(VTSMSSendRecords::result(1));
            EXPECT_FALSE(VTSMSSendRecords::result(2));
            auto kept = VTSMSSendRecords::inFlight();
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->row, 1);
            EXPECT_EQ(kept->states,
                      (std::vector<std::int32_t>{VTSMSSendInFlight::MaybeSent, VTSMSSendInFlight::NotSent}));
            // Resumed once the report can be written: the rest of B and C,
            // once each; B's first number never again.
            auto resumedAccount = std::make_shared<ScriptedAccount>();
            resume(resumedAccount);
            EXPECT_EQ(resumedAccount->reachedCounts(),
                      (std::map<std::string, int>{{"+15551000012", 1}, {"+15551000003", 1}}));
            auto report = readWithXlrd(documents() / "list_result.xls");
            ASSERT_EQ(report.exitCode, 0);
            ASSERT_GE(report.cells.size(), 6u);
            EXPECT_EQ(report.cells[3][2], "OK");
            EXPECT_EQ(report.cells[4][2], "Failed");
            EXPECT_EQ(report.cells[4][4], "+15551000002: The message may have been sent.");
            EXPECT_EQ(report.cells[5][2], "OK");
            fs::remove(documents() / "list_result.xls");
        }
        EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
        nav_->popToRootViewController(false);
        spin();
    }
}

TEST_F(SendResumeTest, ANewSendDoesNotStartWhileAnotherRunIsUnderWay) {
    // A send through the composer is under way: its first row's composer is
    // on screen.
    auto running = std::make_shared<VTSMSSendIndividualViewController>();
    threeRows();
    fill(*running, list);
    running->setSmsBodies(std::vector<std::string>{"to A", "to B", "to C"});
    push(running);
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return running->transitionInProgress(); }, 60));

    // Another send, elsewhere, neither asks about it nor takes its place.
    auto other = std::make_shared<VTSMSSendIndividualViewController>();
    fill(*other, makeList({{{"+15559000001"}}}));
    other->setSmsBody("Something else");
    other->view();  // loaded: its run would start
    EXPECT_TRUE(other->isFinished());
    EXPECT_NE(topAlertTag(), VTSMSSendViewController::kEarlierSendAlertTag);
    ASSERT_TRUE(VTSMSSendRecords::inFlight());
    EXPECT_EQ(VTSMSSendRecords::inFlight()->numbers, (std::vector<std::string>{"+15551000001"}));
    act("send");
    EXPECT_EQ(outboxRecipients(), (std::vector<std::vector<std::string>>{{"+15551000001"}}));
}

TEST_F(SendResumeTest, DiscardingTheBatchWritesTheReportOfWhatWasSent) {
    auto screen = threeRows();
    ASSERT_TRUE(screen->saveData());
    VTSendResult sent;
    sent.sendResult = 1;
    sent.serviceName = "Twilio";
    ASSERT_TRUE(VTSMSSendRecords::saveResult(1, sent));
    ASSERT_TRUE(VTSMSSendRecords::saveProgress(1));
    ASSERT_TRUE(VTSMSSendRecords::saveInFlight(VTSMSSendInFlight(1, 1, "Twilio", {"+15551000002"})));

    std::string name;
    pf::Error error;
    ASSERT_TRUE(VTSMSSendViewController::discardUnsentMessages(&name, &error)) << error.localizedDescription;
    EXPECT_EQ(name, "list_result.xls");
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
    auto report = readWithXlrd(documents() / name);
    ASSERT_EQ(report.exitCode, 0);
    ASSERT_GE(report.cells.size(), 6u);
    EXPECT_EQ(report.cells[2][2], "SendResult");
    EXPECT_EQ(report.cells[3][2], "OK");
    EXPECT_EQ(report.cells[4][2], "Failed");
    EXPECT_NE(report.cells[4][4].find("may have been sent"), std::string::npos);
    EXPECT_EQ(report.cells[5][2], "Unsent");
}

// The delivery reports in the documents folder, by name.
std::vector<std::string> reportsIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.find("_result") != std::string::npos && e.path().extension() == ".xls") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A send's end cut short by a kill after any of its file operations: the
// next start finds the send as it was, or ended; never damaged, and never
// with a second report to come. Each case leaves the stores as the ending
// leaves them after that operation, made with the stores' own calls in the
// ending's order: the ending noted with its report's name, the report half
// written (a temporary file of the writer's), the report in place, the one
// transaction that ends the send, its batch removed, its mark removed. The
// same steps end a send by Discard, by Finish and at a run's end.
TEST_F(SendBaseTest, AnEndingCutShortAfterAnyOfItsStepsLeavesTheSendAsItWasOrEnded) {
    enum Step { Nothing, Noted, HalfWritten, InPlace, Ended, BatchGone, MarkGone };
    const char* const stepNames[] = {"nothing done", "ending noted", "report half written", "report in place",
                                     "send ended",   "batch gone",   "mark gone"};
    const struct {
        const char* name;
        bool toContacts;
        std::int32_t stoppedAt;  // of 3
    } sends[] = {
        {"a sheet's send stopped after 1 of 3 (Discard)", false, 1},
        {"a sheet's send after its last message (Finish, a run's end)", false, 3},
        {"a send to contacts stopped after 1 of 3 (Discard)", true, 1},
        {"a send to contacts after its last message (Finish, a run's end)", true, 3},
    };
    for (const auto& send : sends) {
        for (int step = Nothing; step <= MarkGone; ++step) {
            SCOPED_TRACE(std::string(send.name) + ", killed with the " + stepNames[step]);
            fs::remove_all(documents());
            fs::create_directories(documents());
            auto screen = threeRows();
            if (send.toContacts) {
                screen->setSourceIsFile(false);
                screen->setSourceFilePath((documents() / "20250102.xls").string());
            } else {
                ASSERT_EQ(list->saveTo((documents() / "list.xls").string()), 0);
            }
            screen->setSmsServiceAccount(std::make_shared<ScriptedAccount>());
            ASSERT_TRUE(screen->saveData());
            VTSendResult sent;
            sent.sendResult = VTSendResult::kSent;
            sent.serviceName = ScriptedAccount::kServer;
            for (std::int64_t id = 1; id <= send.stoppedAt; ++id) ASSERT_TRUE(VTSMSSendRecords::saveResult(id, sent));
            ASSERT_TRUE(VTSMSSendRecords::saveProgress(send.stoppedAt));
            const VTSMSSendViewController::SavedBatch before = VTSMSSendViewController::loadPhonenumbers();
            ASSERT_TRUE(before.resumable());
            const std::string asked = VTSMSUnfinishedSend::question(before, false).message;
            const std::string report = send.toContacts ? "20250102_result.xls" : "list_result.xls";

            // The ending, up to `step`.
            VTSMSSendRecords::Ending ending;
            ending.batch = VTSMSSendBatch::identity();
            ending.report = report;
            if (step >= Noted) ASSERT_TRUE(VTSMSSendRecords::noteEnding(ending));
            if (step == HalfWritten)
                tabulink::test::writeFileBytes(documents() / (report + "$xlstmp$k1ll3d00"), "half a workbook");
            if (step >= InPlace) {
                std::string why;
                auto reported = VTSMSSendViewController::reportList(before, VTSMSSendRecords::allResults(), &why);
                ASSERT_TRUE(reported) << why;
                pf::Error error;
                EXPECT_EQ(VTSMSSendViewController::writeDeliveryReport(*reported, before.sourceFilePath, error),
                          std::optional<std::string>(report))
                    << error.localizedDescription;
            }
            if (step >= Ended) ASSERT_TRUE(VTSMSSendRecords::endSend(ending));
            if (step >= BatchGone) ASSERT_TRUE(VTSMSSendBatch::remove());
            if (step >= MarkGone) ASSERT_TRUE(VTSMSSendRecords::forgetEndedSend());

            // The next start.
            const bool ended = step >= InPlace;
            EXPECT_EQ(VTSMSSendViewController::hasUnsentMessages(), !ended);
            if (ended) {
                EXPECT_FALSE(VTSMSSendBatch::exists());
                EXPECT_FALSE(VTSMSSendRecords::progress());
                EXPECT_TRUE(VTSMSSendRecords::allResults().empty());
            } else {
                // As it was: the same question, the same results.
                const VTSMSSendViewController::SavedBatch after = VTSMSSendViewController::loadPhonenumbers();
                EXPECT_TRUE(after.resumable());
                EXPECT_EQ(after.progressNo, before.progressNo);
                EXPECT_EQ(VTSMSUnfinishedSend::question(after, false).message, asked);
                EXPECT_EQ(VTSMSSendRecords::allResults().size(), static_cast<std::size_t>(send.stoppedAt));
                // The user ends it now: its one report.
                std::string name;
                pf::Error error;
                ASSERT_TRUE(VTSMSSendViewController::discardUnsentMessages(&name, &error))
                    << error.localizedDescription;
                EXPECT_EQ(name, report);
            }
            EXPECT_FALSE(VTSMSSendRecords::notedEnding());
            EXPECT_FALSE(VTSMSSendRecords::endedSend());
            EXPECT_EQ(reportsIn(documents()), std::vector<std::string>{report});
            EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
        }
    }
}

TEST_F(SendResumeTest, AReportThatCannotBeWrittenKeepsTheResults) {
    auto account = std::make_shared<ScriptedAccount>();
    auto screen = startAccountRun(account);
    // The documents folder is gone when the report is due.
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return screen->progressNo() == 3; }, 600));
    fs::remove_all(documents());
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return topAlert() != nullptr; }, 600));
    EXPECT_NE(topAlert()->message().find("could not be written"), std::string::npos);
    EXPECT_EQ(topAlert()->message().find("has been generated"), std::string::npos);
    answer("OK");
    // Kept for the Files tab, which offers them again.
    EXPECT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    ASSERT_TRUE(VTSMSSendRecords::result(3));

    fs::create_directories(documents());
    std::string name;
    pf::Error error;
    ASSERT_TRUE(VTSMSSendViewController::discardUnsentMessages(&name, &error)) << error.localizedDescription;
    auto report = readWithXlrd(documents() / name);
    ASSERT_EQ(report.exitCode, 0);
    ASSERT_GE(report.cells.size(), 6u);
    for (int row = 3; row <= 5; ++row) EXPECT_EQ(report.cells[row][2], "OK") << row;
    // No request was made again.
    EXPECT_EQ(account->reachedCounts().size(), 4u);
}

TEST_F(SendResumeTest, AnEmptyBatchEndsAtOnceWithoutAReport) {
    auto screen = std::make_shared<VTSMSSendIndividualViewController>();
    screen->setNavTitle("Sending");
    screen->setGroupMessages(makeList({}));
    push(screen);
    EXPECT_EQ(screen->progressLabel()->text(), "0/0");
    EXPECT_EQ(screen->progressView()->progress(), 0);
    ASSERT_TRUE(runUntilAlertOrEnd(*screen, 30));
    EXPECT_TRUE(screen->isFinished());
    spin(1);
    EXPECT_EQ(nav_->topViewController().get(), nav_->viewControllers().front().get());
    EXPECT_FALSE(fs::exists(documents() / "list_result.xls"));
    EXPECT_EQ(topAlert(), nullptr);
}

}  // namespace
