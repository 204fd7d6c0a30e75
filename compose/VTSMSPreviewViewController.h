#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/VTSMSPreviewContactEntry.h"
#include "core/model/VTGroupMessages.h"
#include "shell/ui/VTBaseViewController.h"

namespace pf::ui {
class BarButtonItem;
class Button;
class Label;
class Toolbar;
}

// Shows, read-only and page by page, what a send would put out: the
// recipients ("To") and the body ("Message") of each outgoing message. With
// per-row bodies there is one page per row (duplicates marked "Duplicated");
// with one common body the rows are cut into the windows the group send
// screen gives one composer each (VTSMSSendWindow), one page per window. The
// page's recipients or body can be copied to the pasteboard.
//
// Inputs (set before the view loads): per-row main numbers
// (smsPhonenumbers) or contact entries (smsContacts), further numbers, the
// bodies, the duplicate flags; and, so that the windows break where the
// group send screen breaks them (blocks with other pictures), the message
// list and the rows' recipient ids when the caller has them.
//
// Thread safety: main thread only.
class VTSMSPreviewViewController : public VTBaseViewController {
public:
    static constexpr const char* kPersonThumbnail = "vt_person_thumbnail.png";
    static constexpr const char* kPreviousIcon = "vt_previousIcon.png";
    static constexpr const char* kNextIcon = "vt_nextIcon.png";

    VTSMSPreviewViewController();
    ~VTSMSPreviewViewController() override;

    const std::optional<std::vector<std::string>>& smsBodies() const { return smsBodies_; }
    void setSmsBodies(std::optional<std::vector<std::string>> bodies) { smsBodies_ = std::move(bodies); }
    const std::string& smsBody() const { return smsBody_; }
    void setSmsBody(std::string body) { smsBody_ = std::move(body); }
    using Contacts = std::vector<std::shared_ptr<VTSMSPreviewContactEntry>>;
    const std::optional<Contacts>& smsContacts() const { return smsContacts_; }
    void setSmsContacts(std::optional<Contacts> contacts) { smsContacts_ = std::move(contacts); }
    const std::vector<bool>& smsDuplicates() const { return smsDuplicates_; }
    void setSmsDuplicates(std::vector<bool> duplicates) { smsDuplicates_ = std::move(duplicates); }
    const std::vector<std::string>& smsPhonenumbers() const { return smsPhonenumbers_; }
    void setSmsPhonenumbers(std::vector<std::string> numbers) { smsPhonenumbers_ = std::move(numbers); }
    const std::vector<std::vector<std::string>>& smsccPhonenumbers() const { return smsccPhonenumbers_; }
    void setSmsccPhonenumbers(std::vector<std::vector<std::string>> numbers) { smsccPhonenumbers_ = std::move(numbers); }
    void setGroupMessages(std::shared_ptr<VTGroupMessages> list) { groupMessages_ = std::move(list); }
    void setSmsContactIds(std::vector<std::int64_t> ids) { smsContactIds_ = std::move(ids); }

    bool isPersonalizedMessage() const { return isPersonalizedMessage_; }
    // The page shown, from 0.
    std::int64_t currentIndex() const { return currentIndex_; }
    const std::vector<std::vector<std::string>>& groupDividedPhonenumbers() const { return groupDividedPhonenumbers_; }
    const std::shared_ptr<pf::ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<pf::ui::BarButtonItem>& previousButton() const { return previousButton_; }
    const std::shared_ptr<pf::ui::BarButtonItem>& nextButton() const { return nextButton_; }
    const std::shared_ptr<pf::ui::BarButtonItem>& countButton() const { return countButton_; }
    const std::shared_ptr<pf::ui::Label>& tableFooterLabel() const { return tableFooterLabel_; }

    // Personalised with contact entries.
    bool hasContact() const;
    // The number of pages.
    std::int64_t getCount() const;
    // The page's recipients joined by ","; "" past the pages.
    std::string getMobileTo(std::int64_t index) const;
    // The page's body.
    std::string bodyOfPage(std::int64_t index) const;

    void copyRecipients();
    void copyBody();
    void toolbarPreviousAction();
    void toolbarNextAction();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void refreshView() override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;
    int numberOfSectionsInTableView(pf::ui::TableView&) override { return 2; }
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;

private:
    void createToolbar();
    void createHeader();
    void buildWindows();
    std::int64_t rowCount() const;
    std::shared_ptr<pf::ui::TableViewCell> contactCell(pf::ui::TableView& table);

    bool isPersonalizedMessage_ = false;
    std::optional<std::vector<std::string>> smsBodies_;
    std::string smsBody_;
    std::optional<Contacts> smsContacts_;
    std::vector<bool> smsDuplicates_;
    std::vector<std::string> smsPhonenumbers_;
    std::vector<std::vector<std::string>> smsccPhonenumbers_;
    std::shared_ptr<VTGroupMessages> groupMessages_;
    std::vector<std::int64_t> smsContactIds_;
    std::int64_t currentIndex_ = 0;
    std::shared_ptr<pf::ui::Toolbar> toolbar_;
    std::shared_ptr<pf::ui::BarButtonItem> previousButton_;
    std::shared_ptr<pf::ui::BarButtonItem> nextButton_;
    std::shared_ptr<pf::ui::BarButtonItem> countButton_;
    std::shared_ptr<pf::ui::Label> tableFooterLabel_;
    std::vector<std::vector<std::string>> groupDividedPhonenumbers_;
    std::shared_ptr<pf::ui::Button> myCopyBodyButton_;
    std::shared_ptr<pf::ui::Button> myCopyRecipientsButton_;
};
