// The location picker, pushed onto the Settings stack of the running
// program (no screen of the program opens it).
#include <gtest/gtest.h>

#include "compose/VTLocationPickerViewController.h"
#include "compose/VTMapAnnotation.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/maps/MapView.h"
#include "platform/maps/PinAnnotationView.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/NavigationController.h"
#include "tests/support/app/AppTest.h"

using pf::maps::Coordinate;
using tabulink::test::AppTest;

namespace {

// Collects every coordinate the picker hands over. When popsPicker is set, it also pops the picker
// from inside the callback, so tests can check the picker does not pop a second time.
class Chooser : public VTLocationPickerViewControllerDelegate {
public:
    void vtLocationPickerViewController_location(VTLocationPickerViewController& picker,
                                                 const pf::maps::Location& location) override {
        chosen.push_back(location.coordinate);
        if (popsPicker) picker.navigationController()->popViewController(true);
    }
    std::vector<Coordinate> chosen;
    bool popsPicker = false;
};

bool shows(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

class LocationPickerTest : public AppTest {
protected:
    // The en_GB locale fixes the country name the look-up returns to "United Kingdom". The
    // navigation controller starts with Settings as its only screen.
    void SetUp() override {
        AppTest::SetUp();
        pf::Device::shared().setLocale("en_GB");
        nav = launchToSettings();
        chooser = std::make_shared<Chooser>();
    }

    // Each call pushes a new picker with animation, and spin(1) lets the push finish before the
    // test touches the map.
    std::shared_ptr<VTLocationPickerViewController> open() {
        auto picker = std::make_shared<VTLocationPickerViewController>();
        picker->setNavTitle("Location");
        picker->setDelegate(chooser);
        nav->pushViewController(picker, true);
        spin(1);
        return picker;
    }

    // A long press in the middle of the map, then time for the look-up.
    static void pressMiddle(const std::shared_ptr<VTLocationPickerViewController>& picker, double seconds = 0.6) {
        // The default 0.6 seconds is longer than the recognizer's 0.5-second minimum, so the press
        // counts; 0.3 is shorter and is ignored. spin(1) leaves time for the place look-up that
        // names the pin.
        const auto b = picker->mapView()->bounds();
        EXPECT_TRUE(picker->mapView()->userLongPress({b.width() / 2, b.height() / 2}, seconds));
        spin(1);
    }

    // Keeps only VTMapAnnotation pins and leaves out annotations of any other type the map holds.
    static std::vector<std::shared_ptr<VTMapAnnotation>> pins(const VTLocationPickerViewController& picker) {
        std::vector<std::shared_ptr<VTMapAnnotation>> out;
        for (auto& a : picker.mapView()->annotations())
            if (auto p = std::dynamic_pointer_cast<VTMapAnnotation>(a)) out.push_back(p);
        return out;
    }

    std::shared_ptr<pf::ui::NavigationController> nav;
    std::shared_ptr<Chooser> chooser;
};

}  // namespace

// With nothing saved, the map starts on the whole world, and the table has no sections at all.
TEST_F(LocationPickerTest, AFreshPickerShowsTheUserAndAnEmptyTable) {
    auto picker = open();
    EXPECT_FALSE(picker->hasSavedLocation());
    auto map = picker->mapView();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->superview(), picker->view().get());
    EXPECT_EQ(map->frame(), picker->view()->frame());
    EXPECT_TRUE(map->showsUserLocation());
    EXPECT_EQ(map->region(), pf::maps::CoordinateRegion::world());
    ASSERT_EQ(map->gestureRecognizers().size(), 1u);
    EXPECT_EQ(map->gestureRecognizers()[0]->minimumPressDuration(), 0.5);
    EXPECT_EQ(picker->myTableView()->numberOfSections(), 0);

    // The Action button offers its sheet; choosing from it does nothing more.
    act("tap \"Action\"");
    auto sheet = topAlert();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tag(), VTLocationPickerViewController::kActionSheetTag);
    // dump is run a second time only to print the screen when the check fails.
    EXPECT_TRUE(shows(act("dump"), "[Current Location] [Cancel]")) << act("dump");
    // Choosing Current Location closes the sheet but adds no pin and leaves the picker on top.
    act("alert \"Current Location\"");
    EXPECT_FALSE(topAlert());
    EXPECT_EQ(nav->topViewController(), picker);
    EXPECT_TRUE(pins(*picker).empty());
}

TEST_F(LocationPickerTest, ALongPressDropsANamedPinAndRemembersIt) {
    setNetworkReachable(true);
    auto picker = open();
    pressMiddle(picker);
    auto dropped = pins(*picker);
    ASSERT_EQ(dropped.size(), 1u);
    const Coordinate c = dropped[0]->coordinate();
    // The title is the coordinate as text and the subtitle is the looked-up country.
    EXPECT_EQ(dropped[0]->title(), pf::maps::coordinateText(c));
    EXPECT_EQ(dropped[0]->subtitle(), "United Kingdom");

    auto view = std::dynamic_pointer_cast<pf::maps::PinAnnotationView>(picker->mapView()->viewForAnnotation(dropped[0]));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->reuseIdentifier(), "VTMapAnnotationIdentifier");
    EXPECT_EQ(view->pinColor(), pf::maps::PinAnnotationColor::Purple);
    EXPECT_TRUE(view->animatesDrop());
    EXPECT_TRUE(view->isDraggable());
    EXPECT_TRUE(view->canShowCallout());
    auto button = std::dynamic_pointer_cast<pf::ui::Button>(view->rightCalloutAccessoryView());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->buttonType(), pf::ui::ButtonType::DetailDisclosure);

    // The pin shown is remembered, and the next picker opens there.
    auto& defaults = pf::UserDefaults::standard();
    EXPECT_EQ(defaults.doubleForKey(VTLocationPickerViewController::kLatitudeKey), c.latitude);
    EXPECT_EQ(defaults.doubleForKey(VTLocationPickerViewController::kLongitudeKey), c.longitude);
    // Going back pops the picker. The next picker reads the saved latitude and longitude and opens
    // on a 1000 by 1000 region around them.
    act("back");
    auto next = open();
    EXPECT_TRUE(next->hasSavedLocation());
    EXPECT_EQ(next->getSavedLocation(), c);
    EXPECT_EQ(next->mapView()->region(), pf::maps::CoordinateRegion::withDistance(c, 1000, 1000));
}

TEST_F(LocationPickerTest, WithoutNetworkOrWithAShortPressNoPinIsAdded) {
    auto picker = open();
    // Without network no pin is added and nothing is saved. With network, the 0.3-second press is
    // still below the minimum, so only the third press drops a pin.
    pressMiddle(picker);  // the device has no network
    EXPECT_TRUE(pins(*picker).empty());
    EXPECT_FALSE(picker->hasSavedLocation());
    setNetworkReachable(true);
    pressMiddle(picker, 0.3);
    EXPECT_TRUE(pins(*picker).empty());
    pressMiddle(picker);
    EXPECT_EQ(pins(*picker).size(), 1u);
}

TEST_F(LocationPickerTest, ThePinsButtonHandsThePlaceOverAndLeaves) {
    setNetworkReachable(true);
    auto picker = open();
    pressMiddle(picker);
    auto pin = pins(*picker).at(0);
    // Tapping the pin opens its callout, which shows the title on its own line and the country
    // below it.
    ASSERT_TRUE(picker->mapView()->userTapAnnotation(pin));
    const std::string screen = act("dump");
    EXPECT_TRUE(shows(screen, pin->title() + "\n")) << screen;
    EXPECT_TRUE(shows(screen, "United Kingdom")) << screen;
    act("tap \"(i)\"");
    ASSERT_EQ(chooser->chosen.size(), 1u);
    EXPECT_EQ(chooser->chosen[0], pin->coordinate());
    // Only Settings remains, so the picker has popped itself after handing the coordinate to the
    // delegate.
    EXPECT_EQ(nav->viewControllers().size(), 1u);  // back on Settings
    EXPECT_TRUE(shows(act("dump"), "Navigation: Settings")) << act("dump");
}

TEST_F(LocationPickerTest, ADelegateThatLeavesItselfCostsNoSecondScreen) {
    setNetworkReachable(true);
    chooser->popsPicker = true;
    auto middle = std::make_shared<pf::ui::ViewController>();
    middle->setTitle("Middle");
    nav->pushViewController(middle, false);
    auto picker = open();
    pressMiddle(picker);
    picker->mapView()->userTapAnnotation(pins(*picker).at(0));
    act("tap \"(i)\"");
    EXPECT_EQ(chooser->chosen.size(), 1u);
    // The delegate already popped the picker. Middle still being on top shows the picker did not
    // pop again, which would have removed Middle as well.
    EXPECT_EQ(nav->topViewController(), middle);
}

TEST_F(LocationPickerTest, DraggingRenamesThePinAfterItsNewPlace) {
    setNetworkReachable(true);
    auto picker = open();
    pressMiddle(picker);
    auto pin = pins(*picker).at(0);
    const std::string before = pin->title();
    ASSERT_TRUE(picker->mapView()->userDragAnnotation(pin, {20, 30}));
    spin(1);
    // The pin's new coordinate and its renamed title are both checked against the map's own
    // conversion of the drop point.
    const Coordinate moved = picker->mapView()->convertPoint({20, 30}, nullptr);
    EXPECT_EQ(pin->coordinate(), moved);
    EXPECT_EQ(pin->title(), pf::maps::coordinateText(moved));
    EXPECT_NE(pin->title(), before);

    // Without network the pin moves but keeps its old name.
    setNetworkReachable(false);
    ASSERT_TRUE(picker->mapView()->userDragAnnotation(pin, {40, 50}));
    spin(1);
    // The second drag happens without network, so the title still names the first drop point.
    EXPECT_EQ(pin->title(), pf::maps::coordinateText(moved));
}

TEST_F(LocationPickerTest, OnRotationTheMapTakesTheViewsFrame) {
    auto picker = open();
    // The view is resized first, as the turned interface would do, and the rotation callback then
    // gives that frame to the map.
    picker->view()->setFrame({0, 0, 667, 375});  // as the turned interface lays it out
    picker->willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0.3);
    EXPECT_EQ(picker->mapView()->frame(), (pf::ui::Rect{0, 0, 667, 375}));
}
