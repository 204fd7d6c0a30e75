#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Font.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace pf::ui {
class Label;
}
class NTNotifyHUD;

// The base of the account, composing, contacts and upload screens: a view
// with a table (myTableView, whose data source and delegate are the
// screen), a two-line title in the navigation bar, the common bar look,
// transient success and error notices, layout heights for bottom toolbars,
// and free rotation.
//
// A subclass:
//   - is made with std::make_shared (its interface file is
//     "VTBaseViewController" unless it names its own; registerShellUiNibs()
//     registers that one);
//   - sets its title lines with setNavTitle / setNavSubTitle, the first one
//     before the view loads, since that decides whether the two-line title
//     exists at all;
//   - answers the table's questions (numberOfRowsInSection, cellForRow,
//     didSelectRow, ...);
//   - calls the base first in viewDidLoad, viewWillAppear, viewWillDisappear,
//     refreshView and willAnimateRotationToInterfaceOrientation, then does
//     its own work; its own layout goes into refreshView.
//
// Notifications: every observer tied to the screen is removed when the
// screen is about to disappear, so a screen registers the ones it needs
// each time it is about to appear, after the base viewWillAppear, with
// observeNotification (which ties them to the screen).
//
// Thread safety: main thread only.
class VTBaseViewController : public pf::ui::ViewController,
                             public pf::ui::TableViewDataSource,
                             public pf::ui::TableViewDelegate {
public:
    static constexpr const char* kNibName = "VTBaseViewController";
    // The notices' pictures, bundle resources of this size in points.
    static constexpr const char* kErrorImageName = "vt_attention_white.png";
    static constexpr const char* kSuccessImageName = "vt_success_white.png";
    static constexpr double kNoticeImageSide = 37;
    // How long a notice stays, and how long each of its fades takes.
    static constexpr double kNoticeSeconds = 3.0;
    static constexpr double kNoticeFadeSeconds = 0.5;

    explicit VTBaseViewController(std::string nibName = kNibName);
    ~VTBaseViewController() override;

    // Transient notices over the view (3 seconds, plus a fade in and out);
    // the screen stays usable. The ...AndPopViewController forms pop the
    // screen, animated, once the notice has gone, if it is still the top of
    // its navigation stack then.
    void NotifyWithErrorMessage(const std::string& message);
    void NotifyWithErrorMessageAndPopViewController(const std::string& message);
    void NotifyWithSuccessMessageAndPopViewController(const std::string& message);
    void NotifyWithSuccessMessage(const std::string& message);

    // Builds the two-line title view; nothing when there is no first line.
    void createNavTitle();
    // Absent empties the line. Takes effect at the next refreshView.
    const std::optional<std::string>& navTitle() const { return navTitle_; }
    void setNavTitle(std::optional<std::string> title);
    // Absent or empty: a one-line title.
    const std::optional<std::string>& navSubTitle() const { return navSubTitle_; }
    void setNavSubTitle(std::optional<std::string> subTitle);
    pf::ui::Font getNavTitleFont() const;
    pf::ui::Font getNavSubTitleFont() const;

    // Lays out the title for the current orientation; subclasses extend it.
    virtual void refreshView();
    void setNavigationBarDefault();

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Fits the table to the view, reloads it and lays out again.
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override { return pf::ui::orientationmask::All; }
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation) const { return true; }

    // An empty table unless the subclass says otherwise.
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;

    const std::shared_ptr<pf::ui::TableView>& myTableView() const { return myTableView_; }
    void setMyTableView(std::shared_ptr<pf::ui::TableView> table) { myTableView_ = std::move(table); }
    const std::shared_ptr<pf::ui::Label>& navTitleView() const { return navTitleView_; }
    void setNavTitleView(std::shared_ptr<pf::ui::Label> label) { navTitleView_ = std::move(label); }
    const std::shared_ptr<pf::ui::Label>& navSubTitleView() const { return navSubTitleView_; }
    void setNavSubTitleView(std::shared_ptr<pf::ui::Label> label) { navSubTitleView_ = std::move(label); }
    // The notice shown last.
    const std::shared_ptr<NTNotifyHUD>& notifyHUD() const { return notifyHUD_; }
    void setNotifyHUD(std::shared_ptr<NTNotifyHUD> hud) { notifyHUD_ = std::move(hud); }
    // Set by each layout pass (system version 7 on): what the bars take at
    // the top, the bottom safe-area inset, and that inset less a tab bar.
    float topHeight() const { return topHeight_; }
    void setTopHeight(float height) { topHeight_ = height; }
    float bottomHeight() const { return bottomHeight_; }
    void setBottomHeight(float height) { bottomHeight_ = height; }
    float bottomMargin() const { return bottomMargin_; }
    void setBottomMargin(float margin) { bottomMargin_ = margin; }

protected:
    // Observes `name` for as long as the screen lives or until it is next
    // about to disappear; `fn` runs on the posting thread.
    pf::NotificationCenter::Token observeNotification(const std::string& name,
                                                      std::function<void(const pf::Notification&)> fn);

private:
    void notify(const char* imageName, const std::string& message, bool popAfterwards);

    std::shared_ptr<pf::ui::TableView> myTableView_;
    std::optional<std::string> navTitle_;
    std::shared_ptr<pf::ui::Label> navTitleView_;
    std::optional<std::string> navSubTitle_;
    std::shared_ptr<pf::ui::Label> navSubTitleView_;
    std::shared_ptr<pf::ui::Label> titleContainer_;  // the navigation item's title view
    std::shared_ptr<NTNotifyHUD> notifyHUD_;
    float topHeight_ = 0;
    float bottomHeight_ = 0;
    float bottomMargin_ = 0;
};
