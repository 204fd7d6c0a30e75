/*
 * Lists the English keys in keys_ in a one-section table whose header is a search bar, and
 * shownKeys picks which list the table counts and fills: the last search's matches in
 * searchedKeys_ while the bar holds more than blanks, else keys_. Each row shows a key's current
 * text, red when it differs from the shipped text after trimming, with the key beneath. Selecting
 * a row pushes the one-text editor and clears popToParent_, so the disappearance that push causes
 * writes nothing. On appearing, the flag is set again and the keyboard observers are registered
 * anew; on disappearing they are removed, and the workbook is exported once if the flag is set and
 * a translation was modified.
 */
#include "shell/TranslationListViewController.h"

#include "core/util/CommonUtilObject.h"
#include "core/util/MyTranslationHelper.h"
#include "core/util/Translate.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "shell/EditATranslationViewController.h"

namespace {

using pf::ui::Color;
using pf::ui::Font;

// Trims the whitespace set at both ends, so the search and the colour check ignore stray blanks: "
// Send " and "Send" compare equal.
std::string trimmedEntry(const std::string& text) { return pf::trim(text, pf::CharacterSet::Whitespace); }

// A text revised away from the shipped one is red, the others blue.
const Color kRevisedColor = Color::rgb255(227, 44, 44);
const Color kShippedColor = Color::rgb255(44, 144, 227);

}  // namespace

void TranslationListViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    setTitle(tr("Edit Translations"));
    // The downcast from shared_from_this gives the bar button and the delegate a typed owner, so
    // the controller must already be held by a shared_ptr when its view loads.
    auto self = std::static_pointer_cast<TranslationListViewController>(shared_from_this());
    navigationItem().leftBarButtonItem = pf::ui::BarButtonItem::create(
        tr("Back"), pf::ui::BarButtonItemStyle::Bordered, self, &TranslationListViewController::Done);

    mySearchBar_ = std::make_shared<pf::ui::SearchBar>(pf::ui::Rect{0, 0, view()->frame().width(), kSearchBarHeight});
    mySearchBar_->setPlaceholder("");
    // The aliasing constructor shares ownership with self while pointing at the SearchBarDelegate
    // base.
    mySearchBar_->setDelegate(std::shared_ptr<pf::ui::SearchBarDelegate>(
        self, static_cast<pf::ui::SearchBarDelegate*>(self.get())));
    if (CommonUtilObject::belowOS7()) {
        mySearchBar_->setTintColor(Color::grey(0.5));
        mySearchBar_->setBarStyle(pf::ui::BarStyle::BlackTranslucent);
    } else {
        mySearchBar_->setTintColor(kShippedColor);
        mySearchBar_->setBarStyle(pf::ui::BarStyle::Default);
    }
    // As the table's header, the bar scrolls away with the rows.
    if (auto table = tableView()) table->setTableHeaderView(mySearchBar_);
}

// Runs on each appearance and rotation: the table takes the view's frame, the bar the new width,
// and the rows are reloaded.
void TranslationListViewController::layout() {
    auto table = tableView();
    if (!table) return;
    const pf::ui::Rect frame = view()->frame();
    table->setFrame({frame.origin.x, frame.origin.y, frame.width(), frame.height()});
    mySearchBar_->setFrame({0, 0, frame.width(), kSearchBarHeight});
    table->setTableHeaderView(mySearchBar_);
    table->reloadData();
}

void TranslationListViewController::viewWillAppear(bool animated) {
    BaseTableViewController::viewWillAppear(animated);
    layout();
    // Set again on every appearance, so coming back from the editor makes the next disappearance
    // export.
    popToParent_ = true;
    auto& center = pf::NotificationCenter::defaultCenter();
    std::weak_ptr<TranslationListViewController> weak =
        std::static_pointer_cast<TranslationListViewController>(shared_from_this());
    // Removing first keeps a second appearance from registering each notification twice; the weak
    // capture lets the controller go while observed.
    center.removeObservers(weak_from_this());
    center.addObserver(weak_from_this(), pf::ui::kKeyboardDidShowNotification, [weak](const pf::Notification&) {
        if (auto self = weak.lock()) self->keyboardDidShow();
    });
    center.addObserver(weak_from_this(), pf::ui::kKeyboardWillHideNotification, [weak](const pf::Notification&) {
        if (auto self = weak.lock()) self->keyboardWillHide();
    });
    // Coming back with a search still in the bar keeps its cancel button.
    if (!mySearchBar_->text().empty()) mySearchBar_->setShowsCancelButton(true, true);
}

void TranslationListViewController::viewWillDisappear(bool animated) {
    BaseTableViewController::viewWillDisappear(animated);
    pf::NotificationCenter::defaultCenter().removeObservers(weak_from_this());
    // Nothing is written when the editor is being pushed (flag cleared) or when no translation
    // changed.
    if (!popToParent_ || !MyTranslationHelper::shared().isModified()) return;
    // Written once, as the list goes away; the workbook is what the next
    // start reads.
    const std::string name = MyTranslationHelper::shared().defaultFileName();
    // The file name is appended straight to the documents path, and it is the name the alert shows
    // when the export fails.
    if (!MyTranslationHelper::shared().exportToFile(CommonUtilObject::documentFilePath() + name))
        showAlert(tr("Warning"), pf::format(tr("Unable to create file %@ in File Sharing."), name));
}

void TranslationListViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                              double duration) {
    BaseTableViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    layout();
}

void TranslationListViewController::Done() { dismissViewController(true); }

const std::vector<std::string>& TranslationListViewController::shownKeys() const {
    // Blanks alone search for nothing: the list stays whole.
    return mySearchBar_ && !trimmedEntry(mySearchBar_->text()).empty() ? searchedKeys_ : keys_;
}

int TranslationListViewController::numberOfRowsInSection(pf::ui::TableView&, int) {
    return static_cast<int>(shownKeys().size());
}

std::shared_ptr<pf::ui::TableViewCell> TranslationListViewController::cellForRow(pf::ui::TableView& table,
                                                                                 const pf::ui::IndexPath& indexPath) {
    static const std::string kIdentifier = "Cell";
    auto cell = table.dequeueReusableCell(kIdentifier);
    if (!cell) {
        cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Subtitle, kIdentifier);
        cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    const auto& keys = shownKeys();
    // A row beyond the shown list gets the cell back unfilled.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(keys.size())) return cell;
    const std::string& key = keys[static_cast<std::size_t>(indexPath.row)];
    const std::string text = trimmedEntry(MyTranslationHelper::shared().localizedStringForKey(key));
    cell->textLabel()->setText(text);
    cell->textLabel()->setFont(Font::system(17));
    // Compares trimmed current against trimmed shipped text: a differing text is red, an equal one
    // blue.
    cell->textLabel()->setTextColor(text != trimmedEntry(MyTranslationHelper::shared().shippedStringForKey(key)) ? kRevisedColor : kShippedColor);
    if (const auto& detail = cell->detailTextLabel()) {
        detail->setText(key);
        detail->setFont(Font::system(16));
        detail->setTextColor(Color::rgb255(74, 74, 74));
    }
    return cell;
}

void TranslationListViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    // Selecting and then deselecting gives only a brief highlight.
    table.selectRow(indexPath, true);
    table.deselectRow(indexPath, true);
    const auto& keys = shownKeys();
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(keys.size())) return;
    auto editor = std::make_shared<EditATranslationViewController>(pf::ui::TableViewStyle::Plain);
    editor->setKey(keys[static_cast<std::size_t>(indexPath.row)]);
    // Cleared before the push, since pushing makes this list disappear.
    popToParent_ = false;
    if (auto* nav = navigationController()) nav->pushViewController(editor, true);
}

void TranslationListViewController::scrollViewWillBeginDragging(pf::ui::ScrollView&) {
    mySearchBar_->resignFirstResponder();
    // With the keyboard gone the cancel button stays usable, so the search can still be cleared.
    mySearchBar_->cancelButton()->setEnabled(true);
}

void TranslationListViewController::searchBarTextDidChange(pf::ui::SearchBar&, const std::string& text) {
    const std::string search = trimmedEntry(text);
    // A blank search keeps the old matches, but shownKeys then shows keys_ anyway.
    if (search.empty()) return;
    searchedKeys_.clear();
    // Substring match on the key or its current text, case-sensitive: "Send" matches the key "Send
    // SMS" but not "send".
    for (const std::string& key : keys_)
        if (key.find(search) != std::string::npos ||
            MyTranslationHelper::shared().localizedStringForKey(key).find(search) != std::string::npos)
            searchedKeys_.push_back(key);
    if (auto table = tableView()) table->reloadData();
}

void TranslationListViewController::searchBarCancelButtonClicked(pf::ui::SearchBar&) {
    // An empty bar makes shownKeys return keys_, so the reload shows the whole list.
    mySearchBar_->setText("");
    mySearchBar_->resignFirstResponder();
    mySearchBar_->setShowsCancelButton(false, true);
    if (auto table = tableView()) table->reloadData();
}

void TranslationListViewController::keyboardDidShow() {
    // Only the search field's own keyboard brings the cancel button.
    if (!mySearchBar_->searchField()->isFirstResponder()) return;
    mySearchBar_->setShowsCancelButton(true, true);
}

void TranslationListViewController::keyboardWillHide() {
    // The cancel button stays while the bar holds text.
    if (!mySearchBar_->text().empty()) return;
    mySearchBar_->setShowsCancelButton(false, true);
}
