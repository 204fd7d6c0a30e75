#pragma once

#include <memory>
#include <optional>

#include "compose/VTEditSMSBodyViewControllerDelegate.h"
#include "platform/ui/IndexPath.h"
#include "shell/ui/VTBaseViewController.h"

class VTMessageTemplate;

// Edits one template's title and content, each in the body editor (without
// tags or counter), with Cancel and Done in the bar. Done hands a new
// template to the store (which drops one whose title and content are both
// empty) or stores the edited title and content into the existing one, saves
// the store and pops; Cancel pops and leaves the store as it was.
//
// An existing template is edited on a copy, so nothing reaches the store's
// template before Done. A save that fails is shown on the screen beneath.
//
// Thread safety: main thread only.
class VTEditAMessageTemplateViewController : public VTBaseViewController, public VTEditSMSBodyViewControllerDelegate {
public:
    static constexpr double kTitleRowHeight = 36;

    static std::shared_ptr<VTEditAMessageTemplateViewController> create();

    void cancelAction();
    void doneAction();
    void viewDidLoad() override;
    int numberOfSectionsInTableView(pf::ui::TableView&) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    void willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;
    void vtEditSMSBodyViewControllerDone(VTEditSMSBodyViewController& editor) override;
    void vtEditSMSBodyViewControllerCancel(VTEditSMSBodyViewController& editor) override;

    bool isNewTemplate() const { return isNewTemplate_; }
    void setIsNewTemplate(bool isNew) { isNewTemplate_ = isNew; }
    // A value was changed (nothing reads it).
    bool isModified() const { return isModified_; }
    // The template being edited: a copy of the one given, or the new one,
    // once the view has loaded.
    const std::shared_ptr<VTMessageTemplate>& messageTemplate() const { return template_; }
    // The store's template to edit; before the view loads.
    void setTemplate(std::shared_ptr<VTMessageTemplate> messageTemplate) { template_ = std::move(messageTemplate); }
    const std::optional<pf::ui::IndexPath>& selectedIndexPath() const { return selectedIndexPath_; }

    struct Token {};  // lets make_shared reach the constructor, nobody else
    explicit VTEditAMessageTemplateViewController(Token) {}

private:
    std::string valueAt(int section) const;
    // Pops this screen; `error` (when not empty) is then shown on the screen
    // beneath.
    void leave(const std::string& error = {});

    bool isNewTemplate_ = false;
    bool isModified_ = false;
    std::shared_ptr<VTMessageTemplate> template_;
    std::optional<pf::ui::IndexPath> selectedIndexPath_;
};
