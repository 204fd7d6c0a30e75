/*
 * Keeps the map's annotations in shown_, each paired with the view it has while on screen, and
 * rebuilds that pairing at every layout pass. Annotations inside the region get a view from the
 * delegate, the reuse pool or a new default, those outside give theirs back to the pool, and each
 * shown view is centred on its converted point. At most one annotation is selected, and
 * placeCallout builds or moves the bubble above its view. Points and coordinates convert linearly
 * across the bounds, with longitude differences folded so a region may cross the antimeridian. The
 * user* methods run the same paths a caller's code does.
 */
#include "platform/maps/MapView.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/foundation/Threads.h"
#include "platform/maps/PinAnnotationView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

namespace pf::maps {
namespace {

using pf::ui::Point;
using pf::ui::Rect;

// Bubble size in points and the side of its square accessory views; placeCallout lays everything
// out inside these.
constexpr double kCalloutWidth = 240;
constexpr double kCalloutHeight = 52;
constexpr double kAccessorySide = 32;
// Views kept per reuse identifier; more are let go.
constexpr std::size_t kPoolLimit = 32;

// Longitude difference folded into [-180, 180).
double foldLongitude(double degrees) {
    // fmod keeps the sign of its argument, so a negative result is shifted up: -190 gives
    // fmod(-10, 360) = -10, then 350, then 170.
    double d = std::fmod(degrees + 180, 360);
    if (d < 0) d += 360;
    return d - 180;
}

// Only the user's location can be unplaced: it counts once it has a fix, and any other annotation
// always counts.
bool located(const Annotation& a) {
    if (auto* user = dynamic_cast<const UserLocation*>(&a)) return user->location().has_value();
    return true;
}

}  // namespace

MapView::MapView(const Rect& frame) : View(frame) {}

MapView::~MapView() {
    // A recogniser still held elsewhere must not keep a pointer to the destroyed map; once
    // detached, its press returns false.
    for (auto& r : recognizers_) r->attach(nullptr);
}

void MapView::setRegion(const CoordinateRegion& region, bool) {
    if (!isValidCoordinate(region.center)) return;
    CoordinateRegion r = region;
    // Non-finite, zero or negative spans become 1e-9 degrees, so the conversions never divide by
    // zero; larger spans are capped at the whole earth, e.g. 500 degrees of longitude becomes 360.
    auto keep = [](double v, double max) { return std::isfinite(v) && v > 0 ? std::min(v, max) : 1e-9; };
    r.span.latitudeDelta = keep(r.span.latitudeDelta, 180);
    r.span.longitudeDelta = keep(r.span.longitudeDelta, 360);
    region_ = r;
    setNeedsLayout();
}

void MapView::setCenterCoordinate(Coordinate center, bool animated) {
    setRegion({center, region_.span}, animated);
}

void MapView::setShowsUserLocation(bool shows) {
    // Returning early on the current value keeps the user's location from being inserted twice.
    if (shows == showsUserLocation_) return;
    showsUserLocation_ = shows;
    userLocation_->setUpdating(shows);
    if (shows) {
        // The user's location goes first and without a view; a later layout pass gives it one once
        // it has a fix inside the region.
        shown_.insert(shown_.begin(), Shown{userLocation_, nullptr});
    } else {
        removeAnnotation(userLocation_);
    }
    setNeedsLayout();
}

std::vector<std::shared_ptr<Annotation>> MapView::annotations() const {
    std::vector<std::shared_ptr<Annotation>> out;
    for (const Shown& s : shown_) out.push_back(s.annotation);
    return out;
}

MapView::Shown* MapView::find(const std::shared_ptr<Annotation>& annotation) {
    for (Shown& s : shown_)
        if (s.annotation == annotation) return &s;
    return nullptr;
}

const MapView::Shown* MapView::find(const std::shared_ptr<Annotation>& annotation) const {
    for (const Shown& s : shown_)
        if (s.annotation == annotation) return &s;
    return nullptr;
}

void MapView::addAnnotation(std::shared_ptr<Annotation> annotation) {
    assert(pf::isMainThread());
    // Null and duplicate annotations are ignored; identity is by pointer, so two distinct objects
    // at the same coordinate are both kept.
    if (!annotation || find(annotation)) return;
    shown_.push_back(Shown{std::move(annotation), nullptr});
    setNeedsLayout();
}

void MapView::removeAnnotation(const std::shared_ptr<Annotation>& annotation) {
    assert(pf::isMainThread());
    Shown* s = find(annotation);
    if (!s) return;
    // Deselects first so the bubble goes at the next layout, then hands the view to the pool
    // before the entry is erased.
    if (selected_ == annotation) deselectAnnotation(annotation);
    recycle(*s);
    std::erase_if(shown_, [&](const Shown& x) { return x.annotation == annotation; });
    setNeedsLayout();
}

std::shared_ptr<AnnotationView> MapView::viewForAnnotation(const std::shared_ptr<Annotation>& annotation) const {
    const Shown* s = find(annotation);
    return s ? s->view : nullptr;
}

// Hands out the most recently pooled view; the caller must set its annotation, as makeView does.
std::shared_ptr<AnnotationView> MapView::dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier) {
    auto it = pool_.find(identifier);
    if (it == pool_.end() || it->second.empty()) return nullptr;
    auto view = std::move(it->second.back());
    it->second.pop_back();
    return view;
}

void MapView::recycle(Shown& shown) {
    if (!shown.view) return;
    auto view = std::move(shown.view);
    shown.view = nullptr;
    view->removeFromSuperview();
    // Views without a reuse identifier are released, not pooled, and past kPoolLimit per
    // identifier the rest are released too.
    if (view->reuseIdentifier().empty()) return;
    view->prepareForReuse();
    auto& pool = pool_[view->reuseIdentifier()];
    if (pool.size() < kPoolLimit) pool.push_back(std::move(view));
}

void MapView::selectAnnotation(const std::shared_ptr<Annotation>& annotation, bool) {
    Shown* s = find(annotation);
    if (!s) return;
    // Selecting another annotation deselects the current one first; selecting the same one again
    // keeps it selected.
    if (selected_ && selected_ != annotation) deselectAnnotation(selected_);
    selected_ = annotation;
    if (s->view) s->view->setSelected(true);
    setNeedsLayout();
}

void MapView::deselectAnnotation(const std::shared_ptr<Annotation>& annotation, bool) {
    // Only the selected annotation can be deselected; any other, or null, is ignored.
    if (!annotation || selected_ != annotation) return;
    if (Shown* s = find(annotation); s && s->view) s->view->setSelected(false);
    selected_ = nullptr;
    setNeedsLayout();
}

std::vector<std::shared_ptr<Annotation>> MapView::selectedAnnotations() const {
    if (!selected_) return {};
    return {selected_};
}

Coordinate MapView::convertPoint(Point point, const pf::ui::View* fromView) const {
    // The point is taken into the map's coordinates first; empty or NaN-sized bounds map every
    // point to the centre.
    const Point p = fromView ? fromView->convertPoint(point, this) : point;
    const Rect b = bounds();
    if (!(b.width() > 0) || !(b.height() > 0)) return region_.center;
    // Fractions across the bounds: with centre 51.5, -0.12 and spans 0.02 by 0.04, the top-left
    // corner gives latitude 51.5 + 0.5 × 0.02 = 51.51 and longitude -0.12 - 0.5 × 0.04 = -0.14.
    const double x = (p.x - b.x()) / b.width();
    const double y = (p.y - b.y()) / b.height();
    Coordinate c;
    c.latitude = std::clamp(region_.center.latitude + (0.5 - y) * region_.span.latitudeDelta, -90.0, 90.0);
    c.longitude = foldLongitude(region_.center.longitude + (x - 0.5) * region_.span.longitudeDelta);
    return c;
}

Point MapView::convertCoordinate(Coordinate coordinate, const pf::ui::View* toView) const {
    const Rect b = bounds();
    // The inverse of convertPoint, with no clamping: longitude 179 on a map centred at -179 folds
    // to -2, landing 2 degrees left of centre rather than 358 right.
    const double dLon = foldLongitude(coordinate.longitude - region_.center.longitude);
    const double dLat = coordinate.latitude - region_.center.latitude;
    const Point p{b.x() + (0.5 + dLon / region_.span.longitudeDelta) * b.width(),
                  b.y() + (0.5 - dLat / region_.span.latitudeDelta) * b.height()};
    return toView ? View::convertPoint(p, toView) : p;
}

// Inclusive at the edges; folding lets a region across the antimeridian contain points on both
// sides.
bool MapView::inRegion(Coordinate c) const {
    if (!isValidCoordinate(c)) return false;
    return std::abs(c.latitude - region_.center.latitude) <= region_.span.latitudeDelta / 2 &&
           std::abs(foldLongitude(c.longitude - region_.center.longitude)) <= region_.span.longitudeDelta / 2;
}

// Prefers the delegate's view, then a pooled default view, then a new one; only the default kinds
// are set here to show a callout.
std::shared_ptr<AnnotationView> MapView::makeView(const std::shared_ptr<Annotation>& annotation) {
    std::shared_ptr<AnnotationView> view;
    if (auto d = delegate()) view = d->mapView_viewForAnnotation(*this, annotation);
    if (!view) {
        if (annotation == userLocation_) {
            view = dequeueReusableAnnotationViewWithIdentifier(kUserLocationIdentifier);
            if (!view) view = std::make_shared<AnnotationView>(annotation, kUserLocationIdentifier);
        } else {
            view = dequeueReusableAnnotationViewWithIdentifier(kDefaultPinIdentifier);
            if (!view) view = std::make_shared<PinAnnotationView>(annotation, kDefaultPinIdentifier);
            view->setCanShowCallout(true);
        }
    }
    // A pooled view came from another annotation, so its annotation and selected state are reset.
    view->setAnnotation(annotation);
    view->setSelected(annotation == selected_);
    return view;
}

void MapView::layoutSubviews() {
    // The delegate may change the annotations while views are made: walk a
    // copy and look each one up again.
    for (const auto& annotation : annotations()) {
        Shown* s = find(annotation);
        if (!s) continue;
        const bool visible = located(*annotation) && inRegion(annotation->coordinate());
        if (visible && !s->view) {
            auto view = makeView(annotation);
            // makeView calls the delegate, which may remove this annotation or add others and so
            // move shown_'s elements; if the entry is gone, the new view is dropped.
            s = find(annotation);
            if (!s) continue;
            s->view = view;
            addSubview(view);
        } else if (!visible && s->view) {
            recycle(*s);
        }
        if (s->view) {
            // The view's centre sits at the coordinate's point plus its own centerOffset.
            const Point p = convertCoordinate(annotation->coordinate(), nullptr);
            const Point offset = s->view->centerOffset();
            s->view->setCenter({p.x + offset.x, p.y + offset.y});
        }
    }
    // Runs after the views are placed, since the bubble is positioned from the selected view's
    // frame.
    placeCallout();
}

void MapView::placeCallout() {
    const Shown* s = selected_ ? find(selected_) : nullptr;
    // No bubble when nothing is selected, it has no view, its view shows no callouts or its title
    // is empty; any old bubble is removed.
    if (!s || !s->view || !s->view->canShowCallout() || selected_->title().empty()) {
        if (callout_) callout_->removeFromSuperview();
        callout_ = nullptr;
        return;
    }
    AnnotationView& view = *s->view;
    const Rect pin = view.frame();
    // Centred on the view and directly above it: a view spanning x 100 to 132 from y 200 gets a
    // bubble from x -4 to 236, y 148 to 200.
    const Rect frame{pin.midX() - kCalloutWidth / 2, pin.minY() - kCalloutHeight, kCalloutWidth, kCalloutHeight};
    const std::string title = selected_->title();
    const std::string subtitle = selected_->subtitle();
    const Callout wanted{&view, title, subtitle, view.leftCalloutAccessoryView().get(),
                         view.rightCalloutAccessoryView().get()};
    // Only a change of what it shows makes a new bubble: adding one asks for
    // another layout pass.
    if (callout_ && shownCallout_ == wanted) {
        callout_->setFrame(frame);
        return;
    }
    if (callout_) callout_->removeFromSuperview();
    shownCallout_ = wanted;
    callout_ = std::make_shared<pf::ui::View>(frame);
    // left and right bound the text column; each accessory takes 32 points plus an 8-point gap, so
    // with both the labels are 48 to 192, 144 wide.
    double left = 8;
    double right = kCalloutWidth - 8;
    if (auto& accessory = view.leftCalloutAccessoryView()) {
        accessory->setFrame({left, (kCalloutHeight - kAccessorySide) / 2, kAccessorySide, kAccessorySide});
        callout_->addSubview(accessory);
        hookAccessory(view, accessory, view.hookedLeft_);
        left += kAccessorySide + 8;
    }
    if (auto& accessory = view.rightCalloutAccessoryView()) {
        right -= kAccessorySide;
        accessory->setFrame({right, (kCalloutHeight - kAccessorySide) / 2, kAccessorySide, kAccessorySide});
        hookAccessory(view, accessory, view.hookedRight_);
        right -= 8;
    }
    // A title alone takes the full 40 points of height; with a subtitle it takes the top 22 and
    // the subtitle 18 below.
    auto titleLabel = std::make_shared<pf::ui::Label>(Rect{left, 6, right - left, subtitle.empty() ? 40.0 : 22.0});
    titleLabel->setText(title);
    callout_->addSubview(titleLabel);
    if (!subtitle.empty()) {
        auto sub = std::make_shared<pf::ui::Label>(Rect{left, 28, right - left, 18});
        sub->setText(subtitle);
        callout_->addSubview(sub);
    }
    // The accessory on the right after the texts, as it reads.
    if (auto& accessory = view.rightCalloutAccessoryView()) callout_->addSubview(accessory);
    addSubview(callout_);
}

void MapView::hookAccessory(AnnotationView& view, const std::shared_ptr<pf::ui::View>& accessory,
                            std::weak_ptr<pf::ui::Control>& hooked) {
    auto control = std::dynamic_pointer_cast<pf::ui::Control>(accessory);
    // Only controls get a target, and only once: hooked holds the last control hooked, so
    // rebuilding the bubble adds no second target.
    if (!control || hooked.lock() == control) return;
    // The action holds the map and the view weakly, so it keeps neither alive and does nothing
    // once either is gone.
    std::weak_ptr<pf::ui::View> weakMap = weak_from_this();
    std::weak_ptr<pf::ui::View> weakView = view.weak_from_this();
    control->addTarget(pf::ui::TargetAction<pf::ui::Control>(weakMap,
                                                             [weakMap, weakView](pf::ui::Control& tapped) {
                                                                 auto map = std::static_pointer_cast<MapView>(weakMap.lock());
                                                                 auto v = std::static_pointer_cast<AnnotationView>(weakView.lock());
                                                                 if (!map || !v) return;
                                                                 if (auto d = map->delegate())
                                                                     d->mapView_annotationView_calloutAccessoryControlTapped(*map, *v, tapped);
                                                             }),
                       pf::ui::ControlEvents::TouchUpInside);
    hooked = control;
}

void MapView::addGestureRecognizer(std::shared_ptr<LongPressGestureRecognizer> recognizer) {
    // Null and already-added recognisers are ignored.
    if (!recognizer || std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
    recognizer->attach(this);
    recognizers_.push_back(std::move(recognizer));
}

bool MapView::userLongPress(Point point, double seconds) {
    assert(pf::isMainThread());
    if (!bounds().contains(point)) return false;
    bool reached = false;
    // Walks a copy since an action may change the list; press is called before ||, so every
    // recogniser sees the press and any one taking it yields true.
    auto recognizers = recognizers_;
    for (auto& r : recognizers) reached = r->press(point, seconds) || reached;
    return reached;
}

bool MapView::userTapAnnotation(const std::shared_ptr<Annotation>& annotation) {
    assert(pf::isMainThread());
    const Shown* s = find(annotation);
    if (!s || !s->view) return false;
    // Laying out at once builds or moves the bubble before the tap returns.
    selectAnnotation(annotation, true);
    layoutIfNeeded();
    return true;
}

void MapView::changeDragState(AnnotationView& view, AnnotationViewDragState state) {
    const AnnotationViewDragState old = view.dragState();
    view.setDragState(state);
    // The old state is read before the view changes, so the delegate hears both.
    if (auto d = delegate()) d->mapView_annotationView_didChangeDragState_fromOldState(*this, view, state, old);
}

bool MapView::userDragAnnotation(const std::shared_ptr<Annotation>& annotation, Point point) {
    assert(pf::isMainThread());
    const Shown* s = find(annotation);
    if (!s || !s->view || !s->view->isDraggable() || !bounds().contains(point)) return false;
    auto view = s->view;  // the delegate may take it off the map
    changeDragState(*view, AnnotationViewDragState::Starting);
    changeDragState(*view, AnnotationViewDragState::Dragging);
    // The drop point converts to a coordinate linearly; the final return to None is not reported
    // to the delegate.
    annotation->setCoordinate(convertPoint(point, nullptr));
    changeDragState(*view, AnnotationViewDragState::Ending);
    view->setDragState(AnnotationViewDragState::None);
    // The new coordinate may move the view or take it out of the region; the next layout pass
    // places or recycles it.
    setNeedsLayout();
    return true;
}

}  // namespace pf::maps
