#pragma once

#include <memory>

#include "platform/maps/AnnotationView.h"

namespace pf::ui {
class Control;
}

namespace pf::maps {

class Annotation;
class MapView;

// What a map asks of, and tells, the screen that shows it. Every operation
// has a default.
class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    // The view for an annotation about to show; null lets the map use its
    // own (a red pin, or the dot of the user's location).
    virtual std::shared_ptr<AnnotationView> mapView_viewForAnnotation(MapView& map,
                                                                     const std::shared_ptr<Annotation>& annotation) {
        (void)map;
        (void)annotation;
        return nullptr;
    }
    // The user tapped an accessory control of a callout.
    virtual void mapView_annotationView_calloutAccessoryControlTapped(MapView& map, AnnotationView& view,
                                                                      pf::ui::Control& control) {
        (void)map;
        (void)view;
        (void)control;
    }
    // The user's drag of a view went from `oldState` to `newState`.
    virtual void mapView_annotationView_didChangeDragState_fromOldState(MapView& map, AnnotationView& view,
                                                                        AnnotationViewDragState newState,
                                                                        AnnotationViewDragState oldState) {
        (void)map;
        (void)view;
        (void)newState;
        (void)oldState;
    }
};

}  // namespace pf::maps
