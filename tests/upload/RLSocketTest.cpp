// The run-loop socket on loopback: listening on both families at one port,
// terminator reads that hand out one line at a time, the maximum length,
// writes in order with their tags, time-outs on the virtual clock (no bytes
// in flight there), the peer's close, graceful ends that still deliver the
// last bytes, connecting out, and a socket released from its own callback.
#include "upload/RLSocket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "tests/upload/LoopbackClient.h"

namespace {

using tabulink::test::LoopbackClient;

// Records what a socket tells; hooks let a case answer.
class Recorder : public RLSocketDelegate {
public:
    // Server sockets from the listener are kept alive here; clearing the vector releases them.
    std::vector<std::shared_ptr<RLSocket>> accepted;
    // Each delivered read as (tag, data), in delivery order.
    std::vector<std::pair<long, std::string>> reads;
    std::vector<long> writes;
    // One entry per willDisconnectWithError call; a peer's orderly close still adds one, whose
    // isError() is false.
    std::vector<pf::Error> disconnectErrors;
    int disconnects = 0;
    int connects = 0;
    // Optional hooks, called after recording, so a case can queue its next read from inside the
    // callback.
    std::function<void(RLSocket&)> onConnect;
    std::function<void(RLSocket&, const std::string&, long)> onRead;

    void onSocket_didAcceptNewSocket(RLSocket&, const std::shared_ptr<RLSocket>& s) override { accepted.push_back(s); }
    void onSocket_didConnectToHost_port(RLSocket& s, const std::string&, std::uint16_t) override {
        ++connects;
        if (onConnect) onConnect(s);
    }
    void onSocket_didReadData_withTag(RLSocket& s, const std::string& data, long tag) override {
        reads.emplace_back(tag, data);
        if (onRead) onRead(s, data, tag);
    }
    void onSocket_didWriteDataWithTag(RLSocket&, long tag) override { writes.push_back(tag); }
    void onSocket_willDisconnectWithError(RLSocket&, const pf::Error& error) override {
        disconnectErrors.push_back(error);
    }
    void onSocketDidDisconnect(RLSocket&) override { ++disconnects; }
};

// Returns false if limit seconds pass first; the cases wrap it in ASSERT_TRUE to fail on that.
bool runUntil(const std::function<bool()>& done, double limit = 20) {
    return pf::RunLoop::main().runUntil(done, limit);
}

// Scans the interfaces for ::1 so the dual-stack case can skip where IPv6 loopback is absent.
bool hasIPv6Loopback() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* a = list; a; a = a->ifa_next)
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET6 &&
            IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr))
            found = true;
    ::freeifaddrs(list);
    return found;
}

class RLSocketTest : public testing::Test {
protected:
    // Port 0 lets the system choose a free port, read back with localPort, and each case gets a
    // fresh listener and recorder.
    void SetUp() override {
        recorder = std::make_shared<Recorder>();
        listener = RLSocket::create(recorder);
        pf::Error error;
        ASSERT_TRUE(listener->acceptOnAddress("localhost", 0, &error)) << error.localizedDescription;
        port = listener->localPort();
        ASSERT_NE(port, 0);
    }

    // A client connected and its server side accepted and open.
    std::unique_ptr<LoopbackClient> connectClient(bool ipv6 = false) {
        // The wait is on connects rather than accepted, because the connect callback is where
        // cases queue their first server-side read; waiting past the earlier count ties the wait
        // to this client.
        const std::size_t before = recorder->connects;
        auto client = std::make_unique<LoopbackClient>(port, ipv6);
        EXPECT_TRUE(runUntil([&] { return static_cast<std::size_t>(recorder->connects) > before; }));
        return client;
    }

    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<RLSocket> listener;
    std::uint16_t port = 0;
};

// accepted[0] is the IPv4 peer and accepted[1] the IPv6 one, since connectClient waits for each
// accept before the next client is made.
TEST_F(RLSocketTest, ListensOnIPv4AndIPv6AtOnePort) {
    if (!hasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback";
    EXPECT_TRUE(listener->isIPv4());
    EXPECT_TRUE(listener->isIPv6());
    auto v4 = connectClient(false);
    auto v6 = connectClient(true);
    ASSERT_EQ(recorder->accepted.size(), 2u);
    EXPECT_TRUE(recorder->accepted[0]->isIPv4());
    EXPECT_EQ(recorder->accepted[0]->connectedHost(), "127.0.0.1");
    EXPECT_TRUE(recorder->accepted[1]->isIPv6());
    EXPECT_EQ(recorder->accepted[1]->connectedHost(), "::1");
    EXPECT_EQ(recorder->accepted[1]->localPort(), port);
}

// Listening again on a socket that already listens, or listening with no delegate, throws
// logic_error.
TEST_F(RLSocketTest, ListeningTwiceOrWithoutADelegateIsAProgrammingError) {
    EXPECT_THROW(listener->acceptOnPort(0), std::logic_error);
    auto orphan = RLSocket::create();
    EXPECT_THROW(orphan->acceptOnPort(0), std::logic_error);
    // A port another socket holds is an error, not an exception.
    auto other = RLSocket::create(recorder);
    pf::Error error;
    EXPECT_FALSE(other->acceptOnAddress("localhost", port, &error));
    EXPECT_EQ(error.domain, pf::kPOSIXErrorDomain);
    EXPECT_EQ(error.code, EADDRINUSE);
}

TEST_F(RLSocketTest, LineReadsHandOutEachLineOfOnePacketAlone) {
    // 8190 is the maximum line length and 15 the tag; each read re-arms from onRead until the
    // blank line arrives.
    recorder->onConnect = [](RLSocket& s) { s.readDataToData(RLSocket::CRLFData(), -1, 8190, 15); };
    recorder->onRead = [](RLSocket& s, const std::string& line, long) {
        if (line != "\r\n") s.readDataToData(RLSocket::CRLFData(), -1, 8190, 15);
    };
    auto client = connectClient();
    // Longer than one pre-buffered piece, so lines wait in the buffer and
    // one straddles two pieces.
    const std::string filler(300, 'f');
    // The head is 16 + 9 + 312 + 6 + 2 = 345 bytes, giving five reads, with the 4 bytes NEXT left
    // in the buffer.
    client->send("GET / HTTP/1.1\r\nHost: a\r\nX-Filler: " + filler + "\r\nX: y\r\n\r\nNEXT");
    ASSERT_TRUE(runUntil([&] { return recorder->reads.size() == 5; }));
    const std::vector<std::string> expected = {"GET / HTTP/1.1\r\n", "Host: a\r\n", "X-Filler: " + filler + "\r\n",
                                               "X: y\r\n", "\r\n"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(recorder->reads[i].first, 15);
        EXPECT_EQ(recorder->reads[i].second, expected[i]);
    }
    // What follows the blank line waits for the next read.
    auto server = recorder->accepted.at(0);
    // Length 4 with tag 16 takes exactly the NEXT kept from after the terminator.
    server->readDataToLength(4, -1, 16);
    ASSERT_TRUE(runUntil([&] { return recorder->reads.size() == 6; }));
    EXPECT_EQ(recorder->reads[5], (std::pair<long, std::string>{16, "NEXT"}));
}

TEST_F(RLSocketTest, ALineLongerThanTheMaximumClosesWithCode3) {
    // A 100-byte maximum against a 152-byte line means the terminator is never found within the
    // limit, so the socket closes with kReadMaxedOutError and no read is delivered.
    recorder->onConnect = [](RLSocket& s) { s.readDataToData(RLSocket::CRLFData(), -1, 100, 15); };
    auto client = connectClient();
    client->send(std::string(150, 'a') + "\r\n");
    ASSERT_TRUE(runUntil([&] { return recorder->disconnects == 1; }));
    ASSERT_EQ(recorder->disconnectErrors.size(), 1u);
    EXPECT_EQ(recorder->disconnectErrors[0].domain, RLSocket::kErrorDomain);
    EXPECT_EQ(recorder->disconnectErrors[0].code, RLSocket::kReadMaxedOutError);
    EXPECT_EQ(recorder->disconnectErrors[0].localizedDescription, "Read operation reached set maximum length");
    EXPECT_TRUE(recorder->reads.empty());
    EXPECT_TRUE(client->waitForClose());
}

TEST_F(RLSocketTest, ALineLongerThanTheMaximumIsHandedOutWhenAskedAndTheSocketStays) {
    recorder->onConnect = [](RLSocket& s) {
        // HandOut delivers the first 100 bytes as a read instead of closing.
        s.readDataToData(RLSocket::CRLFData(), -1, 100, 15, RLSocket::AtMaximum::HandOut);
    };
    auto client = connectClient();
    client->send(std::string(150, 'a') + "\r\n");
    ASSERT_TRUE(runUntil([&] { return recorder->reads.size() == 1; }));
    EXPECT_EQ(recorder->reads[0], (std::pair<long, std::string>{15, std::string(100, 'a')}));
    // The rest of the line is still there for the next read.
    auto server = recorder->accepted.at(0);
    server->readDataToData(RLSocket::CRLFData(), -1, 100, 15, RLSocket::AtMaximum::HandOut);
    ASSERT_TRUE(runUntil([&] { return recorder->reads.size() == 2; }));
    // The second read gets the remaining 150 - 100 = 50 bytes and the CRLF.
    EXPECT_EQ(recorder->reads[1].second, std::string(50, 'a') + "\r\n");
    EXPECT_TRUE(server->isConnected());
    EXPECT_TRUE(recorder->disconnectErrors.empty());
}

TEST_F(RLSocketTest, WhatThePeerHasSentCountsBeforeAnyReadTakesIt) {
    auto client = connectClient();
    auto server = recorder->accepted.at(0);
    // hasUnreadBytes counts bytes still in the socket as well as bytes a pending read has
    // buffered.
    EXPECT_FALSE(server->hasUnreadBytes());
    client->send("GET");
    ASSERT_TRUE(runUntil([&] { return server->hasUnreadBytes(); }, 5));
    server->readDataToLength(3, -1, 16);
    ASSERT_TRUE(runUntil([&] { return recorder->reads.size() == 1; }));
    EXPECT_FALSE(server->hasUnreadBytes());
    // Bytes a terminator read has taken but not handed out count too.
    server->readDataToData(RLSocket::CRLFData(), -1, 16);
    client->send(" / HTTP");
    // After GET is consumed, the terminator read takes the 7 bytes of " / HTTP" but, finding no
    // CRLF, delivers nothing.
    std::uint64_t taken = 0;
    ASSERT_TRUE(runUntil([&] {
        // Only taken is asked for; it gets the bytes the current read holds.
        server->progressOfReadReturningTag(nullptr, &taken, nullptr);
        return taken == 7;
    }, 5));
    EXPECT_TRUE(server->hasUnreadBytes());
}

TEST_F(RLSocketTest, AcceptsAreBoundedPerTurnSoTheAcceptedAreReadBetween) {
    // Three times the per-turn cap leaves peers waiting after the first turn, however the first
    // turn goes.
    constexpr std::size_t kPeers = 3 * RLSocket::kMaxAcceptsPerTurn;
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (std::size_t i = 0; i < kPeers; ++i) clients.push_back(std::make_unique<LoopbackClient>(port));
    // One turn takes its share, however many wait.
    pf::RunLoop::main().runMode(pf::kDefaultRunLoopMode, -1);
    // At least one accept but at most kMaxAcceptsPerTurn in that turn, so the accepted sockets can
    // be served before the rest are taken.
    EXPECT_GT(recorder->accepted.size(), 0u);
    EXPECT_LE(recorder->accepted.size(), static_cast<std::size_t>(RLSocket::kMaxAcceptsPerTurn));
    // The others follow in the next turns.
    ASSERT_TRUE(runUntil([&] { return recorder->connects == static_cast<int>(kPeers); }));
    EXPECT_EQ(recorder->accepted.size(), kPeers);
}

TEST_F(RLSocketTest, WritesCompleteInOrderWithTheirTags) {
    auto client = connectClient();
    auto server = recorder->accepted.at(0);
    const std::string big(3 * 1024 * 1024 + 17, 'b');  // more than the kernel takes at once
    server->writeData("first", -1, 1);
    server->writeData("", -1, 99);  // nothing, and no callback
    server->writeData(big, -1, 2);
    server->writeData("last", -1, 3);
    // The exact total is 5 + 3145745 + 4 = 3145754 bytes, which takes many loop turns.
    ASSERT_TRUE(runUntil([&] { return client->received().size() == 5 + big.size() + 4; }));
    EXPECT_EQ(client->received(), "first" + big + "last");
    // The write callbacks are waited for on their own, so the check does not depend on them having
    // run by the time the bytes arrived.
    ASSERT_TRUE(runUntil([&] { return recorder->writes.size() == 3; }));
    // Tag 99 never appears, and the three others come back in queue order.
    EXPECT_EQ(recorder->writes, (std::vector<long>{1, 2, 3}));
}

TEST_F(RLSocketTest, ThePeerClosingGivesNoErrorThenTheDisconnect) {
    // partial has no CRLF, so this read is still pending when the FIN comes in.
    recorder->onConnect = [](RLSocket& s) { s.readDataToData(RLSocket::CRLFData(), -1, 15); };
    auto client = connectClient();
    client->send("partial");
    client->close();
    ASSERT_TRUE(runUntil([&] { return recorder->disconnects == 1; }));
    ASSERT_EQ(recorder->disconnectErrors.size(), 1u);
    EXPECT_FALSE(recorder->disconnectErrors[0].isError());
}

TEST_F(RLSocketTest, AGracefulEndDeliversTheLastReplyEvenWhileThePeerStillSends) {
    auto client = connectClient();
    auto server = recorder->accepted.at(0);
    // The peer sends what nobody reads; the reply must still reach it
    // rather than a reset.
    client->send(std::string(256 * 1024, 'x'));
    // 30 is the time-out and 45 the tag.
    server->writeData("bye", 30, 45);
    server->disconnectAfterWriting();
    server->writeData("ignored", 30, 46);  // no more writes once the end is asked for
    // wasReset false shows a FIN ended the connection, not an RST, even with unread incoming data;
    // only tag 45 reports completion.
    ASSERT_TRUE(client->waitForClose());
    EXPECT_EQ(client->received(), "bye");
    EXPECT_FALSE(client->wasReset());
    EXPECT_EQ(recorder->writes, (std::vector<long>{45}));
}

TEST_F(RLSocketTest, ReleasingTheSocketInsideItsOwnCallbackStopsEverything) {
    int readsAfter = 0;
    // Two line reads are queued; the first read's callback drops the only shared_ptr to the server
    // socket, after which the second line is never delivered.
    recorder->onConnect = [](RLSocket& s) {
        s.readDataToData(RLSocket::CRLFData(), -1, 15);
        s.readDataToData(RLSocket::CRLFData(), -1, 15);
    };
    recorder->onRead = [&](RLSocket&, const std::string&, long) {
        ++readsAfter;
        recorder->accepted.clear();  // the last owner lets go mid-callback
    };
    auto client = connectClient();
    client->send("one\r\ntwo\r\n");
    ASSERT_TRUE(runUntil([&] { return readsAfter == 1; }));
    ASSERT_TRUE(client->waitForClose());
    // Turns the loop for 0.05 s more, giving any late callback a chance to run before the counts
    // are checked.
    pf::RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(readsAfter, 1);
    EXPECT_EQ(recorder->disconnects, 0);  // released, not closed: nobody is told
}

TEST_F(RLSocketTest, ConnectsOutAndExchangesBytes) {
    // recorder serves the accepted side and outgoing the connecting socket; LFData reads to a
    // newline with tag 1.
    recorder->onConnect = [](RLSocket& s) { s.readDataToData(RLSocket::LFData(), -1, 1); };
    auto outgoing = std::make_shared<Recorder>();
    auto client = RLSocket::create(outgoing);
    pf::Error error;
    ASSERT_TRUE(client->connectToHost("127.0.0.1", port, 5, &error)) << error.localizedDescription;
    ASSERT_TRUE(runUntil([&] { return outgoing->connects == 1 && recorder->connects == 1; }));
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(client->connectedPort(), port);
    client->writeData("hello\n", 5, 7);
    ASSERT_TRUE(runUntil([&] { return !recorder->reads.empty() && outgoing->writes.size() == 1; }));
    EXPECT_EQ(recorder->reads[0].second, "hello\n");
    EXPECT_EQ(outgoing->writes[0], 7);

    // A port nobody listens on: the attempt fails with the system's reason.
    listener->disconnect();
    auto refused = std::make_shared<Recorder>();
    auto another = RLSocket::create(refused);
    // connectToHost still succeeds here because the refusal arrives later, as a disconnect that
    // carries ECONNREFUSED.
    ASSERT_TRUE(another->connectToHost("127.0.0.1", port, 5, &error));
    ASSERT_TRUE(runUntil([&] { return refused->disconnects == 1; }));
    ASSERT_EQ(refused->disconnectErrors.size(), 1u);
    EXPECT_EQ(refused->disconnectErrors[0].code, ECONNREFUSED);
}

TEST(RLSocketReadPacket, ReadLengthForTermNeverPassesTheTerminator) {
    // Each case is how many more bytes a terminator read may take without passing the terminator.
    // With none of it seen, that is the terminator's length. When the buffer ends with a prefix of
    // it, only the remainder is allowed. A nonzero maxLength caps this at maxLength minus the
    // bytes done, for example 10 - 9 = 1.
    const struct {
        const char* received;
        const char* term;
        std::int64_t maxLength;
        std::size_t expected;
    } cases[] = {
        {"", "\r\n", 0, 2},
        {"abc", "\r\n", 0, 2},
        {"abc\r", "\r\n", 0, 1},      // half the terminator came
        {"ab\r\n\r", "\r\n\r\n", 0, 1},  // the longest prefix that ends it: "\r\n\r"
        {"ab\r\n", "\r\n\r\n", 0, 2},
        {"x", "\n", 0, 1},
        {"abcdefgh", "\r\n", 10, 2},
        {"abcdefghi", "\r\n", 10, 1},  // the maximum leaves one byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.received) + " / " + c.term);
        // Only the terminator and maxLength matter here; buffer and bytesDone are set by hand as
        // if the bytes had been read.
        RLReadPacket packet(0, -1, 0, false, std::string(c.term), c.maxLength);
        packet.buffer = c.received;
        packet.bytesDone = packet.buffer.size();
        EXPECT_EQ(packet.readLengthForTerm(), c.expected);
    }
}

TEST(RLSocketReadPacket, APreBufferedReadKeepsWhatFollowsTheTerminator) {
    RLReadPacket packet(0, -1, 0, false, std::string("\r\n"), 0);
    packet.buffer = "Host: a\r";
    packet.bytesDone = packet.buffer.size();
    // The argument is the count of bytes just added; 8 bytes hold only half the CRLF, so nothing
    // is found.
    EXPECT_FALSE(packet.searchForTermAfterPreBuffering(8));
    packet.buffer += "\nX: y\r\n";  // the terminator straddles the two pieces
    packet.bytesDone = packet.buffer.size();
    // The 7 new bytes complete the CRLF: bytesDone is cut back to end at the terminator, and what
    // lies past it is returned.
    auto rest = packet.searchForTermAfterPreBuffering(7);
    ASSERT_TRUE(rest);
    EXPECT_EQ(*rest, "X: y\r\n");
    EXPECT_EQ(packet.buffer.substr(0, packet.bytesDone), "Host: a\r\n");
}

// --- Time-outs on the virtual clock: nothing is in flight while time leaps ---------

class RLSocketTimeoutTest : public RLSocketTest {
protected:
    void SetUp() override {
        // Set before the base SetUp so the listener and every time-out run on the virtual clock;
        // TearDown puts the real clock back.
        pf::Clock::useVirtual(1'700'000'000);
        RLSocketTest::SetUp();
    }
    void TearDown() override { pf::Clock::useReal(); }
};

TEST_F(RLSocketTimeoutTest, AReadTimesOutWithCode4OnlyWhenItHasATimeOut) {
    recorder->onConnect = [](RLSocket& s) { s.readDataToData(RLSocket::CRLFData(), 30, 15); };
    auto client = connectClient();
    const double start = pf::Clock::now();
    // A limit of 100 is well past the 30-second time-out, and at least 30 seconds must have
    // elapsed by the disconnect.
    ASSERT_TRUE(runUntil([&] { return recorder->disconnects == 1; }, 100));
    EXPECT_GE(pf::Clock::now() - start, 30);
    ASSERT_EQ(recorder->disconnectErrors.size(), 1u);
    EXPECT_EQ(recorder->disconnectErrors[0].code, RLSocket::kReadTimeoutError);

    // A negative time-out waits for ever: a day later it still waits.
    recorder->onConnect = [](RLSocket& s) { s.readDataToData(RLSocket::CRLFData(), -1, 15); };
    auto patient = connectClient();
    // A day-long limit that ends without a second disconnect shows the -1 read never times out.
    EXPECT_FALSE(runUntil([&] { return recorder->disconnects == 2; }, 24 * 3600));
    EXPECT_EQ(recorder->disconnects, 1);
}

}  // namespace
