/*
 * Lists the shared store's message templates under a search bar and lets the user pick one, or, in
 * edit mode, tick templates to mail or delete, open one in the editor, or add a new one.
 * `initData` reads the store again, rebuilds the search index and the toolbar, and asks again for
 * any search under way. Search answers arrive later, one at a time, in `didSearch_result_query`.
 * Every table callback finds its template through `templateAtRow`, which reads either the current
 * hits or `templates_`. `refreshView` lays out the search bar, table and toolbar from
 * `isEditMode_` and `selectedCount_`, so each action that changes them ends by calling it.
 */
#include "compose/VTChooseMessageTemplateViewController.h"

#include <algorithm>

#include "compose/ComposeSupport.h"
#include "compose/VTEditAMessageTemplateViewController.h"
#include "core/model/VTMessageTemplate.h"
#include "core/model/VTMessageTemplates.h"
#include "core/search/VTSearchIndex.h"
#include "core/search/VTSearchResult.h"
#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Format.h"
#include "platform/messageui/MailComposeViewController.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "shell/ui/VTHighlightLabel.h"

using pf::ui::Color;
using pf::ui::Image;
using pf::ui::Rect;

namespace {

using compose::kCheckedImage;
using compose::kUncheckedImage;

// White versions of the tick images, used on the navigation bar's Select All button.
constexpr const char* kCheckedImageWhite = "vt_checkedImageWhite.png";
constexpr const char* kUncheckedImageWhite = "vt_uncheckedImageWhite.png";

// A template row: a check button (shown in edit mode) before the title and,
// below it, the content, both able to show search hits.
class TemplateCell : public pf::ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "TemplateCell";

    // Built only when the table has no cell with this identifier to reuse.
    TemplateCell() : TableViewCell(pf::ui::TableViewCellStyle::Subtitle, kIdentifier) {
        checkButton = std::make_shared<pf::ui::Button>(pf::ui::ButtonType::Custom);
        title = std::make_shared<VTHighlightLabel>();
        title->setFont(pf::ui::Font::named("Helvetica", 19));
        title->setBackgroundColor(Color::clear());
        content = std::make_shared<VTHighlightLabel>();
        content->setFont(pf::ui::Font::named("Helvetica", 17));
        content->setNumberOfLines(2);
        content->setBackgroundColor(Color::clear());
        content->setTextColor(Color::darkGrey());
        contentView()->addSubview(checkButton);
        contentView()->addSubview(title);
        contentView()->addSubview(content);
    }

    // Lays out for the current mode on every use, because a reused cell may come from the other
    // mode. In edit mode the labels start at 44 to clear the 34-point check button at x=5. With
    // width 320 the title is then 320-44-10=266 wide, and the button sits at y=(75-34)/2=20.5. The
    // max(0, ...) keeps widths from going negative on very narrow tables.
    void place(double width, bool editing) {
        const double left = editing ? 44 : 10;
        checkButton->setHidden(!editing);
        checkButton->setFrame({5, (VTChooseMessageTemplateViewController::kTemplateRowHeight - 34) / 2, 34, 34});
        title->setFrame({left, 5, std::max(0.0, width - left - 10), 24});
        content->setFrame({left, 30, std::max(0.0, width - left - 10), 40});
    }

    std::shared_ptr<pf::ui::Button> checkButton;
    std::shared_ptr<VTHighlightLabel> title;
    std::shared_ptr<VTHighlightLabel> content;
};

VTMessageTemplates& store() { return VTMessageTemplates::shared(); }

}  // namespace

// The Edit button targets the new chooser itself. Construction goes through `Token`, so every
// instance is owned by a shared_ptr, which `shared_from_this` later relies on.
std::shared_ptr<VTChooseMessageTemplateViewController> VTChooseMessageTemplateViewController::create() {
    auto chooser = std::make_shared<VTChooseMessageTemplateViewController>(Token{});
    chooser->navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Edit, chooser, &VTChooseMessageTemplateViewController::selectEditAction);
    return chooser;
}

// --- Life cycle --------------------------------------------------------------------

void VTChooseMessageTemplateViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    // The search bar has to exist before `initData`, since both `searching()` and `refreshView`
    // read it.
    mySearchBar_ = std::make_shared<pf::ui::SearchBar>(Rect{0, 0, view()->frame().width(), kSearchBarHeight});
    mySearchBar_->setTintColor(Color::rgb(0.173, 0.565, 0.890));
    mySearchBar_->setPlaceholder("");
    mySearchBar_->setDelegate(compose::as<pf::ui::SearchBarDelegate>(*this));
    view()->addSubview(mySearchBar_);
    initData();
    if (myTableView()) myTableView()->reloadData();
    refreshView();
}

void VTChooseMessageTemplateViewController::viewWillAppear(bool animated) {
    VTBaseViewController::viewWillAppear(animated);
    // While the search field has focus, the keyboard hides the navigation bar, and the keyboard's
    // hiding may bring it back.
    observeNotification(pf::ui::kKeyboardDidShowNotification, [this](const pf::Notification&) { keyboardDidShow(); });
    observeNotification(pf::ui::kKeyboardWillHideNotification, [this](const pf::Notification&) { keyboardDidHide(); });
    // Runs on every appearance so edits saved by the editor pushed from here show up. On the first
    // appearance this repeats the work `viewDidLoad` just did.
    initData();
    if (myTableView()) myTableView()->reloadData();
    // Coming back with search text still set, the bar is brought back but the cancel button stays,
    // so the user can still clear the search.
    if (!mySearchBar_->text().empty()) {
        if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, true);
        mySearchBar_->setShowsCancelButton(true, true);
    }
}

void VTChooseMessageTemplateViewController::viewWillDisappear(bool animated) {
    VTBaseViewController::viewWillDisappear(animated);
    // Undoes a bar hidden by `keyboardDidShow` before another screen takes over.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, true);
}

void VTChooseMessageTemplateViewController::initData() {
    // Selection lives on the template objects, so the count is rebuilt from their flags rather
    // than kept across reloads.
    selectedCount_ = 0;
    templates_ = store().getAllTemplates();
    // Dropping the old index first means templates deleted since then leave no entries behind.
    VTSearchIndex::deleteIndex(kIndexName);
    index_ = VTSearchIndex::createWithName(kIndexName, compose::as<VTSearchIndexDelegate>(*this), "VTMessageTemplate");
    for (const auto& t : templates_) {
        if (t->selected) ++selectedCount_;
        if (index_) index_->setEntry(*t);
    }
    // All entries are published together after the loop.
    if (index_) index_->publishChanges();
    // Until the new search answers, a search shows no rows, because `numberOfRowsInSection`
    // returns 0 for a null result.
    searchResult_ = nullptr;
    // The hits of a search under way belong to the old list: search the new
    // one for the same text.
    if (searching() && index_) index_->asyncSearch(mySearchBar_->text());
    createToolbar();
    refreshView();
}

// --- Layout ------------------------------------------------------------------------

void VTChooseMessageTemplateViewController::createToolbar() {
    // `initData` runs on each appearance, so the previous toolbar is taken off the view to keep
    // them from piling up.
    if (toolbar_) toolbar_->removeFromSuperview();
    toolbar_ = std::make_shared<pf::ui::Toolbar>();
    auto self = std::static_pointer_cast<VTChooseMessageTemplateViewController>(shared_from_this());
    auto mail = pf::ui::BarButtonItem::create(Image::named("vt_emailIcon.png"), pf::ui::BarButtonItemStyle::Plain,
                                              self, &VTChooseMessageTemplateViewController::toolbarSendEmailAction);
    mail->setAccessibilityLabel(tr("Mail"));
    auto remove = pf::ui::BarButtonItem::create(Image::named("vt_deleteContactsIcon.png"),
                                                pf::ui::BarButtonItemStyle::Plain, self,
                                                &VTChooseMessageTemplateViewController::toolbarDeleteAction);
    remove->setAccessibilityLabel(tr("Delete"));
    toolbar_->setItems({mail, pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::FlexibleSpace), remove});
    toolbar_->setTintColor(Color::rgb(0, 0.478, 1));
    // Stays hidden until `refreshView` finds at least one template ticked in edit mode.
    toolbar_->setHidden(true);
    view()->addSubview(toolbar_);
}

void VTChooseMessageTemplateViewController::refreshView() {
    // With 3 of 10 templates ticked in edit mode, the subtitle reads "3/10".
    const bool showsSelection = isEditMode_ && selectedCount_ > 0;
    if (showsSelection)
        setNavSubTitle(pf::format("%d/%d", selectedCount_, static_cast<int>(templates_.size())));
    else
        setNavSubTitle(std::nullopt);
    VTBaseViewController::refreshView();
    // Called from `initData` before the view is loaded, and the base class may call it too; until
    // the view and search bar exist, only the subtitle is set.
    if (!isViewLoaded() || !mySearchBar_) return;

    const Rect frame = view()->frame();
    const bool landscape = pf::ui::isLandscape(pf::ui::Application::shared().statusBarOrientation());
    const double toolbarHeight = landscape ? 32 : 44;
    if (toolbar_) {
        // Sits just above `bottomHeight()`. For example, a frame height of 568 with a 44-point
        // portrait toolbar and a bottom height of 0 gives y=524.
        toolbar_->setFrame({0, frame.height() - bottomHeight() - toolbarHeight, frame.width(), toolbarHeight});
        toolbar_->setHidden(!showsSelection);
    }
    if (isEditMode_) {
        if (auto& left = navigationItem().leftBarButtonItem) {
            // The button shows what a tap will do: an unticked image and "Deselect All" once
            // everything is ticked. With no templates, 0 equals 0, so it also counts as all.
            const bool all = selectedCount_ == static_cast<int>(templates_.size());
            left->setImage(Image::named(all ? kUncheckedImageWhite : kCheckedImageWhite));
            left->setAccessibilityLabel(all ? tr("Deselect All") : tr("Select All"));
        }
    }
    mySearchBar_->setHidden(isEditMode_);
    mySearchBar_->setFrame({0, 0, frame.width(), kSearchBarHeight});
    // In edit mode the search bar is hidden and the table moves up into its place.
    const double top = isEditMode_ ? 0 : kSearchBarHeight;
    if (myTableView()) myTableView()->setFrame({0, top, frame.width(), std::max(0.0, frame.height() - top)});
}

// --- Edit mode ---------------------------------------------------------------------

void VTChooseMessageTemplateViewController::selectEditAction() {
    isEditMode_ = true;
    mySearchBar_->setHidden(true);
    // Hiding the back button means edit mode can only be left through Done.
    navigationItem().hidesBackButton = true;
    auto self = std::static_pointer_cast<VTChooseMessageTemplateViewController>(shared_from_this());
    navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Done, self, &VTChooseMessageTemplateViewController::selectDoneAction);
    navigationItem().leftBarButtonItem =
        pf::ui::BarButtonItem::create(Image::named(kCheckedImageWhite), pf::ui::BarButtonItemStyle::Plain, self,
                                      &VTChooseMessageTemplateViewController::selectAllAction);
    navigationItem().leftBarButtonItem->setAccessibilityLabel(tr("Select All"));
    // Reloading shows the check buttons and the extra Add Template row.
    if (myTableView()) myTableView()->reloadData();
    refreshView();
}

void VTChooseMessageTemplateViewController::selectDoneAction() {
    isEditMode_ = false;
    mySearchBar_->setHidden(false);
    navigationItem().hidesBackButton = false;
    auto self = std::static_pointer_cast<VTChooseMessageTemplateViewController>(shared_from_this());
    navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Edit, self, &VTChooseMessageTemplateViewController::selectEditAction);
    // The ticks are not cleared. They stay on the templates and come back at the next Edit, but
    // the subtitle and toolbar hide because edit mode is off.
    navigationItem().leftBarButtonItem = nullptr;
    if (myTableView()) myTableView()->reloadData();
    refreshView();
}

void VTChooseMessageTemplateViewController::setAllSelected(bool selected) {
    for (const auto& t : templates_) t->selected = selected;
    // The count is set directly, since every flag now has the same value.
    selectedCount_ = selected ? static_cast<int>(templates_.size()) : 0;
}

void VTChooseMessageTemplateViewController::selectAllAction() {
    // Selects all unless all are already ticked, in which case it clears them. With 3 of 10 ticked
    // it ticks all 10; with 10 of 10 it clears them.
    setAllSelected(selectedCount_ != static_cast<int>(templates_.size()));
    if (myTableView()) myTableView()->reloadData();
    refreshView();
}

void VTChooseMessageTemplateViewController::selectTemplateAt(pf::ui::Button& button) {
    // Tags are 100 plus the row, so tag 103 is row 3. Buttons with other tags fall below 0 and are
    // ignored.
    const int row = button.tag() - kCheckButtonTagBase;
    if (row < 0) return;
    auto shown = templateAtRow(row);
    if (!shown) return;
    // While searching, the row holds the hit's copy, so the flag is flipped on the store's object,
    // which is the one `templates_` and the count go by.
    auto stored = store().getTemplateWithId(shown->templateId);
    if (!stored) return;
    stored->selected = !stored->selected;
    selectedCount_ += stored->selected ? 1 : -1;
    if (myTableView()) myTableView()->reloadData();
    refreshView();
}

// --- Search ------------------------------------------------------------------------

bool VTChooseMessageTemplateViewController::searching() const {
    // Only non-empty text counts as searching, whatever the mode. Clearing the field shows the
    // whole list again without waiting for the index.
    return mySearchBar_ && !mySearchBar_->text().empty();
}

void VTChooseMessageTemplateViewController::searchBarTextDidChange(pf::ui::SearchBar&, const std::string& text) {
    // The answer arrives later through `didSearch_result_query`.
    if (index_) index_->asyncSearch(text);
}

void VTChooseMessageTemplateViewController::didSearch_result_query(VTSearchIndex& index,
                                                                    const std::shared_ptr<VTSearchResult>& result,
                                                                    const std::string&) {
    // A result of an index this screen has since rebuilt is out of date.
    if (&index != index_.get()) return;
    // Each answer replaces the previous one, and its query is not compared against the bar's
    // current text.
    searchResult_ = result;
    if (myTableView()) myTableView()->reloadData();
}

void VTChooseMessageTemplateViewController::searchBarCancelButtonClicked(pf::ui::SearchBar&) {
    // Empty text ends searching, so the reload shows the whole list.
    mySearchBar_->setText("");
    mySearchBar_->resignFirstResponder();
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, true);
    if (myTableView()) myTableView()->reloadData();
}

void VTChooseMessageTemplateViewController::keyboardDidShow() {
    // Reacts only when the search field raised the keyboard; the bar is hidden to leave room for
    // the results.
    if (!mySearchBar_->searchField()->isFirstResponder()) return;
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, true);
    mySearchBar_->setShowsCancelButton(true, true);
}

void VTChooseMessageTemplateViewController::keyboardDidHide() {
    // While text remains, the bar stays hidden and the cancel button stays, so the results keep
    // the room.
    if (!mySearchBar_->text().empty()) return;
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, true);
    mySearchBar_->setShowsCancelButton(false, true);
}

void VTChooseMessageTemplateViewController::scrollViewWillBeginDragging(pf::ui::ScrollView&) {
    mySearchBar_->resignFirstResponder();
    // Keeps cancel usable after dragging drops the keyboard, so the search can still be cleared.
    mySearchBar_->cancelButton()->setEnabled(true);
}

// --- Table -------------------------------------------------------------------------

std::shared_ptr<VTMessageTemplate> VTChooseMessageTemplateViewController::templateAtRow(int row) const {
    if (row < 0) return nullptr;
    const std::size_t at = static_cast<std::size_t>(row);
    if (searching()) {
        if (!searchResult_ || at >= searchResult_->hits().size()) return nullptr;
        // A hit whose user data is not a VTMessageTemplate gives null.
        return std::dynamic_pointer_cast<VTMessageTemplate>(searchResult_->hits()[at]->userData());
    }
    return at < templates_.size() ? templates_[at] : nullptr;
}

int VTChooseMessageTemplateViewController::numberOfRowsInSection(pf::ui::TableView&, int) {
    if (searching()) return searchResult_ ? static_cast<int>(searchResult_->hits().size()) : 0;
    // The extra row is the Add Template row, which exists only in edit mode and never while
    // searching.
    return static_cast<int>(templates_.size()) + (isEditMode_ ? 1 : 0);
}

double VTChooseMessageTemplateViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) {
    // With 5 templates in edit mode, row 5 is the Add row and gets 48 points; every other row gets
    // 75.
    const bool addRow = !searching() && indexPath.row == static_cast<int>(templates_.size());
    return addRow ? kAddRowHeight : kTemplateRowHeight;
}

std::shared_ptr<pf::ui::TableViewCell> VTChooseMessageTemplateViewController::cellForRow(
    pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    const int row = indexPath.row;
    // Outside edit mode the row count equals `templates_.size()`, so this branch is reached only
    // in edit mode.
    if (!searching() && row == static_cast<int>(templates_.size())) {
        static const std::string kAddIdentifier = "AddTemplateCell";
        auto cell = table.dequeueReusableCell(kAddIdentifier);
        if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, kAddIdentifier);
        cell->imageView()->setImage(Image::named("vt_addIcon.png"));
        cell->textLabel()->setText(tr("Add Template"));
        cell->textLabel()->setFont(pf::ui::Font::named("Helvetica", 16));
        return cell;
    }

    auto cell = std::dynamic_pointer_cast<TemplateCell>(table.dequeueReusableCell(TemplateCell::kIdentifier));
    if (!cell) cell = std::make_shared<TemplateCell>();
    cell->place(table.bounds().width(), isEditMode_);
    auto shown = templateAtRow(row);
    std::string title = shown ? shown->templateSubject : std::string();
    std::string content = shown ? shown->templateContent : std::string();
    // `templateAtRow` returned non-null while searching, so `searchResult_` is set; the bound
    // check ties the hit to this row. Each field is replaced only when it actually matched.
    if (shown && searching() && index_ && static_cast<std::size_t>(row) < searchResult_->hits().size()) {
        const VTSearchHit& hit = *searchResult_->hits()[static_cast<std::size_t>(row)];
        const VTSearchHighlightResult t = index_->highlight(title, hit);
        if (t.textMatchedLevel) title = t.highlightedText;
        const VTSearchHighlightResult c = index_->highlight(content, hit);
        if (c.textMatchedLevel) content = c.highlightedText;
    }
    cell->title->setText(title);
    cell->content->setText(content);

    // The tick is read from the store's object, because a hit's copy need not carry the current
    // flag.
    auto stored = shown ? store().getTemplateWithId(shown->templateId) : nullptr;
    cell->checkButton->setImage(Image::named(stored && stored->selected ? kCheckedImage : kUncheckedImage));
    cell->checkButton->setAccessibilityLabel(tr("Tick"));
    cell->checkButton->setAccessibilityValue(stored && stored->selected ? tr("on") : tr("off"));
    // `selectTemplateAt` turns this tag back into the row.
    cell->checkButton->setTag(kCheckButtonTagBase + row);
    // Reused cells already carry a target, and without clearing it a tap would fire once per
    // reuse.
    cell->checkButton->removeAllTargets();
    cell->checkButton->addTarget(std::static_pointer_cast<VTChooseMessageTemplateViewController>(shared_from_this()),
                                 &VTChooseMessageTemplateViewController::selectTemplateAt,
                                 pf::ui::ControlEvents::TouchUpInside);
    return cell;
}

void VTChooseMessageTemplateViewController::willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell,
                                                            const pf::ui::IndexPath&) {
    cell.setBackgroundColor(Color::white());
}

void VTChooseMessageTemplateViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    const int row = indexPath.row;
    if (!isEditMode_) {
        auto chosen = templateAtRow(row);
        if (!chosen) return;
        // With no delegate, for example when opened from Settings, the tap does nothing.
        if (auto d = delegate_.lock()) d->vtChooseMessageTemplateViewController_chooseTemplate(*this, chosen);
        return;
    }
    if (!searching() && row == static_cast<int>(templates_.size())) {
        // The editor makes its own empty template when marked new.
        auto editor = VTEditAMessageTemplateViewController::create();
        editor->setNavTitle(tr("New Template"));
        editor->setIsNewTemplate(true);
        push(editor);
        return;
    }
    // While searching the row shows a copy: the editor gets the store's own.
    auto shown = templateAtRow(row);
    auto stored = shown ? store().getTemplateWithId(shown->templateId) : nullptr;
    if (!stored) return;
    auto editor = VTEditAMessageTemplateViewController::create();
    editor->setNavTitle(tr("Edit Template"));
    // The editor works on a copy it makes itself, and the store is only changed on its Done. This
    // screen's `viewWillAppear` then rebuilds the list.
    editor->setTemplate(stored);
    push(editor);
}

void VTChooseMessageTemplateViewController::push(const std::shared_ptr<pf::ui::ViewController>& screen) {
    pf::ui::NavigationController* nav = navigationController();
    if (!nav) return;
    nav->pushViewController(screen, true);
    // The pushed screen is given this screen's frame. Without a navigation controller nothing is
    // shown.
    screen->view()->setFrame(view()->frame());
}

// --- Delete and mail ---------------------------------------------------------------

void VTChooseMessageTemplateViewController::toolbarDeleteAction() {
    if (selectedCount_ == 0) return;
    auto sheet = std::make_shared<pf::ui::ActionSheet>(
        "", compose::as<pf::ui::ActionSheetDelegate>(*this), tr("Cancel"),
        pf::format(tr("Delete %d Templates"), selectedCount_));
    // The tag lets the dismissal callback tell this sheet apart from any other; the title reads,
    // for example, "Delete 3 Templates".
    sheet->setTag(kDeleteSheetTag);
    sheet->showInView(*view());
}

void VTChooseMessageTemplateViewController::actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet,
                                                                                int buttonIndex) {
    if (sheet.tag() != kDeleteSheetTag || buttonIndex == sheet.cancelButtonIndex()) return;
    std::vector<std::string> ids;
    // The ids of ticked templates are gathered from `templates_` before anything is deleted.
    for (const auto& t : templates_)
        if (t->selected) ids.push_back(t->templateId);
    VTMessageTemplates& templates = store();
    for (const std::string& id : ids) templates.deleteTemplateWithId(id);
    // The list is rebuilt from the store whether or not the save succeeded. The deleted templates
    // are gone from the new count, and edit mode stays on.
    if (!templates.save()) NotifyWithErrorMessage(tr("The templates could not be saved."));
    initData();
    if (myTableView()) myTableView()->reloadData();
    refreshView();
}

void VTChooseMessageTemplateViewController::toolbarSendEmailAction() {
    if (selectedCount_ == 0) return;
    if (!pf::messageui::MailComposeViewController::canSendMail()) {
        NotifyWithErrorMessage(pf::format(tr("Your %@ is not configured to send emails."), VTContactsUtil::deviceName()));
        return;
    }
    std::string body;
    // Each ticked template adds its non-empty fields and then a blank line. Subject "Hi" with
    // content "See you" gives "Subject: \nHi\nContent: \nSee you\n\n".
    for (const auto& t : templates_) {
        if (!t->selected) continue;
        if (!t->templateSubject.empty()) body += "Subject: \n" + t->templateSubject + "\n";
        if (!t->templateContent.empty()) body += "Content: \n" + t->templateContent + "\n";
        body += "\n";
    }
    auto mail = std::make_shared<pf::messageui::MailComposeViewController>();
    mail->setMailComposeDelegate(compose::as<pf::messageui::MailComposeViewControllerDelegate>(*this));
    mail->setSubject(pf::format(tr("Templates from %@"), VTContactsUtil::appName()));
    mail->setMessageBody(body, false);
    presentViewController(mail, true);
}

void VTChooseMessageTemplateViewController::mailComposeControllerDidFinishWithResult(
    pf::messageui::MailComposeViewController& controller, pf::messageui::MailComposeResult, const pf::Error&) {
    // Dismisses whatever the result, and the error is not looked at.
    controller.dismissViewController(true);
}
