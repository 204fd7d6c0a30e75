// Who may hold the upload server's slots, on loopback and the virtual clock:
// strangers that connect and show no token wait apart from the slots, are
// closed after a few seconds, and the oldest of them make room for a
// newcomer, so a browser with the token gets the page however many of them
// are open or however fast they come back; token holders beyond the slots
// get a 503 with a page that says why; what strangers are refused, and the
// connections they reset, are counted in the log, not written line by line.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/upload/LoopbackClient.h"
#include "tests/upload/UploadScreenHarness.h"
#include "upload/HSConnection.h"
#include "upload/HSServer.h"
#include "upload/RLSocket.h"

using tabulink::test::LoopbackClient;
using tabulink::test::UploadScreenHarness;

namespace {

class UploadAdmissionTest : public tabulink::test::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        harness = std::make_unique<UploadScreenHarness>();
        ASSERT_TRUE(harness->screen);
        ASSERT_NE(harness->port(), 0);
        token = harness->screen->token();
    }
    void TearDown() override {
        harness.reset();
        pf::setLogFile({}, pf::LogLevel::Debug);
        pf::setLogThreshold(pf::LogLevel::Warning);
    }

    std::string getPage() const { return "GET /" + token + "/ HTTP/1.1\r\nHost: h\r\n\r\n"; }
    std::size_t connections() const { return harness->screen->server()->numberOfHTTPConnections(); }

    // Opens `count` connections that say nothing, and waits until the
    // server holds them all.
    std::vector<std::unique_ptr<LoopbackClient>> strangers(std::size_t count) {
        std::vector<std::unique_ptr<LoopbackClient>> out;
        const std::size_t before = connections();
        for (std::size_t i = 0; i < count; ++i) out.push_back(std::make_unique<LoopbackClient>(harness->port()));
        EXPECT_TRUE(pf::RunLoop::main().runUntil([&] { return connections() >= before + count; }, 1));
        return out;
    }

    // From here on the log's lines, info among them, go to logFile() (standard
    // error takes those at `standardErrorLevel`), as the program keeps them.
    bool logToAFile(pf::LogLevel standardErrorLevel) {
        pf::setLogThreshold(pf::LogLevel::Info);
        return pf::setLogFile(logFile(), standardErrorLevel);
    }
    std::filesystem::path logFile() const { return logs_.path() / "tabulink.log"; }

    tabulink::test::TempDir logs_;
    pf::ScopedVirtualClock clock{1'700'000'000};
    std::unique_ptr<UploadScreenHarness> harness;
    std::string token;
};

TEST_F(UploadAdmissionTest, StrangersWhoSayNothingNeverKeepTheBrowserOut) {
    // As many as may wait at once, twice the slots.
    auto idle = strangers(HSServer::kMaxPendingConnections);

    // The browser comes after them and gets the page at once.
    const double start = pf::Clock::now();
    LoopbackClient browser(harness->port());
    browser.send(getPage());
    ASSERT_TRUE(browser.waitForResponses(1, 1));
    EXPECT_LT(pf::Clock::now() - start, 1);
    ASSERT_EQ(browser.responses().size(), 1u);
    EXPECT_EQ(browser.responses()[0].status, 200);
    EXPECT_NE(browser.responses()[0].body.find("<form"), std::string::npos);
    // The one that had waited longest made room for it.
    ASSERT_TRUE(idle[0]->waitForClose(1));
    EXPECT_TRUE(idle[0]->received().empty());

    // The others are let go after their short limit, without a reply; the
    // browser, admitted, stays.
    for (std::size_t i = 1; i < idle.size(); ++i) EXPECT_FALSE(idle[i]->closed()) << i;
    const double waited = pf::Clock::now() - start;
    pf::RunLoop::main().runUntil([] { return false; }, HSConnection::kAdmissionSeconds - 1 - waited);
    for (std::size_t i = 1; i < idle.size(); ++i) EXPECT_FALSE(idle[i]->closed()) << i;
    pf::RunLoop::main().runUntil([] { return false; }, 2 + RLSocket::kLingerSeconds);
    for (std::size_t i = 1; i < idle.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(idle[i]->closed());
        EXPECT_TRUE(idle[i]->received().empty());
    }
    EXPECT_FALSE(browser.closed());
    browser.send(getPage());
    ASSERT_TRUE(browser.waitForResponses(2, 1));
    EXPECT_EQ(browser.responses()[1].status, 200);
}

TEST_F(UploadAdmissionTest, WhatARequestLineEarnsAConnection) {
    const struct {
        const char* name;
        std::string request;
        int status;
        bool closes;  // after its reply
    } cases[] = {
        {"the page under the token", getPage(), 200, false},
        {"the token after blank lines", "\r\n\r\n" + getPage(), 200, false},
        {"the token, asking to close", "GET /" + token + "/ HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", 200,
         true},
        {"no token", "GET / HTTP/1.1\r\nHost: h\r\n\r\n", 404, true},
        {"a wrong token", "GET /aaaaaaaaaa/ HTTP/1.1\r\nHost: h\r\n\r\n", 404, true},
        {"the token in the query only", "GET /?" + token + "/ HTTP/1.1\r\nHost: h\r\n\r\n", 404, true},
        {"not HTTP", "\x16\x03\x01\x02\x01\r\n\r\n", 400, true},
        {"the token in bare line feeds", "GET /" + token + "/ HTTP/1.1\nHost: h\n\n", 200, false},
        {"the token in an absolute-form target",
         "GET http://127.0.0.1:" + std::to_string(harness->port()) + "/" + token + "/ HTTP/1.1\r\nHost: h\r\n\r\n", 200,
         false},
        {"a wrong token in an absolute-form target", "GET http://h/aaaaaaaaaa/ HTTP/1.1\r\nHost: h\r\n\r\n", 404, true},
        {"the token in HTTP/1.0", "GET /" + token + "/ HTTP/1.0\r\n\r\n", 505, true},
        // Answered at the request line, the head not waited for.
        {"the token in HTTP/3.0", "GET /" + token + "/ HTTP/3.0\r\n", 505, true},
        {"the token without a version", "GET /" + token + "/\r\n", 400, true},
        {"no version, elsewhere", "GET /\r\n", 400, true},
        {"the token without a Host", "GET /" + token + "/ HTTP/1.1\r\n\r\n", 400, true},
        {"the token with two Hosts", "GET /" + token + "/ HTTP/1.1\r\nHost: h\r\nHost: i\r\n\r\n", 400, true},
        {"the token with a folded line", "GET /" + token + "/ HTTP/1.1\r\nHost: h\r\nX-A: a\r\n b\r\n\r\n", 400,
         true},
        {"a request line too long, under the token",
         "GET /" + token + "/" + std::string(HSConnection::kMaxLineBytes, 'x') + " HTTP/1.1\r\nHost: h\r\n\r\n", 414,
         true},
        {"a request line too long, elsewhere",
         "GET /" + std::string(HSConnection::kMaxLineBytes, 'x') + " HTTP/1.1\r\nHost: h\r\n\r\n", 414, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client(harness->port());
        client.send(c.request);
        ASSERT_TRUE(client.waitForResponses(1, 1));
        auto replies = client.responses();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].status, c.status);
        if (c.closes) {
            EXPECT_EQ(replies[0].headers.value("Connection").value_or(""), "close");
            client.shutdownWriting();
            EXPECT_TRUE(client.waitForClose(RLSocket::kLingerSeconds + 1));
        } else {
            pf::RunLoop::main().runUntil([] { return false; }, HSConnection::kAdmissionSeconds + 1);
            EXPECT_FALSE(client.closed());
        }
    }
}

TEST_F(UploadAdmissionTest, ANewcomerThatHasSentNothingNeverPushesOutOneThatHas) {
    // As many as may wait, each with a request line begun and never ended.
    auto talkers = strangers(HSServer::kMaxPendingConnections);
    for (auto& talker : talkers) talker->send("GET /aaaaaaaaaa/");
    UploadScreenHarness::spin(0.1);

    // One more that says nothing is the one closed.
    LoopbackClient silent(harness->port());
    ASSERT_TRUE(silent.waitForClose(1));
    EXPECT_TRUE(silent.received().empty());
    for (const auto& talker : talkers) EXPECT_FALSE(talker->closed());

    // A browser whose request is in takes the place of the longest waiting.
    LoopbackClient browser(harness->port());
    browser.send(getPage());
    ASSERT_TRUE(browser.waitForResponses(1, 1));
    EXPECT_EQ(browser.responses()[0].status, 200);
    EXPECT_TRUE(talkers[0]->waitForClose(1));
    for (std::size_t i = 1; i < talkers.size(); ++i) EXPECT_FALSE(talkers[i]->closed()) << i;
}

TEST_F(UploadAdmissionTest, StrangersWhoComeBackAsFastAsTheyAreClosedNeverCostABrowserItsReply) {
    // Strangers that say nothing, and open a new connection the moment one
    // is closed; some also leave by themselves. Each browser comes between
    // two waves of them, more than the waiting room holds, all queued at
    // once, its request sent before the server has taken any of them.
    const std::size_t wave = HSServer::kMaxPendingConnections + 16;
    std::vector<std::unique_ptr<LoopbackClient>> crowd(2 * wave);
    auto comeBack = [&] {
        for (auto& stranger : crowd)
            if (stranger->closed()) stranger = std::make_unique<LoopbackClient>(harness->port());
    };
    for (int probe = 0; probe < 12; ++probe) {
        SCOPED_TRACE(probe);
        // They leave and come back, half of them before the browser and half
        // after it.
        for (std::size_t i = 0; i < wave; ++i) crowd[i] = std::make_unique<LoopbackClient>(harness->port());
        LoopbackClient browser(harness->port());
        browser.send(getPage());
        for (std::size_t i = wave; i < crowd.size(); ++i) crowd[i] = std::make_unique<LoopbackClient>(harness->port());
        int passes = 0;
        pf::RunLoop::main().runUntil(
            [&] {
                comeBack();
                return ++passes > 50000 || browser.closed() || !browser.responses().empty();
            },
            HSConnection::kAdmissionSeconds);
        const auto replies = browser.responses();
        ASSERT_EQ(replies.size(), 1u) << (browser.closed() ? "closed without a reply" : "no reply yet");
        EXPECT_EQ(replies[0].status, 200);
    }
}

TEST_F(UploadAdmissionTest, RefusalsOfStrangersAreCountedInTheLogNotWrittenOneByOne) {
    ASSERT_TRUE(logToAFile(pf::LogLevel::Error));
    const std::string strangers[] = {
        "GET /aaaaaaaaaa/ HTTP/1.1\r\nHost: h\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: h\r\n\r\n",
        "\x16\x03\x01\x02\x01\r\n\r\n",
        "DELETE /x HTTP/1.1\r\nHost: h\r\n\r\n",
    };
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        for (const std::string& request : strangers) {
            LoopbackClient client(harness->port());
            client.send(request);
            ASSERT_TRUE(client.waitForResponses(1, 1));
        }
    }
    // A token holder's refusal is its own line.
    LoopbackClient holder(harness->port());
    holder.send("DELETE /" + token + "/x HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(holder.waitForResponses(1, 1));
    EXPECT_EQ(holder.responses()[0].status, 405);

    pf::RunLoop::main().runUntil([] { return false; }, HSServer::kRefusalReportSeconds + 1);
    const auto bytes = tabulink::test::readFileBytes(logFile());
    const std::string log(bytes.begin(), bytes.end());
    const auto count = [&](const std::string& text) { return tabulink::test::occurrences(log, text); };
    EXPECT_EQ(count("HTTP Server: " + std::to_string(kRounds * std::size(strangers)) +
                    " requests refused in the last minute\n"),
              1u)
        << log;
    EXPECT_EQ(count("refused in the last minute"), 1u) << log;
    EXPECT_EQ(count("Error 404"), 0u) << log;
    EXPECT_EQ(count("Error 400"), 0u) << log;
    EXPECT_EQ(count("Error 405 - Method Not Allowed: DELETE\n"), 1u) << log;

    // Counted afresh after each report; what is left is said when the
    // server stops.
    LoopbackClient late(harness->port());
    late.send(strangers[0]);
    ASSERT_TRUE(late.waitForResponses(1, 1));
    harness.reset();
    const auto after = tabulink::test::readFileBytes(logFile());
    EXPECT_NE(std::string(after.begin(), after.end()).find("HTTP Server: 1 request refused in the last minute\n"),
              std::string::npos);
}

// Strangers that reset their connections, before the server has opened them
// or after, are counted into the same line once a minute; the terminal
// hears nothing of them and the log keeps its earlier lines.
TEST_F(UploadAdmissionTest, StrangersThatResetTheirConnectionsAreCountedNotWrittenOneByOne) {
    ASSERT_TRUE(logToAFile(pf::LogLevel::Warning));
    pf::log("before the strangers");
    const struct {
        const char* name;
        bool waitUntilHeld;    // the server holds the connection before it is reset
        const char* sent;      // before the reset
    } ways[] = {
        {"at once", false, ""},
        {"once held", true, ""},
        {"inside a request line", true, "GET /aaaaa"},
    };
    constexpr int kRounds = 30;
    testing::internal::CaptureStderr();
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& w : ways) {
            const std::size_t before = connections();
            LoopbackClient client(harness->port());
            if (*w.sent) client.send(w.sent);
            if (w.waitUntilHeld)
                ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return connections() > before; }, 1)) << w.name;
            client.reset();
            ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return connections() == before; }, 1)) << w.name;
        }
    }
    // A browser that shows the token and then resets is no stranger: not
    // counted with them.
    LoopbackClient browser(harness->port());
    browser.send(getPage());
    ASSERT_TRUE(browser.waitForResponses(1, 1));
    browser.reset();
    pf::RunLoop::main().runUntil([] { return false; }, HSServer::kRefusalReportSeconds + 1);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown, "");

    const auto bytes = tabulink::test::readFileBytes(logFile());
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_NE(log.find("HTTP Server: " + std::to_string(kRounds * std::size(ways)) +
                       " connections reset before they were admitted in the last minute\n"),
              std::string::npos)
        << log;
    // That one line, after the line before them, and nothing else about them.
    EXPECT_NE(log.find("tabulink[info]: before the strangers\n"), std::string::npos) << log;
    std::size_t lines = 0;
    for (std::size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1)) ++lines;
    EXPECT_EQ(lines, 2u) << log;
}

TEST_F(UploadAdmissionTest, PastTheSlotsATokenHolderIsToldToComeBack) {
    std::vector<std::unique_ptr<LoopbackClient>> holders;
    for (std::size_t i = 0; i < HSServer::kMaxConnections; ++i) {
        holders.push_back(std::make_unique<LoopbackClient>(harness->port()));
        holders.back()->send(getPage());
        ASSERT_TRUE(holders.back()->waitForResponses(1, 1));
        ASSERT_EQ(holders.back()->responses()[0].status, 200);
    }
    // Strangers cannot take what frees up, nor push out the holders.
    auto idle = strangers(HSServer::kMaxPendingConnections);
    LoopbackClient late(harness->port());
    late.send(getPage());
    ASSERT_TRUE(late.waitForResponses(1, 1));
    const auto reply = late.responses()[0];
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.headers.value("Content-Type").value_or(""), "text/html; charset=UTF-8");
    EXPECT_NE(reply.body.find("Too many browsers are using the upload page. Please try again in a moment."),
              std::string::npos)
        << reply.body;
    EXPECT_NE(reply.body.find("<form"), std::string::npos) << reply.body;
    for (const auto& h : holders) EXPECT_FALSE(h->closed());

    // Once a holder leaves, the next token holder is served.
    holders.pop_back();
    pf::RunLoop::main().runUntil([] { return false; }, 0.5);
    LoopbackClient next(harness->port());
    next.send(getPage());
    ASSERT_TRUE(next.waitForResponses(1, 1));
    EXPECT_EQ(next.responses()[0].status, 200);
}

}  // namespace
