#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "shell/ui/BaseViewController.h"
#include "shell/ui/SettingItemObject.h"

namespace pf::ui {
class Switch;
}

// The base of the screens that show a grouped list of settings: titled
// sections of rows of three kinds (plain, switch, value). A subclass fills
// the rows in an initRows of its own (clearRows, then addSection and addRow
// in display order) and reacts through three hooks:
//   onReloadRow          just before a row is drawn: refresh its title,
//                        subTitle or enabled state;
//   onSwitchRow          a switch row was flipped (the table reloads after);
//   onRowClicked         a row was tapped.
// Portrait only, as every BaseViewController.
//
// Invariant: sections(), sectionFooters() and rows() have one entry per
// section.
//
// Thread safety: main thread only.
class SettingBaseViewController : public BaseViewController,
                                  public pf::ui::TableViewDataSource,
                                  public pf::ui::TableViewDelegate {
public:
    static constexpr const char* kNibName = "SettingBaseViewController";
    static constexpr double kRowHeight = 40;

    using Row = std::shared_ptr<SettingItemObject>;

    explicit SettingBaseViewController(std::string nibName = kNibName);

    void clearRows();
    void addSection(const std::string& title);
    void addSection(const std::string& title, const std::string& footerTitle);
    // Nothing when the section does not exist.
    void addRow_sectionIndex(Row row, int sectionIndex);
    // To the last section; nothing when there is none.
    void addRow(Row row);
    // Null when there is no such row.
    Row getRowAt(int row, int sectionIndex) const;
    // The first row with the identifier, sections in order; null when none.
    Row getRowWithId(int itemId) const;

    // Hooks; nothing here.
    virtual void onReloadRow(const Row& row) { (void)row; }
    virtual void onSwitchRow(const Row& row, bool valueChanged) {
        (void)row;
        (void)valueChanged;
    }
    virtual void onRowClicked(const Row& row) { (void)row; }

    // A row's switch was flipped.
    void switchItemChanged(pf::ui::Switch& sender);

    int numberOfSectionsInTableView(pf::ui::TableView&) override;
    double heightForHeaderInSection(pf::ui::TableView&, int section) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    std::string titleForFooterInSection(pf::ui::TableView&, int section) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;

    const std::shared_ptr<pf::ui::TableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<pf::ui::TableView> table) { tableView_ = std::move(table); }
    const std::vector<std::string>& sections() const { return sections_; }
    const std::vector<std::string>& sectionFooters() const { return sectionFooters_; }
    const std::vector<std::vector<Row>>& rows() const { return rows_; }

private:
    std::shared_ptr<pf::ui::TableView> tableView_;
    std::vector<std::string> sections_;        // header titles
    std::vector<std::string> sectionFooters_;  // "" for none
    std::vector<std::vector<Row>> rows_;       // per section, in display order
};
