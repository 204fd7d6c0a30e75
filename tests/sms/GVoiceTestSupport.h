#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "platform/net/ConnectionPool.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/ProxySettings.h"
#include "tests/support/VirtualClockFixture.h"
#include "tests/support/gvoice/GVoiceFake.h"

namespace tabulink::test {

// The network of a case that talks to the Google Voice fake: no proxy taken
// from the environment, no cookie from another case.
inline void prepareNetwork() {
    pf::net::ProxySettings::setShared(
        std::make_shared<const pf::net::ProxySettings>(pf::net::ProxySettings::Environment{}));
    pf::net::CookieStorage::shared().removeAll();
}

// No pooled connection, cookie or proxy setting is left for the next case.
inline void cleanNetwork() {
    pf::net::ConnectionPool::shared().closeIdle();
    pf::net::CookieStorage::shared().removeAll();
    pf::net::ProxySettings::setShared(nullptr);
}

// Each case on the virtual clock with a fresh fake as the service's address.
class GVoiceTest : public VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        prepareNetwork();
        fake = std::make_unique<GVoiceFake>();
        fake->useServiceAddress();
    }
    void TearDown() override {
        // The fake's server runs on a thread of its own: it goes before the
        // base waits for the case's threads.
        fake.reset();
        cleanNetwork();
        VirtualClockTest::TearDown();
    }

    std::unique_ptr<GVoiceFake> fake;
};

}  // namespace tabulink::test
