#include "platform/maps/Location.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/foundation/Format.h"

namespace pf::maps {
namespace {

// Metres along one degree of a meridian, and of the equator: the mean
// values, close enough for a screen's worth of map.
constexpr double kMetersPerDegree = 111'320;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// Metres along one degree of longitude at `latitude`; never quite 0, so the
// poles keep a finite span.
double metersPerLongitudeDegree(double latitude) {
    return std::max(kMetersPerDegree * std::cos(radians(latitude)), 1e-6);
}

}  // namespace

bool isValidCoordinate(Coordinate c) {
    return std::isfinite(c.latitude) && std::isfinite(c.longitude) && c.latitude >= -90 && c.latitude <= 90 &&
           c.longitude >= -180 && c.longitude <= 180;
}

std::string coordinateText(Coordinate c) { return pf::format("%.5lf, %.5lf", c.latitude, c.longitude); }

CoordinateRegion CoordinateRegion::withDistance(Coordinate center, double latitudinalMeters, double longitudinalMeters) {
    CoordinateRegion r;
    r.center = center;
    r.span.latitudeDelta = std::clamp(latitudinalMeters / kMetersPerDegree, 0.0, 180.0);
    r.span.longitudeDelta = std::clamp(longitudinalMeters / metersPerLongitudeDegree(center.latitude), 0.0, 360.0);
    return r;
}

CoordinateRegion CoordinateRegion::world() { return {{0, 0}, {180, 360}}; }

double CoordinateRegion::latitudinalMeters() const { return span.latitudeDelta * kMetersPerDegree; }

double CoordinateRegion::longitudinalMeters() const {
    return span.longitudeDelta * metersPerLongitudeDegree(center.latitude);
}

}  // namespace pf::maps
