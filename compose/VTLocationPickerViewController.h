#pragma once

#include <memory>

#include "compose/VTLocationPickerViewControllerDelegate.h"
#include "platform/maps/Location.h"
#include "platform/maps/MapViewDelegate.h"
#include "platform/ui/ActionSheetDelegate.h"
#include "shell/ui/VTBaseViewController.h"

namespace pf::maps {
class LongPressGestureRecognizer;
class MapView;
}

// A map on which the user drops a pin with a long press (the place is
// looked up and the pin named after it), may drag it elsewhere, and hands
// the pin's place to the delegate with the button of its callout. The place
// of the last pin shown is remembered in the user defaults, and the next
// picker opens on it, 1000 by 1000 metres.
//
// Thread safety: main thread only.
class VTLocationPickerViewController : public VTBaseViewController,
                                       public pf::maps::MapViewDelegate,
                                       public pf::ui::ActionSheetDelegate {
public:
    static constexpr const char* kLatitudeKey = "vt_location_picker_coordinate_latitude";
    static constexpr const char* kLongitudeKey = "vt_location_picker_coordinate_longitude";
    static constexpr const char* kAnnotationIdentifier = "VTMapAnnotationIdentifier";
    static constexpr int kActionSheetTag = 101;
    static constexpr double kRegionMeters = 1000;
    static constexpr double kMinimumPressSeconds = 0.5;

    VTLocationPickerViewController();

    const std::shared_ptr<pf::maps::MapView>& mapView() const { return mapView_; }
    std::shared_ptr<VTLocationPickerViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VTLocationPickerViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    // Kept for the caller; the screen does not read it.
    pf::maps::Coordinate initCoordinate() const { return initCoordinate_; }
    void setInitCoordinate(pf::maps::Coordinate coordinate) { initCoordinate_ = coordinate; }

    // The remembered place, in the user defaults.
    void saveLocation(pf::maps::Coordinate coordinate);
    bool hasSavedLocation() const;
    pf::maps::Coordinate getSavedLocation() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation, double duration) override;
    void didReceiveMemoryWarning() override;

    // The table under the map stays empty.
    int numberOfSectionsInTableView(pf::ui::TableView&) override { return 0; }
    int numberOfRowsInSection(pf::ui::TableView&, int) override { return 0; }

    void addGestureRecogniserToMapView();
    void addPinToMap(pf::maps::LongPressGestureRecognizer& recognizer);

    std::shared_ptr<pf::maps::AnnotationView> mapView_viewForAnnotation(
        pf::maps::MapView& map, const std::shared_ptr<pf::maps::Annotation>& annotation) override;
    void mapView_annotationView_calloutAccessoryControlTapped(pf::maps::MapView& map, pf::maps::AnnotationView& view,
                                                              pf::ui::Control& control) override;
    void mapView_annotationView_didChangeDragState_fromOldState(pf::maps::MapView& map, pf::maps::AnnotationView& view,
                                                                pf::maps::AnnotationViewDragState newState,
                                                                pf::maps::AnnotationViewDragState oldState) override;

    void selectAction();
    void actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet, int buttonIndex) override;

private:
    std::shared_ptr<pf::maps::MapView> mapView_;
    std::weak_ptr<VTLocationPickerViewControllerDelegate> delegate_;
    pf::maps::Coordinate initCoordinate_;
};
