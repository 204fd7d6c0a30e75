/*
 * Tests reverse geocoding. A place is named by its formatted coordinate, its country follows the
 * device locale, failures carry location-service error codes, and answers come later on the main
 * loop, never during the call. The fixture replaces the network interface list so each test
 * chooses whether a non-loopback interface exists, and TearDown clears that replacement.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "platform/foundation/Device.h"
#include "platform/maps/Geocoder.h"
#include "platform/sysconfig/NetworkInterfaces.h"
#include "tests/support/ui/UiTest.h"

using namespace pf::maps;
using tabulink::test::UiTest;

namespace {

class GeocoderTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        setNetwork(true);
    }
    void TearDown() override {
        pf::sysconfig::NetworkInterfaces::setSource({});
        UiTest::TearDown();
    }

    // When up is false, only loopback is listed, and the "no network" case expects
    // kLocationErrorNetwork for that.
    static void setNetwork(bool up) {
        pf::sysconfig::NetworkInterfaces::setSource([up] {
            std::vector<pf::sysconfig::InterfaceAddress> list{{"lo", true, "127.0.0.1", true, true}};
            if (up) list.push_back({"eth0", true, "192.0.2.10", true, false});
            return list;
        });
    }

    struct Answer {
        bool came = false;
        std::vector<Placemark> placemarks;
        pf::Error error;
    };

    // Asks, and checks that the answer comes later on the main loop.
    Answer ask(const std::shared_ptr<Geocoder>& geocoder, Coordinate c) {
        // The callback holds the answer through a shared_ptr, so it stays valid even if it fires
        // after ask has returned from a timed-out wait.
        auto answer = std::make_shared<Answer>();
        geocoder->reverseGeocodeLocation(Location(c), [answer](const std::vector<Placemark>& p, const pf::Error& e) {
            answer->came = true;
            answer->placemarks = p;
            answer->error = e;
        });
        EXPECT_FALSE(answer->came);  // never inside the call
        EXPECT_TRUE(geocoder->isGeocoding());
        // Drives the main loop until the callback has run, with a limit of 5; isGeocoding must
        // then be false again.
        EXPECT_TRUE(runUntil([&] { return answer->came; }, 5));
        EXPECT_FALSE(geocoder->isGeocoding());
        return *answer;
    }
};

}  // namespace

TEST_F(GeocoderTest, APlaceIsNamedAfterItsCoordinateInTheDevicesCountry) {
    pf::Device::shared().setLocale("fr_FR");
    pf::Device::shared().setLanguage("fr");
    auto geocoder = std::make_shared<Geocoder>();
    Answer a = ask(geocoder, {48.8584, 2.2945});
    EXPECT_FALSE(a.error.isError()) << a.error.localizedDescription;
    ASSERT_EQ(a.placemarks.size(), 1u);
    // The name is the coordinate with five decimals, while the country comes from the fr_FR
    // locale, not from the coordinate.
    EXPECT_EQ(a.placemarks[0].name, "48.85840, 2.29450");
    EXPECT_EQ(a.placemarks[0].country, "France");
    EXPECT_EQ(a.placemarks[0].ISOcountryCode, "FR");
    EXPECT_EQ(a.placemarks[0].location.coordinate, (Coordinate{48.8584, 2.2945}));

    // With the de_CH locale and English language, even 0,0 yields "Switzerland": the locale's
    // region is named in the device language.
    pf::Device::shared().setLocale("de_CH");
    pf::Device::shared().setLanguage("en");
    EXPECT_EQ(ask(geocoder, {0, 0}).placemarks.at(0).country, "Switzerland");
}

TEST_F(GeocoderTest, FailuresCarryTheLocationServicesCodes) {
    const struct {
        const char* name;
        bool network;
        Coordinate c;
        long code;
    } cases[] = {
        {"no network", false, {48.8584, 2.2945}, kLocationErrorNetwork},
        {"off the earth", true, {95, 0}, kLocationErrorGeocodeFoundNoResult},
        {"not a number", true, {NAN, 0}, kLocationErrorGeocodeFoundNoResult},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setNetwork(c.network);
        Answer a = ask(std::make_shared<Geocoder>(), c.c);
        EXPECT_TRUE(a.placemarks.empty());
        EXPECT_EQ(a.error.domain, kLocationErrorDomain);
        EXPECT_EQ(a.error.code, c.code);
        EXPECT_FALSE(a.error.localizedDescription.empty());
    }
}

TEST_F(GeocoderTest, CancelledRequestsSaySo) {
    auto geocoder = std::make_shared<Geocoder>();
    std::vector<long> codes;
    for (int i = 0; i < 2; ++i)
        geocoder->reverseGeocodeLocation(Location({1, 2}), [&](const auto&, const pf::Error& e) { codes.push_back(e.code); });
    // Cancelling answers both pending requests with the cancelled code; the request made
    // afterwards completes normally with code 0.
    geocoder->cancelGeocode();
    geocoder->reverseGeocodeLocation(Location({1, 2}), [&](const auto&, const pf::Error& e) { codes.push_back(e.code); });
    spin();
    EXPECT_EQ(codes, (std::vector<long>{kLocationErrorGeocodeCanceled, kLocationErrorGeocodeCanceled, 0}));
}

TEST_F(GeocoderTest, AGeocoderLivesUntilItHasAnswered) {
    bool came = false;
    // The temporary shared_ptr is dropped at once, yet the callback still gets placemarks, so a
    // pending request keeps its geocoder alive.
    std::make_shared<Geocoder>()->reverseGeocodeLocation(Location({1, 2}), [&](const auto& p, const auto&) {
        came = !p.empty();
    });
    spin();
    EXPECT_TRUE(came);
}
