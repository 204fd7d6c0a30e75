#pragma once

#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/View.h"

namespace pf::maps {

class Annotation;
class MapView;

// Where the user is in dragging a mark, with the platform's values.
enum class AnnotationViewDragState { None = 0, Starting = 1, Dragging = 2, Canceling = 3, Ending = 4 };

// The view that shows one annotation on a map, at the annotation's point
// (its centre, moved by centerOffset). When it is selected and shows a
// callout, the map puts a bubble above it with the annotation's title and
// subtitle and the accessory views; a tap on an accessory that is a control
// reaches the map's delegate.
//
// A map reuses views: one taken off the map goes into its pool under its
// reuse identifier, and comes back through
// MapView::dequeueReusableAnnotationViewWithIdentifier for another
// annotation.
//
// Thread safety: main thread only.
class AnnotationView : public pf::ui::View {
public:
    static constexpr double kSide = 16;

    AnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier);

    const std::shared_ptr<Annotation>& annotation() const { return annotation_; }
    void setAnnotation(std::shared_ptr<Annotation> annotation) { annotation_ = std::move(annotation); }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    bool canShowCallout() const { return canShowCallout_; }
    void setCanShowCallout(bool can) { canShowCallout_ = can; }
    bool isDraggable() const { return draggable_; }
    void setDraggable(bool draggable) { draggable_ = draggable; }
    AnnotationViewDragState dragState() const { return dragState_; }
    void setDragState(AnnotationViewDragState state) { dragState_ = state; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    pf::ui::Point centerOffset() const { return centerOffset_; }
    void setCenterOffset(pf::ui::Point offset) { centerOffset_ = offset; }

    const std::shared_ptr<pf::ui::View>& leftCalloutAccessoryView() const { return leftAccessory_; }
    void setLeftCalloutAccessoryView(std::shared_ptr<pf::ui::View> view) { leftAccessory_ = std::move(view); }
    const std::shared_ptr<pf::ui::View>& rightCalloutAccessoryView() const { return rightAccessory_; }
    void setRightCalloutAccessoryView(std::shared_ptr<pf::ui::View> view) { rightAccessory_ = std::move(view); }

    // Called when the map takes the view back into its pool.
    virtual void prepareForReuse();

private:
    friend class MapView;

    std::shared_ptr<Annotation> annotation_;
    std::string reuseIdentifier_;
    bool canShowCallout_ = false;
    bool draggable_ = false;
    AnnotationViewDragState dragState_ = AnnotationViewDragState::None;
    bool selected_ = false;
    pf::ui::Point centerOffset_;
    std::shared_ptr<pf::ui::View> leftAccessory_;
    std::shared_ptr<pf::ui::View> rightAccessory_;
    // The accessory controls whose taps the map already listens to.
    std::weak_ptr<pf::ui::Control> hookedLeft_;
    std::weak_ptr<pf::ui::Control> hookedRight_;
};

}  // namespace pf::maps
