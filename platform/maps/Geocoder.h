#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/maps/Location.h"

namespace pf::maps {

// The location service's errors, with the platform's domain and codes.
inline constexpr const char* kLocationErrorDomain = "kCLErrorDomain";
enum LocationErrorCode : long {
    kLocationErrorNetwork = 2,               // the network cannot be reached
    kLocationErrorGeocodeFoundNoResult = 8,  // nothing is known of the place
    kLocationErrorGeocodeCanceled = 10,      // cancelGeocode
};

// What is known of a place.
struct Placemark {
    Location location;
    std::string name;
    std::string country;
    std::string ISOcountryCode;
};

// Turns a location into a placemark. This machine carries no map data, so
// the placemark of a valid coordinate is named after the coordinate itself
// (coordinateText) and lies in the country of the device's region; but a
// look-up needs the network, as on the phone, and fails while the device
// has none (pf::sysconfig reachability).
//
// The answer comes asynchronously: the handler runs on the main run loop in
// a later turn, never inside the call, with either placemarks or an error.
// A geocoder keeps itself alive until it has answered.
//
// Thread safety: main thread only.
class Geocoder : public std::enable_shared_from_this<Geocoder> {
public:
    using CompletionHandler = std::function<void(const std::vector<Placemark>& placemarks, const pf::Error& error)>;

    void reverseGeocodeLocation(const Location& location, CompletionHandler completionHandler);
    bool isGeocoding() const { return pending_ > 0; }
    // The requests under way answer kLocationErrorGeocodeCanceled.
    void cancelGeocode() { ++generation_; }

private:
    void answer(const Location& location, const CompletionHandler& handler, unsigned generation);

    int pending_ = 0;
    unsigned generation_ = 0;  // moves on with every cancel
};

}  // namespace pf::maps
