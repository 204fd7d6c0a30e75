#pragma once

#include <memory>
#include <string>

#include "platform/ui/TextViewDelegate.h"
#include "shell/ui/BaseTableViewController.h"

namespace pf::ui {
class TextView;
}

// One interface text, edited in place: the current text in a text view that
// takes the keyboard at once, and the English key below it. The change is
// taken when editing ends (the screen going away ends it): an empty text, or
// one that drops a placeholder of the text it replaces, is refused with an
// alert, shown once per screen, and the earlier text stays.
//
// Thread safety: main thread only.
class EditATranslationViewController : public BaseTableViewController, public pf::ui::TextViewDelegate {
public:
    static constexpr int kTextViewTag = 1;
    static constexpr double kMinTextRowHeight = 80;

    explicit EditATranslationViewController(pf::ui::TableViewStyle style = pf::ui::TableViewStyle::Plain)
        : BaseTableViewController(style) {}

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override { return pf::ui::orientationmask::All; }
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation, double duration) override;

    int numberOfSectionsInTableView(pf::ui::TableView&) override { return 2; }
    std::string titleForHeaderInSection(pf::ui::TableView&, int) override { return ""; }
    int numberOfRowsInSection(pf::ui::TableView&, int) override { return 1; }
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;

    void textViewDidEndEditing(pf::ui::TextView& textView) override;

    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }
    bool alertShowed() const { return alertShowed_; }

private:
    bool alertShowed_ = false;  // the refusal was told once on this screen
    std::string key_;           // the English key being edited
};
