// The built program on scripts along the contacts' sending road, from a
// fresh home: exported contacts imported with their categories as groups, a
// group ticked on the Contacts tab, a body with {FirstName}, the send through
// a Twilio account on the loopback fake over TLS, and the delivery report;
// then the same send killed at each request and resumed from the Files tab,
// and a send through the phone with a picture, killed, whose picture is
// deleted on the compose screen before the resume.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTGroupRecipient.h"
#include "core/model/VTSendResult.h"
#include "platform/foundation/Error.h"
#include "platform/messageui/Outbox.h"
#include "tests/platform/photos/PhotoFixtures.h"
#include "tests/support/PipedProgram.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/sms/SmsProgramTest.h"
#include "tests/support/sms/SmsServiceFake.h"

namespace fs = std::filesystem;
using tabulink::test::KillCase;
using tabulink::test::ProgramRun;
using tabulink::test::SmsServiceFake;

namespace {

constexpr const char* kFromNumber = "+15550009999";
constexpr const char* kMayHaveBeenSent = "The message may have been sent.";

// The club: Ann, Bob (a mobile and a home number: only the mobile is
// ticked) and Dee (an iPhone and an e-mail address). Cy is not in it.
constexpr const char* kSendPeople =
    "BEGIN:VCARD\nVERSION:3.0\nFN:Ann Lee\nN:Lee;Ann;;;\nTEL;TYPE=CELL:+15551000001\nCATEGORIES:Club\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nFN:Bob Ray\nN:Ray;Bob;;;\nTEL;TYPE=CELL:+15551000002\nTEL;TYPE=HOME:+15551000012\n"
    "CATEGORIES:Club\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nFN:Cy Day\nN:Day;Cy;;;\nTEL;TYPE=CELL:+15551000003\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nFN:Dee Fox\nN:Fox;Dee;;;\nTEL;TYPE=IPHONE:+15551000004\nEMAIL:dee@example.com\n"
    "CATEGORIES:Club\nEND:VCARD\n";

// The ticked rows, by address: the first name of their contact. The rows
// come in the address book's order of the contacts, which the test does not
// fix.
const std::map<std::string, std::string> kRows = {
    {"+15551000001", "Ann"}, {"+15551000002", "Bob"}, {"+15551000004", "Dee"}, {"dee@example.com", "Dee"}};
// The numbers that get a request, once each.
const std::vector<std::string> kNumbers = {"+15551000001", "+15551000002", "+15551000004"};
constexpr const char* kEmail = "dee@example.com";

std::string bodyFor(const std::string& firstName) { return "Hi " + firstName + ", the court is booked"; }

// Ticks the club's members on the Contacts tab and opens the compose screen
// on them.
std::string openComposeToClubLines() {
    return "tab Contacts\n"
           "wait-for \"Groups | 1\"\n"
           "tap-row \"Groups\"\n"
           "tap-row \"Club\"\n"
           "tap \"Select All\"\n"
           "back\n"
           "back\n"
           "expect \"Selected Contacts | 3\"\n"
           "tap \"Compose\"\n"
           "expect \"Group SMS / 4/5\"\n";
}

// Ticks the club's members on the Contacts tab, writes the body, runs
// `beforeSend` and taps Send.
std::string composeToClubLines(const std::string& beforeSend = "") {
    return openComposeToClubLines() +
           "tap-row 0 0\n"
           "type \"Hi {FirstName}, the court is booked\"\n"
           "tap \"Done\"\n" +
           beforeSend + "tap \"vt_sendIcon.png\"\n";
}

// Adds the fake's Twilio account on the Settings tab, lets e-mail addresses
// count as recipients, then ticks the club's members on the Contacts tab,
// writes the body and sends through the account.
std::string sendScript(const SmsServiceFake& fake) {
    return "tab Settings\n"
           "switch \"Email Addresses\" on\n" +
           tabulink::test::addAccountLines(fake, kFromNumber) + composeToClubLines() +
           "expect \"How to Send\"\n"
           "tap-row " +
           ProgramRun::quoted(kFromNumber) +
           "\n"
           "alert \"Yes\"\n"
           "wait-for \"has been generated.\" 600\n";
}

struct ReportRow {
    std::string firstName;
    std::string mobile;
    std::int32_t sendResult = -1;
    std::string resultMessage;
};

// The one delivery report in the documents folder, named after the day the
// send started ("yyyyMMdd_result.xls"), as the program's importer reads it.
std::vector<ReportRow> readReport(const fs::path& documents, std::string& failure) {
    std::vector<fs::path> reports;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(documents, ec))
        if (std::regex_match(entry.path().filename().string(), std::regex("[0-9]{8}_result\\.xls")))
            reports.push_back(entry.path());
    if (reports.size() != 1) {
        failure = std::to_string(reports.size()) + " reports in " + documents.string();
        return {};
    }
    VTGroupMessages list;
    pf::Error error;
    if (list.importGroupMessages(reports[0].string(), error) != 0) {
        failure = error.localizedDescription;
        return {};
    }
    std::vector<ReportRow> rows;
    for (const auto& block : list.getGroupMessages()) {
        const auto& headings = block->columnHeaders;
        const auto column = [&](const std::string& heading) {
            return static_cast<std::size_t>(std::find(headings.begin(), headings.end(), heading) - headings.begin());
        };
        for (const auto& r : block->contacts)
            rows.push_back({r->fieldValueAtIndex(column("FirstName")), r->mobile, r->sendResult,
                            r->fieldValueAtIndex(column("ResultMessage"))});
    }
    return rows;
}

std::multiset<std::string> addressesOf(const std::vector<ReportRow>& rows) {
    std::multiset<std::string> out;
    for (const auto& r : rows) out.insert(r.mobile);
    return out;
}

std::multiset<std::string> addressesOf(const std::map<std::string, std::string>& rows) {
    std::multiset<std::string> out;
    for (const auto& [address, name] : rows) out.insert(address);
    return out;
}

// The club's cards imported on a fresh home, with their categories as groups.
class ContactsSendProgramTest : public tabulink::test::SmsProgramTest {
protected:
    void SetUp() override {
        passphrase_ = "contacts road passphrase";
        SmsProgramTest::SetUp();
        if (HasFatalFailure()) return;
        const fs::path vcf = dir_.path() / "people.vcf";
        tabulink::test::writeFileBytes(vcf, kSendPeople);
        const auto imported = ProgramRun::run(
            {.arguments = {"--home", home_.string(), "--import-contacts", vcf.string(), "--groups-from-categories"},
             .log = dir_.path() / "import.log",
             .virtualClock = true});
        ASSERT_TRUE(imported.exited) << imported.output;
        ASSERT_EQ(imported.status, 0) << imported.output;
    }

    // A phone-road send to the club (e-mail addresses counted), written by
    // `composeLines`, killed once its first composer was sent and the second
    // is on screen.
    void killWithTheSecondComposerUp(const std::string& composeLines, const std::string& setUpLines = "") {
        tabulink::test::PipedProgram program(dir_.path(), home_, variables(), "killed");
        ASSERT_TRUE(program.sendAndWait(setUpLines +
                                        "device texts on\n"
                                        "tab Settings\n"
                                        "switch \"Email Addresses\" on\n" +
                                        composeLines +
                                        "tap-row \"Local\"\n"
                                        "alert \"OK\"\n"
                                        "wait-for \"New Message\" 120\n"
                                        "send\n"
                                        "wait-for \"New Message\" 120\n"))
            << program.output();
        program.kill();
        ASSERT_EQ(program.wait().signal, SIGKILL);
    }

    // Each message went from the account's number with its contact's
    // first name in it.
    void expectPersonalTexts() {
        for (const auto& m : fake_->messages()) {
            SCOPED_TRACE(m.to);
            ASSERT_TRUE(kRows.count(m.to));
            EXPECT_EQ(m.from, kFromNumber);
            EXPECT_EQ(m.text, bodyFor(kRows.at(m.to)));
        }
    }
};

TEST_F(ContactsSendProgramTest, AGroupSentThroughAnAccountGetsItsTextsOnceAndAReportOfEveryRow) {
    const auto ended = run("send", sendScript(*fake_) + "alert \"OK\"\n");
    ASSERT_TRUE(ended.exited) << "ended by signal " << ended.signal << "\n" << ended.output;
    EXPECT_EQ(ended.status, 0) << ended.output;

    // A request per phone number, each with its contact's first name; none
    // for the e-mail address.
    EXPECT_EQ(fake_->messages().size(), kNumbers.size());
    for (const auto& number : kNumbers) EXPECT_EQ(fake_->messagesTo(number), 1) << number;
    expectPersonalTexts();

    std::string failure;
    const auto report = readReport(documents(), failure);
    ASSERT_EQ(report.size(), kRows.size()) << failure;
    EXPECT_EQ(addressesOf(report), addressesOf(kRows));
    for (std::size_t i = 0; i < report.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " (" + report[i].mobile + ")");
        EXPECT_EQ(report[i].firstName, kRows.count(report[i].mobile) ? kRows.at(report[i].mobile) : "(not ticked)");
        if (report[i].mobile == kEmail) {
            EXPECT_EQ(report[i].sendResult, VTSendResult::kFailed);
            EXPECT_NE(report[i].resultMessage.find("dee@example.com is an e-mail address"), std::string::npos)
                << report[i].resultMessage;
            EXPECT_NE(report[i].resultMessage.find("The message was not sent."), std::string::npos)
                << report[i].resultMessage;
        } else {
            EXPECT_EQ(report[i].sendResult, VTSendResult::kSent) << report[i].resultMessage;
        }
    }
}

class ContactsResumeProgramTest : public ContactsSendProgramTest, public testing::WithParamInterface<KillCase> {};

TEST_P(ContactsResumeProgramTest, AKilledSendResumesFromTheFilesTabAndNoNumberGetsItTwice) {
    const KillCase c = GetParam();
    const auto killed =
        run("killed", sendScript(*fake_), [&](pid_t pid) { fake_->killAtMessage(pid, c.message, c.when); });
    ASSERT_EQ(killed.signal, SIGKILL) << "the run was to be killed at message " << c.message << "\n" << killed.output;
    ASSERT_TRUE(fake_->killed());
    ASSERT_EQ(fake_->messages().size(), static_cast<std::size_t>(c.message));

    // The send to contacts names a report that has no workbook behind it:
    // the resume goes on all the same.
    const auto resumed = run("resumed",
                             "wait-for \"[Resume]\" 120\n"
                             "expect \"Unsent messages\"\n"
                             "alert \"Resume\"\n"
                             "alert \"Yes\"\n"
                             "wait-for \"has been generated.\" 600\n"
                             "alert \"OK\"\n"
                             "wait 5\n"
                             "expect-not \"Unsent messages\"\n");
    ASSERT_TRUE(resumed.exited) << "ended by signal " << resumed.signal << "\n" << resumed.output;
    EXPECT_EQ(resumed.status, 0) << resumed.output;

    EXPECT_EQ(fake_->messages().size(), kNumbers.size());
    for (const auto& number : kNumbers) EXPECT_EQ(fake_->messagesTo(number), 1) << number;
    expectPersonalTexts();
    const std::string inFlight = fake_->messages()[static_cast<std::size_t>(c.message - 1)].to;

    std::string failure;
    const auto report = readReport(documents(), failure);
    ASSERT_EQ(report.size(), kRows.size()) << failure;
    EXPECT_EQ(addressesOf(report), addressesOf(kRows));
    for (std::size_t i = 0; i < report.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " (" + report[i].mobile + ")");
        if (report[i].mobile == kEmail) {
            EXPECT_EQ(report[i].sendResult, VTSendResult::kFailed);
            EXPECT_NE(report[i].resultMessage.find("is an e-mail address"), std::string::npos);
        } else if (report[i].mobile == inFlight && report[i].sendResult != VTSendResult::kSent) {
            EXPECT_EQ(report[i].sendResult, VTSendResult::kFailed);
            EXPECT_NE(report[i].resultMessage.find(kMayHaveBeenSent), std::string::npos) << report[i].resultMessage;
        } else if (report[i].mobile == inFlight) {
            EXPECT_EQ(c.when, SmsServiceFake::KillWhen::AfterAnswer) << "a row whose answer never came reads as sent";
        } else {
            EXPECT_EQ(report[i].sendResult, VTSendResult::kSent) << report[i].resultMessage;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, ContactsResumeProgramTest,
                         testing::ValuesIn(tabulink::test::killAtEachMessage(3)), tabulink::test::killCaseName);

// The file operation of a send's ending the kill lands at, the send ended at
// its run's end or by Discard after a kill at its second message.
struct ContactsEndingKill {
    const char* name;
    bool discard;
    const char* folder;  // of the home
    std::uint32_t events;
    std::function<bool(const std::string& name)> matches;
};

class ContactsEndingProgramTest : public ContactsSendProgramTest,
                                  public testing::WithParamInterface<ContactsEndingKill> {};

// The end of a send to contacts killed at one of its file operations: the
// next start finds the send as it was (never damaged) or ended, and in the
// end there is one report; no number got its text twice, and the one never
// tried is reported unsent.
TEST_P(ContactsEndingProgramTest, TheNextStartFindsTheSendAsItWasOrEndedAndOneReportIsWritten) {
    const ContactsEndingKill& c = GetParam();
    std::string script = sendScript(*fake_);
    if (c.discard) {
        const auto killed = run("killed", script, [&](pid_t pid) {
            fake_->killAtMessage(pid, 2, SmsServiceFake::KillWhen::BeforeAnswer);
        });
        ASSERT_EQ(killed.signal, SIGKILL) << killed.output;
        script = "wait-for \"[Discard]\" 120\nalert \"Discard\"\nwait-for \"has been generated.\" 120\n";
    }
    const std::size_t sentBefore = fake_->messages().size();
    tabulink::test::FileEventWatch watch(home_ / c.folder, c.events, c.matches);
    const auto killed = runKilledAt("ending", script, watch);
    ASSERT_EQ(killed.signal, SIGKILL) << killed.output;

    // The next start: the send as it was (then ended as it was to be), or
    // ended; never damaged.
    if (const std::string answered = endTheSendTheNextStartOffers(); !answered.empty())
        EXPECT_EQ(answered, c.discard ? "Discard" : "Finish");

    for (const auto& e : fs::directory_iterator(documents()))
        EXPECT_EQ(e.path().filename().string().find('$'), std::string::npos) << e.path();
    std::string failure;
    const auto report = readReport(documents(), failure);
    ASSERT_EQ(report.size(), kRows.size()) << failure;
    EXPECT_EQ(fake_->messages().size(), c.discard ? sentBefore : kNumbers.size());
    for (const auto& number : kNumbers) EXPECT_LE(fake_->messagesTo(number), 1) << number;
    for (const auto& r : report) {
        SCOPED_TRACE(r.mobile);
        if (r.mobile == kEmail) continue;
        if (fake_->messagesTo(r.mobile) == 0) EXPECT_EQ(r.sendResult, VTSendResult::kUnsent) << r.resultMessage;
        else if (!c.discard) EXPECT_EQ(r.sendResult, VTSendResult::kSent) << r.resultMessage;
    }
}

bool isContactsReport(const std::string& name) { return std::regex_match(name, std::regex("[0-9]{8}_result\\.xls")); }
bool isContactsReportBeingWritten(const std::string& name) {
    return std::regex_match(name, std::regex("[0-9]{8}_result\\.xls\\$xlstmp\\$.*"));
}
bool isBatch(const std::string& name) { return name == "vt_smsBatch.sqlite"; }

INSTANTIATE_TEST_SUITE_P(
    Ends, ContactsEndingProgramTest,
    testing::Values(
        ContactsEndingKill{"RunsEndWhileItsReportIsWritten", false, "Documents", IN_CREATE,
                           isContactsReportBeingWritten},
        ContactsEndingKill{"RunsEndAsItsReportIsInPlace", false, "Documents", IN_MOVED_TO, isContactsReport},
        ContactsEndingKill{"RunsEndAsItsBatchGoes", false, "Library", IN_DELETE, isBatch},
        ContactsEndingKill{"DiscardWhileItsReportIsWritten", true, "Documents", IN_CREATE,
                           isContactsReportBeingWritten},
        ContactsEndingKill{"DiscardAsItsReportIsInPlace", true, "Documents", IN_MOVED_TO, isContactsReport},
        ContactsEndingKill{"DiscardAsItsBatchGoes", true, "Library", IN_DELETE, isBatch}),
    [](const testing::TestParamInfo<ContactsEndingKill>& info) { return std::string(info.param.name); });

// Through the phone ("Local"), a composer per contact (each text has its
// contact's name), killed while the second is on screen: the resume sends the
// rest, each once, and the report gives every row as sent.
TEST_F(ContactsSendProgramTest, APhoneSendKilledWithAComposerUpResumesWhatNeverReachedTheOutbox) {
    killWithTheSecondComposerUp(composeToClubLines());
    if (HasFatalFailure()) return;
    const auto resumed = run("resumed",
                             "device texts on\n"
                             "wait-for \"[Resume]\" 120\n"
                             // Named as the user knows it, not after a workbook that does not exist.
                             "expect \"The send to contacts stopped after 1 of 4 messages.\"\n"
                             "alert \"Resume\"\n"
                             "wait-for \"New Message\" 120\n"
                             "send\n"
                             "wait-for \"New Message\" 120\n"
                             "send\n"
                             "wait-for \"New Message\" 120\n"
                             "send\n"
                             "wait-for \"has been generated.\" 120\n"
                             "alert \"OK\"\n"
                             "wait 5\n"
                             "expect-not \"Unsent messages\"\n"
                             "expect-not \"New Message\"\n");
    ASSERT_TRUE(resumed.exited) << resumed.output;
    ASSERT_EQ(resumed.status, 0) << resumed.output;

    // Each address once in the outbox, with its contact's text.
    std::map<std::string, int> received;
    for (const auto& m : pf::messageui::Outbox::textMessagesSince(home_ / "Library" / "Outbox", pf::Date{0})) {
        ASSERT_EQ(m.recipients.size(), 1u);
        ++received[m.recipients[0]];
        ASSERT_TRUE(kRows.count(m.recipients[0])) << m.recipients[0];
        EXPECT_EQ(m.body, bodyFor(kRows.at(m.recipients[0])) + "\n");
    }
    EXPECT_EQ(received.size(), kRows.size());
    for (const auto& [address, count] : received) EXPECT_EQ(count, 1) << address;
    std::string failure;
    const auto report = readReport(documents(), failure);
    ASSERT_EQ(report.size(), kRows.size()) << failure;
    for (const auto& row : report) EXPECT_EQ(row.sendResult, VTSendResult::kSent) << row.mobile;
}

// Adds the photo `name` of the library's "Trip" album on the compose screen
// and waits for its row, titled `title`.
std::string addPhotoLines(const std::string& name, const std::string& title) {
    return "tap-row \"Add Attachment\"\n"
           "alert \"Photos\"\n"
           "tap-row \"Trip\"\n"
           "pick-photo " + ProgramRun::quoted("Trip/" + name) + "\n"
           "tap \"Done\"\n"
           "wait-for " + ProgramRun::quoted(title) + "\n";
}

// The bytes of each picture a message of the outbox went with, in the
// order of their names.
std::vector<std::string> picturesOf(const pf::messageui::Outbox::TextMessage& message) {
    fs::path side = message.path;
    side += ".attachments";
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(side, ec)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> pictures;
    for (const auto& f : files) {
        const auto bytes = tabulink::test::readFileBytes(f);
        pictures.emplace_back(bytes.begin(), bytes.end());
    }
    return pictures;
}

// Through the phone with a picture, killed with the second composer on
// screen and left for later; then the picture deleted on the compose screen,
// alone or with another one added for the next message. The resume offers
// itself as before and attaches the first picture to every message still to
// go; no other picture goes; the deleted picture's files go once the send
// has ended, and the new one stays with the compose screen.
struct PictureCase {
    const char* name;
    bool addAnother;
};

class ContactsPictureProgramTest : public ContactsSendProgramTest, public testing::WithParamInterface<PictureCase> {};

TEST_P(ContactsPictureProgramTest, TheResumeSendsThePictureItBeganWithAfterTheComposeScreenDeletedIt) {
    const PictureCase c = GetParam();
    using namespace tabulink::test::photos;
    const fs::path album = home_ / "Library" / "Photos" / "Trip";
    writeJpegPhoto(album / "beach.jpg", 320, 240);
    writeJpegPhoto(album / "dunes.jpg", 240, 120, kGreen, kWhite);
    killWithTheSecondComposerUp(composeToClubLines(addPhotoLines("beach.jpg", "320 x 240 px")),
                                "photo-access authorized\n");
    if (HasFatalFailure()) return;
    const fs::path library = home_ / "Library";
    const auto stored = tabulink::test::readFileBytes(library / "vt_attachment_1.jpg");
    const std::string firstPicture(stored.begin(), stored.end());
    ASSERT_FALSE(firstPicture.empty());

    std::string resume = "photo-access authorized\n"
                         "device texts on\n"
                         "wait-for \"[Resume]\" 120\n"
                         "alert \"Later\"\n" +
                         openComposeToClubLines() +
                         "expect \"320 x 240 px\"\n"
                         "tap \"Delete\" row \"320 x 240 px\"\n"
                         "expect-not \"320 x 240 px\"\n";
    if (c.addAnother) resume += addPhotoLines("dunes.jpg", "240 x 120 px");
    resume += "tab Files\n"
              "wait-for \"[Resume]\" 120\n"
              "expect \"The send to contacts stopped after 1 of 4 messages.\"\n"
              "alert \"Resume\"\n";
    for (int i = 0; i < 3; ++i) resume += "wait-for \"New Message\" 120\nsend\n";
    resume += "wait-for \"has been generated.\" 120\n"
              "alert \"OK\"\n"
              "wait 5\n"
              "expect-not \"Unsent messages\"\n";
    const auto resumed = run("resumed", resume);
    ASSERT_TRUE(resumed.exited) << resumed.output;
    ASSERT_EQ(resumed.status, 0) << resumed.output;

    // Each address once, the one before the kill too, with the first picture
    // alone.
    const auto named = [&](const std::vector<std::string>& pictures) {
        std::vector<std::string> names;
        for (const auto& p : pictures)
            names.push_back(p == firstPicture ? "the first picture"
                                              : "another picture of " + std::to_string(p.size()) + " bytes");
        return names;
    };
    std::map<std::string, int> received;
    for (const auto& m : pf::messageui::Outbox::textMessagesSince(library / "Outbox", pf::Date{0})) {
        ASSERT_EQ(m.recipients.size(), 1u);
        SCOPED_TRACE(m.recipients[0]);
        ++received[m.recipients[0]];
        EXPECT_EQ(named(picturesOf(m)), std::vector<std::string>{"the first picture"});
    }
    EXPECT_EQ(received.size(), kRows.size());
    for (const auto& [address, count] : received) EXPECT_EQ(count, 1) << address;

    EXPECT_FALSE(fs::exists(library / "vt_attachment_1.jpg"));
    EXPECT_FALSE(fs::exists(library / "vt_attachment_1_thumb.jpg"));
    EXPECT_EQ(fs::exists(library / "vt_attachment_2.jpg"), c.addAnother);
    EXPECT_EQ(fs::exists(library / "vt_attachment_2_thumb.jpg"), c.addAnother);
}

INSTANTIATE_TEST_SUITE_P(DeletedOnTheComposeScreen, ContactsPictureProgramTest,
                         testing::Values(PictureCase{"Deleted", false}, PictureCase{"DeletedAndAnotherAdded", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
