/*
 * Registers one builder per interface name. Each builder creates its views in code and hands the
 * parts to the owning screen through its setters. The FAQ and More Apps screens share one builder
 * of a full-screen plain table. The Help screen gets a scroll view holding labels and two buttons.
 */
#include "shell/ShellNibs.h"

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "shell/FAQViewController.h"
#include "shell/HelpViewController.h"
#include "shell/MoreAppsViewController.h"

namespace {

// A table filling a view of the screen's size; the owner is its data source
// and delegate.
template <class Owner>
std::shared_ptr<pf::ui::View> viewWithTable(Owner& owner, std::shared_ptr<pf::ui::TableView>& table) {
    // The table takes the view's bounds and stretches with it when the view is resized.
    auto view = std::make_shared<pf::ui::View>(pf::ui::Application::shared().screenBounds());
    table = std::make_shared<pf::ui::TableView>(view->bounds(), pf::ui::TableViewStyle::Plain);
    table->setAutoresizingMask(pf::ui::autoresizing::FlexibleWidth | pf::ui::autoresizing::FlexibleHeight);
    // shared_from_this requires the owner to already be held by a shared_ptr. The data source and
    // delegate are aliasing pointers that share ownership of that owner.
    std::shared_ptr<pf::ui::ViewController> self = owner.shared_from_this();
    table->setDataSource(
        std::shared_ptr<pf::ui::TableViewDataSource>(self, static_cast<pf::ui::TableViewDataSource*>(&owner)));
    table->setDelegate(
        std::shared_ptr<pf::ui::TableViewDelegate>(self, static_cast<pf::ui::TableViewDelegate*>(&owner)));
    view->addSubview(table);
    return view;
}

// A label of the help page at its place from the top.
std::shared_ptr<pf::ui::Label> helpLabel(pf::ui::View& into, double y, double height, double fontSize, int lines) {
    // Inset by 20 on each side; in a view 320 wide, the label is 280 wide.
    auto label = std::make_shared<pf::ui::Label>(pf::ui::Rect{20, y, into.frame().width() - 40, height});
    label->setFont(pf::ui::Font::system(fontSize));
    label->setTextAlignment(pf::ui::TextAlignment::Center);
    label->setNumberOfLines(lines);
    into.addSubview(label);
    return label;
}

}  // namespace

void registerShellNibs() {
    pf::ui::Nib::registerNib<FAQViewController>(FAQViewController::kNibName, [](FAQViewController& owner) {
        std::shared_ptr<pf::ui::TableView> table;
        auto view = viewWithTable(owner, table);
        owner.setFaqsView(table);
        return view;
    });
    pf::ui::Nib::registerNib<MoreAppsViewController>(MoreAppsViewController::kNibName,
                                                     [](MoreAppsViewController& owner) {
                                                         std::shared_ptr<pf::ui::TableView> table;
                                                         auto view = viewWithTable(owner, table);
                                                         owner.setAppsView(table);
                                                         return view;
                                                     });
    pf::ui::Nib::registerNib<HelpViewController>(HelpViewController::kNibName, [](HelpViewController& owner) {
        auto view = std::make_shared<pf::ui::ScrollView>(pf::ui::Application::shared().screenBounds());
        view->setAutoresizingMask(pf::ui::autoresizing::FlexibleWidth | pf::ui::autoresizing::FlexibleHeight);
        // Labels are stacked by fixed offsets from the top: the name at 30, the version at 65, two
        // three-line blocks at 110 and 220, the website at 175 and the e-mail at 285.
        owner.setAppNameLabel(helpLabel(*view, 30, 30, 24, 1));
        owner.setVersionLabel(helpLabel(*view, 65, 21, 15, 1));
        owner.setInfo1Label(helpLabel(*view, 110, 60, 15, 3));
        owner.setWebsiteLabel(helpLabel(*view, 175, 21, 15, 1));
        owner.setInfo2Label(helpLabel(*view, 220, 60, 15, 3));
        owner.setEmailLabel(helpLabel(*view, 285, 21, 15, 1));
        // The web site's line opens the site when tapped.
        auto website = std::make_shared<pf::ui::Button>(pf::ui::ButtonType::Custom, owner.websiteLabel()->frame());
        view->addSubview(website);
        owner.setWebsiteButton(website);
        // The e-mail button sits below the last label, at 340 from the top, and is 128 by 44.
        auto email = std::make_shared<pf::ui::Button>(pf::ui::ButtonType::System, pf::ui::Rect{0, 340, 128, 44});
        view->addSubview(email);
        owner.setEmailButton(email);
        return view;
    });
}
