#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FileEventWatch.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/sms/SmsServiceFake.h"

namespace tabulink::test {

// The built program on scripts, on a fresh home (home_, not yet made), sending
// through a text-message service's loopback fake (fake_, Twilio unless a case
// puts another in its place before it runs the program) over TLS, with its
// keychain file under a passphrase (passphrase_).
class SmsProgramTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The fake's address, the test authority and the passphrase, as the
    // program reads them from its environment.
    std::map<std::string, std::string> variables() const;

    // Writes the script and runs the program on the home; `beforeStart` sees
    // the child's pid before it runs.
    ProgramRun::Ended run(const std::string& name, const std::string& script,
                          const std::function<void(pid_t)>& beforeStart = {}, bool virtualClock = true);
    // The same, but the program is only started: the test goes on beside it
    // and waits for it (wait()) when it chooses.
    std::unique_ptr<ProgramRun> start(const std::string& name, const std::string& script, bool virtualClock = true);
    // Runs the script, the program killed at the first file event `watch`
    // (made before the program starts) sees; a program that ends first, or
    // is never killed, fails the case.
    ProgramRun::Ended runKilledAt(const std::string& name, const std::string& script, FileEventWatch& watch);
    // The next start after a send's end was cut short: a send it asks about
    // (as it was) is ended the way it is offered, by Finish or Discard, its
    // report written. The answer taken; "" when nothing was asked (the send
    // had ended). A send offered as damaged fails the case.
    std::string endTheSendTheNextStartOffers();

    std::filesystem::path documents() const { return home_ / "Documents"; }

    TempDir dir_;
    std::filesystem::path home_;
    // The keychain file's passphrase the program is given.
    std::string passphrase_ = "road test passphrase";
    // The locale the program runs in (its LANG and LC_ALL); empty: C, whose
    // screens speak English.
    std::string locale_;
    std::unique_ptr<SmsServiceFake> fake_ = std::make_unique<TwilioFake>();
};

// The lines of a script, from the Settings tab, that add the fake's account
// sending from `fromNumber` through "SMS Service Accounts" (its service's
// section: 0 Twilio, 1 Nexmo) and wait until the list shows it, then go back.
std::string addAccountLines(const SmsServiceFake& fake, const std::string& fromNumber, int section = 0);

// A run killed at one message it sends, before or after the service answers.
struct KillCase {
    int message;  // 1-based, among the messages the service takes
    SmsServiceFake::KillWhen when;
};

// Each of the first `messages` messages, before its answer, then after it.
std::vector<KillCase> killAtEachMessage(int messages);

// "BeforeAnswerToMessage1" and the like.
std::string killCaseName(const testing::TestParamInfo<KillCase>& info);

}  // namespace tabulink::test
