/*
 * Runs the built program as a child process on scripts written into a temporary directory, against
 * the fake text-message service held in fake_. SetUp checks that the program exists and picks
 * home_ under the temporary directory. Each run writes its script and log there and passes
 * variables() as the child's environment. It then waits for the child (run), returns it still
 * running (start), or has it killed at a file event (runKilledAt). TearDown destroys the fake
 * before checking that detached work has finished, and the free helpers build account-adding
 * script lines and kill-point test parameters.
 */
#include "tests/support/sms/SmsProgramTest.h"

#include "platform/foundation/Threads.h"

namespace tabulink::test {

// ASSERT ends the case at once when the binary is missing, and home_ is then left unset.
void SmsProgramTest::SetUp() {
    ASSERT_TRUE(std::filesystem::exists(programPath()))
        << programPath() << " is missing: build the tabulink target first";
    // Only the path is chosen; nothing here creates the directory.
    home_ = dir_.path() / "home";
}

void SmsProgramTest::TearDown() {
    // The fake's server thread is reaped before the case ends, so no
    // finished thread is left unjoined at exit.
    fake_.reset();
    EXPECT_TRUE(pf::waitForDetachedWork());
}

// Built anew for every run from the current fake_, passphrase_ and locale_, so a case may replace
// fake_ or change these fields between runs.
std::map<std::string, std::string> SmsProgramTest::variables() const {
    std::map<std::string, std::string> variables = {{fake_->addressVariable(), fake_->baseURL()},
                                                    {"SSL_CERT_FILE", SmsServiceFake::certificateAuthorityFile()},
                                                    {"TABULINK_KEYCHAIN_PASSPHRASE", passphrase_}};
    // A non-empty locale sets LANG and LC_ALL to the same value; an empty one leaves both out of
    // the map.
    if (!locale_.empty()) variables["LANG"] = variables["LC_ALL"] = locale_;
    return variables;
}

namespace {

// The script and log are named after `name`, so two runs with the same name in one case use the
// same files. A launch with no positive pid is a non-fatal failure, and the child is still
// returned.
std::unique_ptr<ProgramRun> programOnScript(const std::filesystem::path& dir, const std::filesystem::path& home,
                                            const std::string& name, const std::string& script,
                                            std::map<std::string, std::string> variables, bool virtualClock) {
    const std::filesystem::path file = dir / (name + ".script");
    writeFileBytes(file, script);
    auto child = std::make_unique<ProgramRun>(ProgramRun::Options{.arguments = ProgramRun::scriptArguments(home, file),
                                                                  .variables = std::move(variables),
                                                                  .log = dir / (name + ".log"),
                                                                  .virtualClock = virtualClock});
    EXPECT_GT(child->pid(), 0) << "the program could not be started";
    return child;
}

}  // namespace

ProgramRun::Ended SmsProgramTest::run(const std::string& name, const std::string& script,
                                      const std::function<void(pid_t)>& beforeStart, bool virtualClock) {
    std::unique_ptr<ProgramRun> child = programOnScript(dir_.path(), home_, name, script, variables(), virtualClock);
    // beforeStart runs between creating the child and start(), and only for a positive pid. For
    // example, a kill point set on the fake for that pid is in place before the program can send
    // anything.
    if (beforeStart && child->pid() > 0) beforeStart(child->pid());
    child->start();
    return child->wait();
}

std::unique_ptr<ProgramRun> SmsProgramTest::start(const std::string& name, const std::string& script,
                                                  bool virtualClock) {
    std::unique_ptr<ProgramRun> child = programOnScript(dir_.path(), home_, name, script, variables(), virtualClock);
    child->start();
    return child;
}

ProgramRun::Ended SmsProgramTest::runKilledAt(const std::string& name, const std::string& script,
                                              FileEventWatch& watch) {
    // watch must already be armed. killAt gets the child's pid after start, and a false result is
    // a non-fatal failure, after which wait still collects however the child ended.
    std::unique_ptr<ProgramRun> child = start(name, script);
    EXPECT_TRUE(watch.killAt(child->pid())) << name << ": the program was not killed at the file event";
    return child->wait();
}

std::string SmsProgramTest::endTheSendTheNextStartOffers() {
    // The script waits 5, then dumps the screen, and the dump decides the path. [Finish] is looked
    // for before [Discard], so a screen showing both yields Finish.
    const ProgramRun::Ended next = run("next", "wait 5\ndump\n");
    EXPECT_TRUE(next.exited) << next.output;
    EXPECT_EQ(next.output.find("damaged"), std::string::npos) << next.output;
    std::string button;
    if (next.output.find("[Finish]") != std::string::npos) button = "Finish";
    else if (next.output.find("[Discard]") != std::string::npos) button = "Discard";
    // No button was offered: the screen must then show neither unfinished-send heading, and "" is
    // returned.
    if (button.empty()) {
        EXPECT_EQ(next.output.find("Unsent messages"), std::string::npos) << next.output;
        EXPECT_EQ(next.output.find("Unfinished send"), std::string::npos) << next.output;
        return button;
    }
    // Presses the offered button, waits up to 120 for the report notice and dismisses it with OK.
    // A nonzero exit status fails the case, but the button is still returned.
    const ProgramRun::Ended ended = run("ended", "wait-for \"[" + button + "]\" 120\n"
                                                "alert \"" + button + "\"\n"
                                                "wait-for \"has been generated.\" 120\n"
                                                "alert \"OK\"\n");
    EXPECT_EQ(ended.status, 0) << ended.output;
    return button;
}

// Row "section 0" opens the add form of that section. For example, section 1 taps row "1 0" and
// waits for "[1.0] " followed by the number. Form rows 0, 1 and 2 take the user, the secret and
// the sender number, each passed through ProgramRun::quoted.
std::string addAccountLines(const SmsServiceFake& fake, const std::string& fromNumber, int section) {
    const std::string row = std::to_string(section) + " 0";
    return "tap-row \"SMS Service Accounts\"\n"
           "tap-row " + row + "\n"
           "expect \"New Account\"\n"
           "tap \"\" row 0 0\n"
           "type " + ProgramRun::quoted(fake.user()) + "\n"
           "tap \"\" row 1 0\n"
           "type " + ProgramRun::quoted(fake.secret()) + "\n"
           "tap \"\" row 2 0\n"
           "type " + ProgramRun::quoted(fromNumber) + "\n"
           "tap \"Done\"\n"
           "wait-for " + ProgramRun::quoted("[" + std::to_string(section) + ".0] " + fromNumber) + " 120\n"
           "back\n";
}

// Cases are grouped by timing: for 2 messages the order is {1,Before}, {2,Before}, {1,After},
// {2,After}. A count of 0 or less gives an empty list.
std::vector<KillCase> killAtEachMessage(int messages) {
    std::vector<KillCase> cases;
    for (const auto when : {SmsServiceFake::KillWhen::BeforeAnswer, SmsServiceFake::KillWhen::AfterAnswer})
        for (int message = 1; message <= messages; ++message) cases.push_back({message, when});
    return cases;
}

// For example, {3, AfterAnswer} is named AfterAnswerToMessage3; any value other than BeforeAnswer
// reads as After.
std::string killCaseName(const testing::TestParamInfo<KillCase>& info) {
    return std::string(info.param.when == SmsServiceFake::KillWhen::BeforeAnswer ? "Before" : "After") +
           "AnswerToMessage" + std::to_string(info.param.message);
}

}  // namespace tabulink::test
