/*
 * Gives the translation table screens a shared look once loaded: a tinted navigation bar, which is
 * also made opaque with a black title and its own background when belowOS7 is false, and a white
 * table. It also offers a one-button alert and a blank cell for subclasses that never set up rows.
 */
#include "shell/ui/BaseTableViewController.h"

#include "core/util/CommonUtilObject.h"
#include "core/util/Translate.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"

void BaseTableViewController::viewDidLoad() {
    // The base call runs first so the table and the navigation item exist before they are styled.
    TableViewController::viewDidLoad();
    // A screen shown outside a navigation controller keeps its bar untouched.
    if (pf::ui::NavigationController* nav = navigationController()) {
        pf::ui::NavigationBar& bar = *nav->navigationBar();
        bar.setTintColor(pf::ui::Color::rgb(0, 122.0 / 255, 1));
        // Title colour, opacity and bar background are set only when belowOS7 is false; otherwise
        // only the tint changes.
        if (!CommonUtilObject::belowOS7()) {
            bar.setTitleTextColor(pf::ui::Color::black());
            bar.setTranslucent(false);
            bar.setBarTintColor(pf::ui::Color::grey(248.0 / 255));
        }
    }
    if (auto table = tableView()) {
        table->setBackgroundColor(pf::ui::Color::white());
        // Clearing the background view leaves the white colour above as the backdrop; skipped when
        // belowOS6 holds.
        if (!CommonUtilObject::belowOS6()) table->setBackgroundView(nullptr);
    }
}

void BaseTableViewController::showAlert(const std::string& title, const std::string& message) {
    // The empty weak delegate means no one hears the button press; tapping OK only closes the
    // alert.
    auto alert = std::make_shared<pf::ui::AlertView>(title, message, std::weak_ptr<pf::ui::AlertViewDelegate>{},
                                                     tr("OK"));
    alert->show();
}

std::shared_ptr<pf::ui::TableViewCell> BaseTableViewController::cellForRow(pf::ui::TableView&,
                                                                          const pf::ui::IndexPath&) {
    // Returns a bare cell; with the header's zero sections this runs only for a subclass that adds
    // rows but keeps this method.
    return std::make_shared<pf::ui::TableViewCell>();
}
