#pragma once

#include <cassert>
#include <optional>
#include <string>

#include "platform/foundation/Threads.h"
#include "platform/maps/Location.h"

namespace pf::maps {

// Something marked on a map: where it is and what its callout says. The
// program's own marks subclass it; a map that lets the user drag a mark
// moves it through setCoordinate.
//
// Thread safety: main thread only.
class Annotation {
public:
    Annotation() { assert(pf::isMainThread()); }
    virtual ~Annotation() = default;
    virtual Coordinate coordinate() const = 0;
    virtual std::string title() const { return {}; }
    virtual std::string subtitle() const { return {}; }
    // Marks that cannot move ignore it.
    virtual void setCoordinate(Coordinate coordinate) { (void)coordinate; }
};

// The device's own position on a map that shows it. Until the location
// service has a fix there is no location, and the map shows no mark for it.
// This machine has no location service of its own: a fix is set from
// outside (tests, a driver).
class UserLocation : public Annotation {
public:
    Coordinate coordinate() const override { return location_ ? location_->coordinate : Coordinate{}; }
    std::string title() const override { return "Current Location"; }

    const std::optional<Location>& location() const { return location_; }
    void setLocation(std::optional<Location> location) { location_ = std::move(location); }
    bool isUpdating() const { return updating_; }
    void setUpdating(bool updating) { updating_ = updating; }

private:
    std::optional<Location> location_;
    bool updating_ = false;
};

}  // namespace pf::maps
