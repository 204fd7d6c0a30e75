#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"
#include "shell/MoreAppsProduct.h"

namespace pf::ui {
class TableView;
}

// The maker's other products: one row each with its icon, name and
// description; tapping a row opens the product's page in the application
// store. The products are the deployment's: the bundle's "MoreApps.plist", a
// list of dictionaries with the keys "name", "logo", "description" and
// "storeId" (a list that cannot be read shows no products). The table comes
// from the interface file "MoreAppsViewController". Turns to all four
// orientations.
//
// Thread safety: main thread only.
class MoreAppsViewController : public pf::ui::ViewController,
                               public pf::ui::TableViewDataSource,
                               public pf::ui::TableViewDelegate {
public:
    static constexpr const char* kNibName = "MoreAppsViewController";
    static constexpr const char* kProductsResource = "MoreApps";
    static constexpr const char* kIdentifier = "MoreAppsViewIdentifier";
    static constexpr int kIconTag = 1;
    static constexpr int kNameTag = 2;
    static constexpr int kDescriptionTag = 3;

    // Reads the products; their names and descriptions in the user's language.
    explicit MoreAppsViewController(std::string nibName = kNibName);

    // The bundle's products, in order.
    static std::vector<MoreAppsProduct> loadProducts();
    // The store page of a product: the store program's link from system
    // version 7 on, the store's web link below.
    static std::string storeURL(const std::string& storeId);

    void viewDidLoad() override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override { return pf::ui::orientationmask::All; }
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation) const { return true; }
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation, double duration) override;

    // The view's width less 110 points on a tablet, less 40 otherwise.
    int getRowWidth();

    int numberOfSectionsInTableView(pf::ui::TableView&) override { return 1; }
    int numberOfRowsInSection(pf::ui::TableView&, int) override { return static_cast<int>(logos_.size()); }
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;

    const std::vector<std::string>& appNames() const { return appNames_; }
    const std::vector<std::string>& logos() const { return logos_; }
    const std::vector<std::string>& descriptions() const { return descriptions_; }
    const std::shared_ptr<pf::ui::TableView>& appsView() const { return appsView_; }
    void setAppsView(std::shared_ptr<pf::ui::TableView> table) { appsView_ = std::move(table); }

private:
    // The row's height, from its description.
    double rowHeight(int row);

    std::shared_ptr<pf::ui::TableView> appsView_;
    // Parallel, one entry per product.
    std::vector<std::string> appNames_;
    std::vector<std::string> logos_;
    std::vector<std::string> descriptions_;
};
