/*
 * A map screen on which the user places one or more pins and then hands one pin's place to the
 * delegate. A long press or the end of a drag starts a reverse lookup through lookUp; its reply
 * names the pin, or creates it, at the placemark's coordinate rather than at the exact touched
 * point. Every custom pin the map asks a view for is stored in the user defaults, and viewDidLoad
 * centres the next picker there. The map's frame is kept equal to the view's frame on appearance,
 * layout and rotation.
 */
#include "compose/VTLocationPickerViewController.h"

#include "compose/VTMapAnnotation.h"
#include "core/util/Translate.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/maps/Geocoder.h"
#include "platform/maps/LongPressGestureRecognizer.h"
#include "platform/maps/MapView.h"
#include "platform/maps/PinAnnotationView.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

using pf::maps::Coordinate;

namespace {

// Looks up the place at `coordinate`; `fn` gets its first placemark, on the
// main thread, only when there is one.
void lookUp(Coordinate coordinate, std::function<void(const pf::maps::Placemark&)> fn) {
    // A new geocoder is made for each lookup. When nothing is found, the error is only logged and
    // fn is never called.
    std::make_shared<pf::maps::Geocoder>()->reverseGeocodeLocation(
        pf::maps::Location(coordinate),
        [fn = std::move(fn)](const std::vector<pf::maps::Placemark>& placemarks, const pf::Error& error) {
            if (placemarks.empty()) {
                pf::log(pf::LogLevel::Info, "location picker: no place found: " + error.localizedDescription);
                return;
            }
            fn(placemarks.front());
        });
}

}  // namespace

VTLocationPickerViewController::VTLocationPickerViewController() = default;

void VTLocationPickerViewController::saveLocation(Coordinate coordinate) {
    auto& defaults = pf::UserDefaults::standard();
    defaults.setDouble(coordinate.latitude, kLatitudeKey);
    defaults.setDouble(coordinate.longitude, kLongitudeKey);
    // Both keys are written before the store is flushed, so a later picker reads a matching pair.
    defaults.synchronize();
}

bool VTLocationPickerViewController::hasSavedLocation() const {
    // Only the latitude key is checked; saveLocation always writes both keys together.
    return !pf::UserDefaults::standard().objectForKey(kLatitudeKey).isNull();
}

Coordinate VTLocationPickerViewController::getSavedLocation() const {
    const auto& defaults = pf::UserDefaults::standard();
    return {defaults.doubleForKey(kLatitudeKey), defaults.doubleForKey(kLongitudeKey)};
}

void VTLocationPickerViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    auto self = std::static_pointer_cast<VTLocationPickerViewController>(shared_from_this());
    navigationItem().rightBarButtonItem =
        pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::Action, self, &VTLocationPickerViewController::selectAction);
    mapView_ = std::make_shared<pf::maps::MapView>(view()->frame());
    // Without a saved place the map keeps its own starting region.
    if (hasSavedLocation())
        mapView_->setRegion(pf::maps::CoordinateRegion::withDistance(getSavedLocation(), kRegionMeters, kRegionMeters));
    view()->addSubview(mapView_);
    mapView_->setDelegate(self);
    mapView_->setShowsUserLocation(true);
    addGestureRecogniserToMapView();
}

void VTLocationPickerViewController::addGestureRecogniserToMapView() {
    auto self = std::static_pointer_cast<VTLocationPickerViewController>(shared_from_this());
    auto press = pf::maps::LongPressGestureRecognizer::create(self, &VTLocationPickerViewController::addPinToMap);
    press->setMinimumPressDuration(kMinimumPressSeconds);
    mapView_->addGestureRecognizer(press);
}

void VTLocationPickerViewController::addPinToMap(pf::maps::LongPressGestureRecognizer& recognizer) {
    // A long press reports again as it moves and when it ends; acting only on Began means one
    // lookup per press.
    if (recognizer.state() != pf::maps::GestureRecognizerState::Began) return;
    const Coordinate touched = mapView_->convertPoint(recognizer.locationInView(mapView_.get()), mapView_.get());
    std::weak_ptr<pf::maps::MapView> weakMap = mapView_;
    // The map is held weakly, so a reply that comes after the screen has gone adds nothing. When
    // the lookup finds no place, no pin is dropped at all.
    lookUp(touched, [weakMap](const pf::maps::Placemark& placemark) {
        auto map = weakMap.lock();
        if (!map) return;
        auto pin = std::make_shared<VTMapAnnotation>();
        pin->setCoordinate(placemark.location.coordinate);
        pin->setTitle(placemark.name);
        pin->setSubtitle(placemark.country);
        map->addAnnotation(pin);
    });
}

std::shared_ptr<pf::maps::AnnotationView> VTLocationPickerViewController::mapView_viewForAnnotation(
    pf::maps::MapView& map, const std::shared_ptr<pf::maps::Annotation>& annotation) {
    auto pin = std::dynamic_pointer_cast<VTMapAnnotation>(annotation);
    // Returning null leaves the map to draw the annotation itself.
    if (!pin) return nullptr;  // the user's location and anything else: the map's own views
    // The last pin shown is where the next picker opens.
    saveLocation(pin->coordinate());
    auto view = std::dynamic_pointer_cast<pf::maps::PinAnnotationView>(
        map.dequeueReusableAnnotationViewWithIdentifier(kAnnotationIdentifier));
    if (view) {
        view->setAnnotation(annotation);
    } else {
        view = std::make_shared<pf::maps::PinAnnotationView>(annotation, kAnnotationIdentifier);
    }
    view->setPinColor(pf::maps::PinAnnotationColor::Purple);
    view->setAnimatesDrop(true);
    view->setDraggable(true);
    view->setCanShowCallout(true);
    view->setRightCalloutAccessoryView(std::make_shared<pf::ui::Button>(pf::ui::ButtonType::DetailDisclosure));
    return view;
}

void VTLocationPickerViewController::mapView_annotationView_didChangeDragState_fromOldState(
    pf::maps::MapView&, pf::maps::AnnotationView& view, pf::maps::AnnotationViewDragState newState,
    pf::maps::AnnotationViewDragState) {
    // Only the end of a drag is handled. The pin then moves from where it was dropped to the
    // coordinate of the place found there.
    if (newState != pf::maps::AnnotationViewDragState::Ending) return;
    auto pin = std::dynamic_pointer_cast<VTMapAnnotation>(view.annotation());
    if (!pin) return;
    std::weak_ptr<VTMapAnnotation> weakPin = pin;
    std::weak_ptr<pf::maps::MapView> weakMap = mapView_;
    // Both the pin and the map are weak, so a pin removed, or a screen closed, before the reply
    // leaves nothing to update.
    lookUp(pin->coordinate(), [weakPin, weakMap](const pf::maps::Placemark& placemark) {
        auto p = weakPin.lock();
        if (!p) return;
        p->setCoordinate(placemark.location.coordinate);
        p->setTitle(placemark.name);
        p->setSubtitle(placemark.country);
        // The callout shows the new name.
        if (auto map = weakMap.lock()) map->setNeedsLayout();
    });
}

void VTLocationPickerViewController::mapView_annotationView_calloutAccessoryControlTapped(pf::maps::MapView&,
                                                                                       pf::maps::AnnotationView& view,
                                                                                       pf::ui::Control&) {
    auto pin = std::dynamic_pointer_cast<VTMapAnnotation>(view.annotation());
    if (!pin) return;
    pf::log(pf::LogLevel::Info, "clicked VTMapAnnotation");
    // Keeping a shared pointer here keeps the picker alive until this method returns, even if the
    // delegate drops it.
    auto self = shared_from_this();  // the delegate may let go of the picker
    if (auto d = delegate()) d->vtLocationPickerViewController_location(*this, pf::maps::Location(pin->coordinate()));
    // Leaves only when still on top: a delegate that popped it already must
    // not lose its own screen to a second pop.
    pf::ui::NavigationController* nav = navigationController();
    if (nav && nav->topViewController() == self) nav->popViewController(true);
}

void VTLocationPickerViewController::selectAction() {
    auto self = std::static_pointer_cast<VTLocationPickerViewController>(shared_from_this());
    // The sheet offers Cancel and one "Current Location" button. It carries kActionSheetTag, so
    // the delegate callback can tell it apart.
    auto sheet = std::make_shared<pf::ui::ActionSheet>("", self, tr("Cancel"), "",
                                                       std::vector<std::string>{tr("Current Location")});
    sheet->setTag(kActionSheetTag);
    sheet->showInView(*view());
}

void VTLocationPickerViewController::actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet&, int) {}

void VTLocationPickerViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                               double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (mapView_) mapView_->setFrame(view()->frame());
}

void VTLocationPickerViewController::viewWillAppear(bool animated) {
    VTBaseViewController::viewWillAppear(animated);
    if (mapView_) mapView_->setFrame(view()->frame());
}

// The view gets its final frame in the layout pass of the appearance, after
// viewWillAppear: the map follows it there too.
void VTLocationPickerViewController::viewDidLayoutSubviews() {
    VTBaseViewController::viewDidLayoutSubviews();
    // Setting the frame only when it differs avoids a needless re-layout of the map on every
    // layout pass.
    if (mapView_ && mapView_->frame() != view()->frame()) mapView_->setFrame(view()->frame());
}

void VTLocationPickerViewController::didReceiveMemoryWarning() { VTBaseViewController::didReceiveMemoryWarning(); }
