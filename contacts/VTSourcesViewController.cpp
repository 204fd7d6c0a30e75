/*
 * Shows the accounts that can hold a new group and passes the user's pick to the delegate. The
 * source list is fetched from the contacts database once, in viewDidLoad, and every table callback
 * reads that cached list. Section 0 lists the sources; when local groups are allowed, section 1
 * adds a single in-app row. A chosen row reaches the delegate as its source, or as null for the
 * in-app row, and a refusal is shown as an error notice while the chooser stays on screen.
 */
#include "contacts/VTSourcesViewController.h"

#include "contacts/VTContactsDB.h"
#include "contacts/VTSource.h"
#include "core/util/Translate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

VTSourcesViewController::VTSourcesViewController() { navigationItem().hidesBackButton = true; }

void VTSourcesViewController::selectCancelAction() {
    if (auto d = delegate()) d->vtSourcesViewControllerDidCancel(*this);
}

void VTSourcesViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    // The Cancel button is given this controller as a shared pointer, which requires the
    // controller to be owned by a shared_ptr by the time its view loads.
    auto self = std::static_pointer_cast<VTSourcesViewController>(shared_from_this());
    navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::Cancel, self,
                                                                        &VTSourcesViewController::selectCancelAction);
    navigationItem().leftBarButtonItem = nullptr;
    // Read once: sources added or removed later are not shown until a new chooser loads its view.
    sources_ = VTContactsDB::getAllSources();
    refreshView();
}

void VTSourcesViewController::viewWillAppear(bool animated) {
    VTBaseViewController::viewWillAppear(animated);
    refreshView();
    if (myTableView()) {
        // The table is resized to the view before reloading, so the rows lay out for the current
        // bounds.
        myTableView()->setFrame(view()->bounds());
        myTableView()->reloadData();
    }
}

void VTSourcesViewController::refreshView() { VTBaseViewController::refreshView(); }

void VTSourcesViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                        double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    refreshView();
}

int VTSourcesViewController::numberOfSectionsInTableView(pf::ui::TableView&) { return allowLocalGroups_ ? 2 : 1; }

std::string VTSourcesViewController::titleForHeaderInSection(pf::ui::TableView&, int section) {
    // With a single section the header stays empty; the "Address Book" title only serves to set
    // the two books apart.
    if (section == 0) return allowLocalGroups_ ? tr("Address Book") : "";
    return tr("In-App");
}

int VTSourcesViewController::numberOfRowsInSection(pf::ui::TableView&, int section) {
    return section == 0 ? static_cast<int>(sources_.size()) : 1;
}

void VTSourcesViewController::willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell, const pf::ui::IndexPath&) {
    cell.setBackgroundColor(pf::ui::Color::white());
}

std::shared_ptr<pf::ui::TableViewCell> VTSourcesViewController::cellForRow(pf::ui::TableView& table,
                                                                          const pf::ui::IndexPath& indexPath) {
    auto cell = table.dequeueReusableCell("Cell");
    if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Subtitle, "Cell");
    cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::None);
    if (indexPath.section == 0) {
        const auto row = static_cast<std::size_t>(indexPath.row);
        // A row beyond the cached list shows blank texts rather than reading past the end of the
        // vector.
        const std::shared_ptr<VTSource> source = row < sources_.size() ? sources_[row] : nullptr;
        cell->textLabel()->setText(source ? source->getLocalizedName() : "");
        cell->detailTextLabel()->setText(source ? source->getLocalizedType() : "");
    } else {
        cell->textLabel()->setText(VTSource::getInAppSourceLocalizedName());
        cell->detailTextLabel()->setText(VTSource::getInAppSourceLocalizedType());
    }
    return cell;
}

void VTSourcesViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    // Left null for section 1, which tells the delegate that the in-app book was chosen.
    std::shared_ptr<VTSource> source;
    if (indexPath.section == 0) {
        const auto row = static_cast<std::size_t>(indexPath.row);
        if (indexPath.row < 0 || row >= sources_.size()) return;
        source = sources_[row];
    }
    auto d = delegate();
    if (!d) return;
    std::optional<std::string> errorMessage;
    // On refusal the notice shows the delegate's text, or an empty text when it gave none.
    if (!d->vtSourcesViewController_selectedSource_errorMessage(*this, source, errorMessage))
        NotifyWithErrorMessage(errorMessage.value_or(""));
}
