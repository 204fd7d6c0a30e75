#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/maps/Annotation.h"
#include "platform/maps/AnnotationView.h"
#include "platform/maps/LongPressGestureRecognizer.h"
#include "platform/maps/Location.h"
#include "platform/maps/MapViewDelegate.h"
#include "platform/ui/View.h"

namespace pf::ui {
class Label;
}

namespace pf::maps {

// A map of a region of the earth with annotations on it. Headless: no map
// is drawn; the region is a property, points and coordinates convert
// linearly across the view (fine for the few kilometres a screen shows),
// and the annotations' views are subviews at their points.
//
// Views are made at the layout pass for the annotations inside the region,
// by asking the delegate (mapView_viewForAnnotation) or, when it gives
// none, as the map's own red pin (or the dot of the user's location); an
// annotation that leaves the region gives its view back to the reuse pool.
// A selected annotation whose view shows a callout gets a bubble above it
// with its title, subtitle and accessory views; the screen describer reads
// it like any other views, so "tap "(i)"" reaches a detail button there.
//
// The user acts through userLongPress, userTapAnnotation and
// userDragAnnotation (the gestures a finger would make), for tests and
// drivers.
//
// Thread safety: main thread only.
class MapView : public pf::ui::View {
public:
    static constexpr const char* kDefaultPinIdentifier = "MapViewDefaultPin";
    static constexpr const char* kUserLocationIdentifier = "MapViewUserLocation";

    explicit MapView(const pf::ui::Rect& frame = {});
    ~MapView() override;

    std::shared_ptr<MapViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MapViewDelegate> delegate) { delegate_ = std::move(delegate); }

    const CoordinateRegion& region() const { return region_; }
    // A region with an invalid centre is ignored; spans are kept within the
    // earth and above nothing.
    void setRegion(const CoordinateRegion& region, bool animated = false);
    Coordinate centerCoordinate() const { return region_.center; }
    void setCenterCoordinate(Coordinate center, bool animated = false);

    bool showsUserLocation() const { return showsUserLocation_; }
    void setShowsUserLocation(bool shows);
    const std::shared_ptr<UserLocation>& userLocation() const { return userLocation_; }

    // The annotations, the user's location among them while it is shown.
    std::vector<std::shared_ptr<Annotation>> annotations() const;
    void addAnnotation(std::shared_ptr<Annotation> annotation);
    void removeAnnotation(const std::shared_ptr<Annotation>& annotation);
    // The view showing `annotation`; null while it has none.
    std::shared_ptr<AnnotationView> viewForAnnotation(const std::shared_ptr<Annotation>& annotation) const;
    // A view given back to the pool under `identifier`; null when none is.
    std::shared_ptr<AnnotationView> dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier);

    void selectAnnotation(const std::shared_ptr<Annotation>& annotation, bool animated = false);
    void deselectAnnotation(const std::shared_ptr<Annotation>& annotation, bool animated = false);
    std::vector<std::shared_ptr<Annotation>> selectedAnnotations() const;

    // Conversions between the map's coordinates and a view's points (null:
    // the map's own).
    Coordinate convertPoint(pf::ui::Point point, const pf::ui::View* fromView) const;
    pf::ui::Point convertCoordinate(Coordinate coordinate, const pf::ui::View* toView) const;

    // The map owns its recognisers.
    void addGestureRecognizer(std::shared_ptr<LongPressGestureRecognizer> recognizer);
    const std::vector<std::shared_ptr<LongPressGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // A finger held at `point` (the map's coordinates) for `seconds`; false
    // when the point is outside the map or nothing recognised a press.
    bool userLongPress(pf::ui::Point point, double seconds);
    // A tap on an annotation's view: selects it. False when it has no view.
    bool userTapAnnotation(const std::shared_ptr<Annotation>& annotation);
    // A finger drags the annotation's view to `point`: the delegate hears
    // Starting, Dragging and Ending, and the annotation takes the
    // coordinate there. False when it has no view or the view is not
    // draggable.
    bool userDragAnnotation(const std::shared_ptr<Annotation>& annotation, pf::ui::Point point);

    void layoutSubviews() override;

private:
    struct Shown {
        std::shared_ptr<Annotation> annotation;
        std::shared_ptr<AnnotationView> view;  // null until it shows
    };
    // What the callout on screen was made from.
    struct Callout {
        const AnnotationView* view = nullptr;
        std::string title;
        std::string subtitle;
        const pf::ui::View* left = nullptr;
        const pf::ui::View* right = nullptr;
        friend bool operator==(const Callout&, const Callout&) = default;
    };

    bool inRegion(Coordinate coordinate) const;
    std::shared_ptr<AnnotationView> makeView(const std::shared_ptr<Annotation>& annotation);
    void recycle(Shown& shown);
    void placeCallout();
    void hookAccessory(AnnotationView& view, const std::shared_ptr<pf::ui::View>& accessory,
                       std::weak_ptr<pf::ui::Control>& hooked);
    void changeDragState(AnnotationView& view, AnnotationViewDragState state);
    Shown* find(const std::shared_ptr<Annotation>& annotation);
    const Shown* find(const std::shared_ptr<Annotation>& annotation) const;

    std::weak_ptr<MapViewDelegate> delegate_;
    CoordinateRegion region_ = CoordinateRegion::world();
    bool showsUserLocation_ = false;
    std::shared_ptr<UserLocation> userLocation_ = std::make_shared<UserLocation>();
    std::vector<Shown> shown_;  // in the order added; the user's location first while shown
    std::map<std::string, std::vector<std::shared_ptr<AnnotationView>>> pool_;
    std::shared_ptr<Annotation> selected_;
    std::shared_ptr<pf::ui::View> callout_;  // the bubble of the selected annotation, or null
    Callout shownCallout_;                   // valid while callout_ is set
    std::vector<std::shared_ptr<LongPressGestureRecognizer>> recognizers_;
};

}  // namespace pf::maps
