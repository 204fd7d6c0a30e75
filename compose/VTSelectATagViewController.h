#pragma once

#include <memory>
#include <string>
#include <vector>

#include "compose/VTSelectATagViewControllerDelegate.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

// The small list of tag names that the body editor shows over itself: one
// row per tag, white on blue; a tap hands the tag to the delegate.
//
// Its view comes from the interface file "VTSelectATagViewController"
// (registerComposeNibs): a view holding one table, kPhoneHeight points high
// (kTabletHeight on a tablet).
//
// Thread safety: main thread only.
class VTSelectATagViewController : public pf::ui::ViewController,
                                   public pf::ui::TableViewDataSource,
                                   public pf::ui::TableViewDelegate {
public:
    static constexpr const char* kNibName = "VTSelectATagViewController";
    static constexpr double kWidth = 240;
    static constexpr double kPhoneHeight = 200;
    static constexpr double kTabletHeight = 400;
    static constexpr double kRowHeight = 40;

    explicit VTSelectATagViewController(std::string nibName = kNibName) : ViewController(std::move(nibName)) {}

    void viewDidLoad() override;

    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    std::string titleForFooterInSection(pf::ui::TableView&, int section) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;
    void willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell, const pf::ui::IndexPath& indexPath) override;

    std::shared_ptr<VTSelectATagViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VTSelectATagViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<pf::ui::TableView>& myTableView() const { return myTableView_; }
    void setMyTableView(std::shared_ptr<pf::ui::TableView> table) { myTableView_ = std::move(table); }
    const std::vector<std::string>& tags() const { return tags_; }
    void setTags(std::vector<std::string> tags);

private:
    std::weak_ptr<VTSelectATagViewControllerDelegate> delegate_;
    std::shared_ptr<pf::ui::TableView> myTableView_;
    std::vector<std::string> tags_;
};
