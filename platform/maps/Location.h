#pragma once

#include <string>

namespace pf::maps {

// A place on the earth: latitude and longitude in degrees (WGS 84).
struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const Coordinate&, const Coordinate&) = default;
};

// Latitude within [-90, 90] and longitude within [-180, 180], both finite.
bool isValidCoordinate(Coordinate coordinate);

// "51.50070, -0.12460": the coordinate to five decimals (about a metre).
std::string coordinateText(Coordinate coordinate);

// A located coordinate, as a location service reports it.
struct Location {
    Coordinate coordinate;
    double timestamp = 0;  // clock time of the fix (seconds since 1970)

    Location() = default;
    explicit Location(Coordinate c, double time = 0) : coordinate(c), timestamp(time) {}
};

// The part of the earth a map shows: a centre and the degrees of latitude
// and longitude across it.
struct CoordinateSpan {
    double latitudeDelta = 0;
    double longitudeDelta = 0;
    friend bool operator==(const CoordinateSpan&, const CoordinateSpan&) = default;
};

struct CoordinateRegion {
    Coordinate center;
    CoordinateSpan span;
    friend bool operator==(const CoordinateRegion&, const CoordinateRegion&) = default;

    // The region `latitudinalMeters` from north to south and
    // `longitudinalMeters` from west to east around `center`. Spans are kept
    // within the whole earth (180 by 360 degrees).
    static CoordinateRegion withDistance(Coordinate center, double latitudinalMeters, double longitudinalMeters);
    // The whole earth, centred on 0, 0: what a map shows before it is told.
    static CoordinateRegion world();

    // The distances across, in metres (at the centre's latitude).
    double latitudinalMeters() const;
    double longitudinalMeters() const;
};

}  // namespace pf::maps
