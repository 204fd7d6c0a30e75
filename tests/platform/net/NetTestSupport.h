#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/net/ConnectionPool.h"
#include "platform/net/HTTPReadStream.h"
#include "platform/net/ProxySettings.h"
#include "platform/net/Resolver.h"
#include "platform/net/TLSContext.h"

namespace tabulink::test {

// Each case runs on the virtual clock, with no pooled connection, resolver
// or proxy setting left from another case, and no thread of its own left
// behind. Servers live in the test body, so they are gone before TearDown.
class NetTest : public testing::Test {
protected:
    static constexpr double kStart = 1'700'000'000;  // 2023-11-14

    void SetUp() override {
        pf::Clock::useVirtual(kStart);
        pf::net::ProxySettings::setShared(std::make_shared<const pf::net::ProxySettings>(pf::net::ProxySettings::Environment{}));
    }
    void TearDown() override {
        pf::net::ConnectionPool::shared().closeIdle();
        pf::net::Resolver::setShared(nullptr);
        pf::net::ProxySettings::setShared(nullptr);
        pf::net::TLSContext::removeAddedCertificates();
        EXPECT_TRUE(pf::waitForDetachedWork(600)) << "a thread of this case is still running";
        pf::Clock::useReal();
    }
    static double elapsed() { return pf::Clock::now() - kStart; }
};

// What one exchange gave: the reply's head and body, or the error.
struct Outcome {
    std::optional<pf::net::HTTPMessage> head;
    std::string body;
    pf::Error error;
    bool ended = false;
    bool finished = false;  // End or Error came
    int localPort = 0;
    bool reused = false;
    std::uint64_t bytesWritten = 0;
};

// Runs `stream` on the calling thread's loop until its end or error, or
// `limit` clock seconds.
inline Outcome runExchange(const std::shared_ptr<pf::net::HTTPReadStream>& stream, double limit = 120) {
    using namespace pf::net;
    Outcome o;
    stream->setClient(kStreamEventHasBytesAvailable | kStreamEventEndEncountered | kStreamEventErrorOccurred,
                      [&](HTTPReadStream& s, StreamEvent e) {
                          if (e == kStreamEventHasBytesAvailable) {
                              std::uint8_t buf[4096];
                              long n;
                              while ((n = s.read(buf, sizeof buf)) > 0) o.body.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
                          } else if (e == kStreamEventErrorOccurred) {
                              o.error = s.error();
                              o.finished = true;
                          } else if (e == kStreamEventEndEncountered) {
                              o.ended = true;
                              o.finished = true;
                          }
                      });
    auto loop = pf::RunLoop::currentShared();
    stream->scheduleInRunLoop(loop, pf::kDefaultRunLoopMode);
    if (!stream->open()) {
        o.error = stream->error();
        return o;
    }
    loop->runUntil([&] { return o.finished; }, limit);
    o.head = stream->responseHeader();
    o.localPort = stream->localPort();
    o.reused = stream->connectionWasReused();
    o.bytesWritten = stream->requestBytesWritten();
    stream->unscheduleFromRunLoop(loop, pf::kDefaultRunLoopMode);
    stream->close();
    return o;
}

inline pf::net::URL urlOf(const std::string& text) {
    auto u = pf::net::URL::parse(text);
    EXPECT_TRUE(u.has_value()) << text;
    return u.value_or(pf::net::URL());
}

inline std::shared_ptr<pf::net::HTTPReadStream> makeStream(const std::string& method, const std::string& url,
                                                           std::shared_ptr<pf::net::BodySource> body = nullptr,
                                                           std::uint64_t connectionID = 0) {
    auto message = pf::net::HTTPMessage::request(method, urlOf(url));
    EXPECT_TRUE(message.has_value());
    auto s = pf::net::HTTPReadStream::create(*message, std::move(body));
    if (connectionID) {
        s->setPersistentConnectionID(connectionID);
        s->setAttemptPersistentConnection(true);
    }
    return s;
}

}  // namespace tabulink::test
