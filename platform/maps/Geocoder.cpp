/*
 * Answers reverse look-ups without map data. A request increments pending_ and posts a task to the
 * main run loop; the task holds the geocoder through shared_from_this together with the request's
 * generation number. When the task runs, answer checks in turn for a cancel, for network
 * reachability and for a valid coordinate. Only when all three pass does it build one placemark
 * from the coordinate's text and the device's region. cancelGeocode only advances generation_, so
 * requests already posted still answer, but with the cancel error.
 */
#include "platform/maps/Geocoder.h"

#include <netinet/in.h>

#include <cassert>
#include <cstring>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/sysconfig/ReachabilityTarget.h"

namespace pf::maps {
namespace {

pf::Error locationError(LocationErrorCode code, const std::string& message) {
    return pf::Error{kLocationErrorDomain, code, message, {}};
}

// Whether traffic could reach the internet now (any address).
bool networkReachable() {
    // A zeroed IPv4 address asks about reachability in general rather than about one host.
    sockaddr_in any;
    std::memset(&any, 0, sizeof any);
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    auto target = pf::sysconfig::ReachabilityTarget::createWithAddress(any);
    std::uint32_t flags = 0;
    // Unreachable also when the target cannot be created or its flags cannot be read.
    return target && target->getFlags(flags) && (flags & pf::sysconfig::kReachabilityReachable);
}

// The device's region, named in the user's language.
void regionOfDevice(Placemark& placemark) {
    const pf::Device& device = pf::Device::shared();
    // When the device locale names no region, as a bare "en" does, getCountry is empty and both
    // country fields stay empty.
    const icu::Locale region(device.locale().c_str());
    placemark.ISOcountryCode = region.getCountry();
    if (placemark.ISOcountryCode.empty()) return;
    icu::UnicodeString name;
    // The region is named in the device's language: locale "fr_CA" with language "en" gives
    // "Canada".
    region.getDisplayCountry(icu::Locale(device.language().c_str()), name);
    name.toUTF8String(placemark.country);
}

}  // namespace

void Geocoder::reverseGeocodeLocation(const Location& location, CompletionHandler completionHandler) {
    assert(pf::isMainThread());
    // Incremented before posting, so isGeocoding() is already true when this call returns; answer
    // decrements it first.
    ++pending_;
    // Captured now: a cancelGeocode in the meantime advances generation_, so this request then
    // sees a mismatch.
    const unsigned generation = generation_;
    pf::RunLoop::main().post([self = shared_from_this(), location, handler = std::move(completionHandler), generation] {
        self->answer(location, handler, generation);
    });
}

void Geocoder::answer(const Location& location, const CompletionHandler& handler, unsigned generation) {
    --pending_;
    std::vector<Placemark> placemarks;
    pf::Error error;
    // Checks run in this order, so a cancelled request reports the cancel even while the network
    // is down.
    if (generation != generation_) {
        error = locationError(kLocationErrorGeocodeCanceled, "The look-up of the place was cancelled");
    } else if (!networkReachable()) {
        error = locationError(kLocationErrorNetwork, "The place cannot be looked up: the network cannot be reached");
    } else if (!isValidCoordinate(location.coordinate)) {
        error = locationError(kLocationErrorGeocodeFoundNoResult, "Nothing is known of this place");
    } else {
        Placemark p;
        p.location = location;
        p.name = coordinateText(location.coordinate);
        regionOfDevice(p);
        placemarks.push_back(std::move(p));
    }
    // The handler gets either no placemarks and the error, or one placemark and a default Error.
    if (handler) handler(placemarks, error);
}

}  // namespace pf::maps
