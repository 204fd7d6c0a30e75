/*
 * Tests the map view and its location helpers: region sizes from metres, coordinate validity and
 * text, and conversion between points and coordinates. Annotation views are made in the layout
 * pass only for annotations inside the visible region, taken from the delegate or the map's
 * default pin, and reused through a pool keyed by identifier. Further tests simulate taps, long
 * presses and drags. MapViewTest shows a Screen whose MapView covers 1000 m around London, with
 * the Screen as delegate, and spins once so the layout is done.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "platform/maps/Annotation.h"
#include "platform/maps/MapView.h"
#include "platform/maps/PinAnnotationView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ScreenDescriber.h"
#include "platform/ui/ViewController.h"
#include "tests/support/ui/UiTest.h"

using namespace pf::maps;
using pf::ui::Point;
using tabulink::test::UiTest;

namespace {

// A mutable annotation; setCoordinate is what a drag uses to move it.
class Mark : public Annotation {
public:
    Mark(Coordinate c, std::string title = {}, std::string subtitle = {})
        : c_(c), title_(std::move(title)), subtitle_(std::move(subtitle)) {}
    Coordinate coordinate() const override { return c_; }
    std::string title() const override { return title_; }
    std::string subtitle() const override { return subtitle_; }
    void setCoordinate(Coordinate c) override { c_ = c; }

private:
    Coordinate c_;
    std::string title_;
    std::string subtitle_;
};

// Records what the map asks and tells; gives purple draggable pins with a
// detail button for marks titled "pin", none for the rest.
class Screen : public pf::ui::ViewController, public MapViewDelegate {
public:
    // The map fills the controller's view, so the fixture can take screen->map only after show has
    // loaded the view.
    void viewDidLoad() override {
        map = std::make_shared<MapView>(view()->bounds());
        view()->addSubview(map);
    }
    std::shared_ptr<AnnotationView> mapView_viewForAnnotation(MapView& m,
                                                             const std::shared_ptr<Annotation>& a) override {
        asked.push_back(a);
        // Returning nullptr leaves the view to the map, which then uses its own red pin.
        if (a->title() != "pin") return nullptr;
        // Dequeues first, so a view returned to the pool is reused for a new annotation; only a
        // miss builds a new pin.
        auto pin = std::dynamic_pointer_cast<PinAnnotationView>(m.dequeueReusableAnnotationViewWithIdentifier("pin"));
        if (!pin) pin = std::make_shared<PinAnnotationView>(a, "pin");
        pin->setPinColor(PinAnnotationColor::Purple);
        pin->setDraggable(true);
        pin->setCanShowCallout(true);
        pin->setRightCalloutAccessoryView(std::make_shared<pf::ui::Button>(pf::ui::ButtonType::DetailDisclosure));
        return pin;
    }
    void mapView_annotationView_calloutAccessoryControlTapped(MapView&, AnnotationView& v, pf::ui::Control&) override {
        tapped.push_back(v.annotation());
    }
    void mapView_annotationView_didChangeDragState_fromOldState(MapView&, AnnotationView&, AnnotationViewDragState n,
                                                                AnnotationViewDragState o) override {
        // Stored as (new, old) ints so the drag test can compare against plain number pairs.
        drags.emplace_back(int(n), int(o));
    }

    std::shared_ptr<MapView> map;
    std::vector<std::shared_ptr<Annotation>> asked;
    std::vector<std::shared_ptr<Annotation>> tapped;
    std::vector<std::pair<int, int>> drags;
};

class MapViewTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        screen = std::make_shared<Screen>();
        window = show(screen);
        map = screen->map;
        // The delegate is set only after show, because the map does not exist until viewDidLoad.
        map->setDelegate(screen);
        map->setRegion(CoordinateRegion::withDistance(london, 1000, 1000));
        spin();
    }

    static constexpr Coordinate london{51.5007, -0.1246};
    std::shared_ptr<Screen> screen;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<MapView> map;
};

}  // namespace

TEST(Location, RegionsFromDistances) {
    auto equator = CoordinateRegion::withDistance({0, 10}, 1000, 2000);
    // At the equator one degree is 111320 m, so 1000 m is 1000/111320, about 0.00898 degrees.
    EXPECT_NEAR(equator.span.latitudeDelta, 1000 / 111320.0, 1e-12);
    EXPECT_NEAR(equator.span.longitudeDelta, 2000 / 111320.0, 1e-12);
    EXPECT_NEAR(equator.latitudinalMeters(), 1000, 1e-6);
    EXPECT_NEAR(equator.longitudinalMeters(), 2000, 1e-6);
    // A degree of longitude is half as long at 60 degrees: twice the degrees.
    auto north = CoordinateRegion::withDistance({60, 10}, 1000, 1000);
    // cos 60° is 0.5, so the same 1000 m needs about 0.01797 degrees of longitude.
    EXPECT_NEAR(north.span.longitudeDelta, 2 * 1000 / 111320.0, 1e-9);
    // Never more than the earth, even at a pole.
    auto pole = CoordinateRegion::withDistance({90, 0}, 1e9, 1e9);
    // A billion metres at a pole would exceed the globe, so the spans are capped at 180 and 360
    // degrees.
    EXPECT_EQ(pole.span, (CoordinateSpan{180, 360}));
}

TEST(Location, ValidityAndText) {
    // The bounds ±90 and ±180 are inclusive; anything past them, NaN or infinite is invalid.
    const struct {
        Coordinate c;
        bool valid;
    } cases[] = {
        {{0, 0}, true},   {{90, 180}, true},     {{-90, -180}, true},
        {{90.01, 0}, false}, {{0, -180.01}, false}, {{NAN, 0}, false}, {{0, INFINITY}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.c.latitude) + ", " + std::to_string(c.c.longitude));
        EXPECT_EQ(isValidCoordinate(c.c), c.valid);
    }
    // Coordinate text uses five decimals for each part, separated by a comma and space.
    EXPECT_EQ(coordinateText({51.5007, -0.1246}), "51.50070, -0.12460");
}

TEST_F(MapViewTest, PointsAndCoordinatesConvertBothWays) {
    const auto b = map->bounds();
    // The bounds' centre maps to the region's centre, and the top-left corner lies half a span
    // north and half a span west of it.
    Coordinate centre = map->convertPoint({b.width() / 2, b.height() / 2}, nullptr);
    EXPECT_NEAR(centre.latitude, london.latitude, 1e-9);
    EXPECT_NEAR(centre.longitude, london.longitude, 1e-9);
    Coordinate topLeft = map->convertPoint({0, 0}, nullptr);
    EXPECT_NEAR(topLeft.latitude, london.latitude + map->region().span.latitudeDelta / 2, 1e-9);
    EXPECT_NEAR(topLeft.longitude, london.longitude - map->region().span.longitudeDelta / 2, 1e-9);
    const Point p{40, 300};
    // Point to coordinate to point must return the starting point within 1e-6.
    Point back = map->convertCoordinate(map->convertPoint(p, nullptr), nullptr);
    EXPECT_NEAR(back.x, p.x, 1e-6);
    EXPECT_NEAR(back.y, p.y, 1e-6);

    // Across the date line, east stays to the right.
    map->setRegion(CoordinateRegion::withDistance({0, 179.999}, 1000, 1000));
    Coordinate east = map->convertPoint({b.width(), b.height() / 2}, nullptr);
    EXPECT_LT(east.longitude, -179.99);
    EXPECT_GT(map->convertCoordinate({0, -179.9999}, nullptr).x, b.width() / 2);

    // A region with a centre off the earth is ignored.
    const auto kept = map->region();
    // A latitude of 123 is invalid, so setRegion keeps the previous region.
    map->setRegion({{123, 0}, {1, 1}});
    EXPECT_EQ(map->region(), kept);
}

TEST_F(MapViewTest, ViewsComeWhenAnnotationsAreInTheRegion) {
    auto inside = std::make_shared<Mark>(london, "pin");
    auto plain = std::make_shared<Mark>(Coordinate{51.5008, -0.1247}, "plain");
    auto far = std::make_shared<Mark>(Coordinate{48.85, 2.35}, "pin");
    map->addAnnotation(inside);
    map->addAnnotation(plain);
    map->addAnnotation(far);
    map->addAnnotation(inside);  // once only
    EXPECT_EQ(map->annotations().size(), 3u);
    EXPECT_EQ(map->viewForAnnotation(inside), nullptr);  // not before the layout pass
    spin();

    auto pin = std::dynamic_pointer_cast<PinAnnotationView>(map->viewForAnnotation(inside));
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->pinColor(), PinAnnotationColor::Purple);
    EXPECT_EQ(pin->superview(), map.get());
    const Point at = map->convertCoordinate(london, nullptr);
    EXPECT_NEAR(pin->center().x, at.x, 1e-6);
    // The pin's centre sits half its height above the point, so its bottom lands on the
    // coordinate.
    EXPECT_NEAR(pin->center().y, at.y - PinAnnotationView::kHeight / 2, 1e-6);  // the needle's tip on the spot
    // The delegate gave none: the map's own red pin.
    auto own = std::dynamic_pointer_cast<PinAnnotationView>(map->viewForAnnotation(plain));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->pinColor(), PinAnnotationColor::Red);
    // Paris is outside the region, so it has no view, and the delegate was asked only about the
    // two visible annotations.
    EXPECT_EQ(map->viewForAnnotation(far), nullptr);
    EXPECT_EQ(screen->asked.size(), 2u);

    // Moving to Paris gives London's pins back to the pool and Paris its pin.
    map->setCenterCoordinate(far->coordinate());
    spin();
    EXPECT_EQ(map->viewForAnnotation(inside), nullptr);
    // The red pin left the map with London instead of being kept for Paris.
    EXPECT_EQ(own->superview(), nullptr);
    EXPECT_EQ(map->viewForAnnotation(far), pin);  // the same view, reused
    EXPECT_EQ(pin->annotation(), far);

    // Removal drops the annotation's view at once, without waiting for layout.
    map->removeAnnotation(far);
    EXPECT_EQ(map->annotations().size(), 2u);
    EXPECT_EQ(pin->superview(), nullptr);
}

TEST_F(MapViewTest, TheUsersLocationShowsOnceItIsKnown) {
    // Turning on user location adds the map's userLocation annotation immediately and starts it
    // updating.
    map->setShowsUserLocation(true);
    ASSERT_EQ(map->annotations().size(), 1u);
    EXPECT_EQ(map->annotations().front(), map->userLocation());
    EXPECT_TRUE(map->userLocation()->isUpdating());
    spin();
    // Until a location is known it gets no view, and the delegate is not asked for one.
    EXPECT_EQ(map->viewForAnnotation(map->userLocation()), nullptr);
    EXPECT_TRUE(screen->asked.empty());

    map->userLocation()->setLocation(Location(london));
    // Setting the location alone does not trigger a layout here, so the test requests one.
    map->setNeedsLayout();
    spin();
    auto dot = map->viewForAnnotation(map->userLocation());
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->reuseIdentifier(), MapView::kUserLocationIdentifier);
    EXPECT_FALSE(std::dynamic_pointer_cast<PinAnnotationView>(dot));

    // Turning it off removes both the annotation and its dot.
    map->setShowsUserLocation(false);
    EXPECT_TRUE(map->annotations().empty());
    EXPECT_EQ(dot->superview(), nullptr);
}

TEST_F(MapViewTest, ACalloutShowsTextsAndItsButtonReachesTheDelegate) {
    auto pin = std::make_shared<Mark>(london, "pin", "United Kingdom");
    map->addAnnotation(pin);
    spin();
    // Before selection, no callout text appears on screen.
    EXPECT_EQ(pf::ui::ScreenDescriber::describe().find("United Kingdom"), std::string::npos);
    // Tapping selects the annotation, marks its view selected and shows the callout with title,
    // subtitle and the accessory button's label.
    ASSERT_TRUE(map->userTapAnnotation(pin));
    EXPECT_EQ(map->selectedAnnotations(), (std::vector<std::shared_ptr<Annotation>>{pin}));
    EXPECT_TRUE(map->viewForAnnotation(pin)->isSelected());
    const std::string text = pf::ui::ScreenDescriber::describe();
    EXPECT_NE(text.find("pin\nUnited Kingdom\n[(i)]"), std::string::npos) << text;

    // Driver taps the button by its label, and the map passes the pin's annotation to the
    // delegate.
    ASSERT_TRUE(pf::ui::Driver().execute("tap \"(i)\"").ok);
    ASSERT_EQ(screen->tapped.size(), 1u);
    EXPECT_EQ(screen->tapped.front(), pin);
    // Shown again, the same button still reaches the delegate once per tap.
    map->deselectAnnotation(pin);
    spin();
    EXPECT_EQ(pf::ui::ScreenDescriber::describe().find("(i)"), std::string::npos);
    map->userTapAnnotation(pin);
    ASSERT_TRUE(pf::ui::Driver().execute("tap \"(i)\"").ok);
    EXPECT_EQ(screen->tapped.size(), 2u);
}

TEST_F(MapViewTest, NoCalloutWithoutATitleOrWhenTheViewShowsNone) {
    auto untitled = std::make_shared<Mark>(london);
    map->addAnnotation(untitled);
    spin();
    ASSERT_TRUE(map->userTapAnnotation(untitled));
    auto quiet = std::make_shared<Mark>(london, "pin");
    map->addAnnotation(quiet);
    spin();
    // The delegate enabled callouts, and disabling them on the view suppresses the callout and its
    // button.
    map->viewForAnnotation(quiet)->setCanShowCallout(false);
    ASSERT_TRUE(map->userTapAnnotation(quiet));
    EXPECT_EQ(pf::ui::ScreenDescriber::describe().find("(i)"), std::string::npos);
    // A tap returns false for an annotation the map never received.
    EXPECT_FALSE(map->userTapAnnotation(std::make_shared<Mark>(london, "never added")));
}

TEST_F(MapViewTest, ALongPressIsRecognisedAfterItsMinimumDuration) {
    std::vector<std::pair<GestureRecognizerState, Point>> seen;
    auto press = std::make_shared<LongPressGestureRecognizer>(pf::ui::TargetAction<LongPressGestureRecognizer>(
        screen, [&](LongPressGestureRecognizer& r) { seen.emplace_back(r.state(), r.locationInView(map.get())); }));
    // An unattached recognizer ignores presses and returns false.
    EXPECT_FALSE(press->press({10, 10}, 1));  // not attached to a view yet
    map->addGestureRecognizer(press);
    EXPECT_EQ(press->view(), map.get());

    // At 0.6 the press outlasts the minimum, so the action runs for Began then Ended, and the
    // recognizer is back at Possible afterwards.
    EXPECT_TRUE(map->userLongPress({30, 40}, 0.6));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, GestureRecognizerState::Began);
    EXPECT_EQ(seen[1].first, GestureRecognizerState::Ended);
    EXPECT_EQ(seen[0].second, (Point{30, 40}));
    EXPECT_EQ(press->state(), GestureRecognizerState::Possible);

    seen.clear();
    // A press on the map returns true even when recognition fails; one outside the bounds, or on a
    // disabled recognizer, returns false.
    EXPECT_TRUE(map->userLongPress({30, 40}, 0.3));  // too short: fails quietly
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(map->userLongPress({-5, 40}, 1));   // outside the map
    press->setEnabled(false);
    EXPECT_FALSE(map->userLongPress({30, 40}, 1));
    EXPECT_TRUE(seen.empty());
}

TEST_F(MapViewTest, DraggingMovesTheAnnotationAndReportsEachState) {
    auto pin = std::make_shared<Mark>(london, "pin");
    map->addAnnotation(pin);
    spin();
    const Point to{50, 60};
    ASSERT_TRUE(map->userDragAnnotation(pin, to));
    // Each pair is (new, old), and each step starts from the previous new state; the view ends
    // back at None.
    EXPECT_EQ(screen->drags, (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {4, 2}}));
    const Coordinate expected = map->convertPoint(to, nullptr);
    // The annotation ends at the coordinate under the drop point.
    EXPECT_EQ(pin->coordinate(), expected);
    EXPECT_EQ(map->viewForAnnotation(pin)->dragState(), AnnotationViewDragState::None);

    auto fixed = std::make_shared<Mark>(london, "plain");
    map->addAnnotation(fixed);
    spin();
    // The map's default pin is not draggable, and a drop point outside the bounds is refused too.
    EXPECT_FALSE(map->userDragAnnotation(fixed, to));  // the map's own pins do not move
    EXPECT_FALSE(map->userDragAnnotation(pin, {-1, -1}));
}
