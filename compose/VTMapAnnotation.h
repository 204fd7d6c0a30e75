#pragma once

#include <string>

#include "platform/maps/Annotation.h"

// The pin the location picker drops: where it is, with the place's name
// and country for its callout.
//
// Thread safety: main thread only.
class VTMapAnnotation : public pf::maps::Annotation {
public:
    VTMapAnnotation() = default;

    pf::maps::Coordinate coordinate() const override { return coordinate_; }
    void setCoordinate(pf::maps::Coordinate coordinate) override { coordinate_ = coordinate; }
    std::string title() const override { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    std::string subtitle() const override { return subtitle_; }
    void setSubtitle(std::string subtitle) { subtitle_ = std::move(subtitle); }

private:
    std::string title_;
    std::string subtitle_;
    pf::maps::Coordinate coordinate_;
};
