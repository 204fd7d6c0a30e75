/*
 * Lists the spreadsheet-sharing folder's files with the chosen endings and sort order, and lets
 * the user search, tick, mail, open elsewhere or delete them. In create mode it instead takes a
 * typed file name, and it can also offer the photo library. Each appearance runs initData, which
 * re-reads the list into files_, rebuilds the search index keyed by file name and re-ticks files
 * by name, and then reloadAndRefresh, which redraws the table and lays the view out. Table rows
 * are resolved through fileAtRow, so in search mode a row is a hit index that is mapped back to
 * the listed file; ticks, the toolbar and selectedCount_ all act on that listed entry. A tap on a
 * file calls the processChooseFilePath hook and then the delegate.
 */
#include "compose/VTChooseFileViewController.h"

#include <algorithm>
#include <utility>

#include "compose/ComposeSupport.h"
#include "core/util/Translate.h"
#include "core/search/VTSearchIndex.h"
#include "core/search/VTSearchResult.h"
#include "core/util/VTContactsUtil.h"
#include "core/util/VTFileObject.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileURL.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"
#include "platform/messageui/MailComposeViewController.h"
#include "platform/photos/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "shell/ShellPlugIns.h"
#include "shell/ui/VTHighlightLabel.h"

using pf::ui::Color;
using pf::ui::Image;
using pf::ui::Rect;

namespace {

using compose::kCheckedImage;
using compose::kUncheckedImage;

// Tables wider than this show the time after the date; at 320 points or less only the date is
// shown.
constexpr double kSmallScreenWidth = 320;

// A file row: the tick box (with multi-select), the file type's icon, the
// name (showing a search hit), and the size and date below it.
class FileCell : public pf::ui::TableViewCell {
public:
    // cellForRow dequeues with this identifier and casts the result back to FileCell.
    static constexpr const char* kIdentifier = "FileCell";

    // The subviews are built once per cell; their frames are set by place each time the cell is
    // filled.
    FileCell() : TableViewCell(pf::ui::TableViewCellStyle::Default, kIdentifier) {
        tick = std::make_shared<pf::ui::Button>(pf::ui::ButtonType::Custom);
        icon = std::make_shared<pf::ui::ImageView>();
        name = std::make_shared<VTHighlightLabel>();
        name->setFont(pf::ui::Font::named("Helvetica", 17));
        name->setBackgroundColor(Color::clear());
        size = std::make_shared<pf::ui::Label>();
        size->setFont(pf::ui::Font::system(13));
        size->setTextColor(Color::darkGrey());
        size->setBackgroundColor(Color::clear());
        date = std::make_shared<pf::ui::Label>();
        date->setFont(pf::ui::Font::system(13));
        date->setTextColor(Color::darkGrey());
        date->setBackgroundColor(Color::clear());
        // All five go into the content view, so they move with the cell.
        for (const auto& v : std::initializer_list<std::shared_ptr<pf::ui::View>>{tick, icon, name, size, date})
            contentView()->addSubview(v);
    }

    // Without ticks, at width 320: name at x 56 with width 254, size at x 56, date at x 150 with
    // width 160. With ticks everything moves right by kTickShift and the widths shrink by the same
    // amount. std::max keeps widths at zero or more on very narrow tables.
    void place(double width, bool ticks) {
        const double left = ticks ? VTChooseFileViewController::kTickShift : 0;
        tick->setHidden(!ticks);
        // A 34-point tick box is centred vertically in a row of kFileRowHeight.
        tick->setFrame({2, (VTChooseFileViewController::kFileRowHeight - 34) / 2, 34, 34});
        icon->setFrame({left + 8, 9, 40, 40});
        name->setFrame({left + 56, 6, std::max(0.0, width - left - 66), 24});
        size->setFrame({left + 56, 32, 90, 20});
        date->setFrame({left + 150, 32, std::max(0.0, width - left - 160), 20});
    }

    std::shared_ptr<pf::ui::Button> tick;
    std::shared_ptr<pf::ui::ImageView> icon;
    std::shared_ptr<VTHighlightLabel> name;
    std::shared_ptr<pf::ui::Label> size;
    std::shared_ptr<pf::ui::Label> date;
};

// Every file path in this file is made by appending a file name straight onto this string, with no
// separator added.
std::string documents() { return VTContactsUtil::documentFilePath(); }

// The entry of the documents folder that holds `name` as the free-name rule
// counts it: the same name, else the same without regard to case.
std::optional<std::string> takenEntry(const std::string& name) {
    // When the folder cannot be listed, the name counts as free.
    auto entries = pf::FileManager::contentsOfDirectory(documents());
    if (!entries) return std::nullopt;
    // An exact match wins over one that differs only in case. With entries "a.CSV" and "a.csv",
    // the name "a.csv" returns "a.csv". Otherwise the first entry that matches without regard to
    // case is returned, in listing order.
    if (std::find(entries->begin(), entries->end(), name) != entries->end()) return name;
    for (const std::string& entry : *entries)
        if (pf::equalsIgnoringCase(entry, name)) return entry;
    return std::nullopt;
}

}  // namespace

// viewDidLoad reads allowCreate_, allowBack_ and allowMultiSelect_, so these must be set before
// the view loads.
VTChooseFileViewController::VTChooseFileViewController() = default;

// --- Life cycle --------------------------------------------------------------------

void VTChooseFileViewController::viewDidLoad() {
    // The base screen is set up first; the bars and search bar are added on top of it.
    VTBaseViewController::viewDidLoad();
    // The bar buttons and the tick targets hold the screen through this pointer, so the screen
    // must be owned by a shared_ptr.
    auto self = std::static_pointer_cast<VTChooseFileViewController>(shared_from_this());
    // Create mode: Cancel and Done buttons, plus the file-name field that cellForRow places in
    // section 0.
    if (allowCreate_) {
        navigationItem().leftBarButtonItem = pf::ui::BarButtonItem::create(
            pf::ui::BarButtonSystemItem::Cancel, self, &VTChooseFileViewController::selectCancelAction);
        navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(
            pf::ui::BarButtonSystemItem::Done, self, &VTChooseFileViewController::selectDoneAction);
        // The field's first width follows the view; refreshView keeps it at the view's width less
        // 20.
        fileNameTextField_ = std::make_shared<pf::ui::TextField>(Rect{10, 7, view()->frame().width() - 20, 30});
        fileNameTextField_->setPlaceholder(tr("Input file name"));
        fileNameTextField_->setFont(pf::ui::Font::system(17));
        fileNameTextField_->setClearButtonMode(pf::ui::TextFieldViewMode::WhileEditing);
    } else {
        // With no back button, Refresh takes the left slot. The right slot opens the WiFi upload
        // screen.
        if (!allowBack_)
            navigationItem().leftBarButtonItem = pf::ui::BarButtonItem::create(
                pf::ui::BarButtonSystemItem::Refresh, self, &VTChooseFileViewController::selectRefreshAction);
        navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(
            tr("WiFi"), pf::ui::BarButtonItemStyle::Plain, self, &VTChooseFileViewController::selectWiFiAction);
    }

    // The search bar sits at the top; refreshView puts the table directly below it, at
    // kSearchBarHeight.
    mySearchBar_ = std::make_shared<pf::ui::SearchBar>(Rect{0, 0, view()->frame().width(), kSearchBarHeight});
    mySearchBar_->setTintColor(Color::rgb(0.173, 0.565, 0.890));
    mySearchBar_->setPlaceholder("");
    // Older systems get the black bar style; newer ones use the tint set above.
    if (VTContactsUtil::belowOS7()) mySearchBar_->setBarStyle(pf::ui::BarStyle::Black);
    mySearchBar_->setDelegate(compose::as<pf::ui::SearchBarDelegate>(*this));
    view()->addSubview(mySearchBar_);
    // The toolbar exists only with multi-select; refreshView skips it when it is null.
    if (allowMultiSelect_) createToolbar();
    // Lays the view out before the first appearance.
    refreshView();
}

void VTChooseFileViewController::viewWillAppear(bool animated) {
    // Told before its view exists (a file handed over at launch): the list
    // is read when the screen really appears.
    if (!isViewLoaded()) return;
    // The base screen is told only once the view exists, matching the early return above.
    VTBaseViewController::viewWillAppear(animated);
    // Keyboard events drive the search layout: keyboardDidShow hides the navigation bar, and
    // keyboardDidHide shows it again when the search is empty.
    observeNotification(pf::ui::kKeyboardDidShowNotification, [this](const pf::Notification&) { keyboardDidShow(); });
    observeNotification(pf::ui::kKeyboardWillHideNotification, [this](const pf::Notification&) { keyboardDidHide(); });
    // A search left with text keeps its layout when the screen comes back.
    if (!mySearchBar_->text().empty()) {
        if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, true);
        mySearchBar_->setShowsCancelButton(true, true);
    }
    // The list is re-read on every appearance, so files added or removed while the screen was away
    // appear or go.
    initData();
    reloadAndRefresh();
}

void VTChooseFileViewController::viewDidAppear(bool animated) {
    // The layout is recomputed once the screen is on screen and its final frame is known.
    VTBaseViewController::viewDidAppear(animated);
    refreshView();
}

void VTChooseFileViewController::viewWillDisappear(bool animated) {
    VTBaseViewController::viewWillDisappear(animated);
    // Restores the navigation bar, which a search may have hidden.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, true);
}

void VTChooseFileViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                           double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    // Rotation changes the width and the toolbar's height (44 points or 32), so the layout is
    // redone.
    refreshView();
}

void VTChooseFileViewController::initData() {
    // Ticks survive a rebuild by name. If "a.csv" and "b.csv" were ticked and "b.csv" has since
    // gone, only "a.csv" is ticked afterwards and selectedCount_ is 1.
    std::vector<std::string> ticked;
    if (selectedCount_ > 0)
        for (const auto& f : files_)
            if (f->selected) ticked.push_back(f->fileName);
    selectedCount_ = 0;
    // The list is made of new file objects, so their selected flags start unset; only the names
    // collected above carry the ticks over.
    files_ = VTContactsUtil::getFilesInFileSharingWithExtensions(fileExtensions_, fileSortType_);
    // The index is rebuilt under the same name. didSearch_result_query compares index objects, so
    // results from the old one are dropped.
    VTSearchIndex::deleteIndex(kIndexName);
    index_ = VTSearchIndex::createWithName(kIndexName, compose::as<VTSearchIndexDelegate>(*this), "VTFileObject");
    for (const auto& f : files_) {
        if (std::find(ticked.begin(), ticked.end(), f->fileName) != ticked.end()) {
            f->selected = true;
            ++selectedCount_;
        }
        // Without an index the list still shows, but a search finds nothing.
        if (index_) index_->setEntry(*f);
    }
    // The entries are made searchable together once all of them are set.
    if (index_) index_->publishChanges();
    // While a search is under way, the file section shows no rows until the new search's result
    // arrives.
    searchResult_ = nullptr;
    // The hits of a search under way belong to the old list: the same text
    // is searched for in the new one.
    if (searching() && index_) index_->asyncSearch(mySearchBar_->text());
}

void VTChooseFileViewController::reloadAndRefresh() {
    // Rows and the layout both depend on files_ and selectedCount_, so they are refreshed
    // together.
    if (myTableView()) myTableView()->reloadData();
    refreshView();
}

// --- Layout ------------------------------------------------------------------------

void VTChooseFileViewController::createToolbar() {
    // Creating the toolbar again replaces it instead of stacking a second one.
    if (toolbar_) toolbar_->removeFromSuperview();
    toolbar_ = std::make_shared<pf::ui::Toolbar>();
    auto self = std::static_pointer_cast<VTChooseFileViewController>(shared_from_this());
    // Flexible spaces spread mail, open-in and delete evenly across the bar.
    auto space = [] { return pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::FlexibleSpace); };
    // Open-in is kept as a member so refreshView can enable it only while exactly one file is
    // ticked.
    barButtonOpenIn_ = pf::ui::BarButtonItem::create(Image::named("vt_previewIcon.png"),
                                                     pf::ui::BarButtonItemStyle::Plain, self,
                                                     &VTChooseFileViewController::toolbarOpenInAction);
    barButtonOpenIn_->setAccessibilityLabel(tr("Open In"));
    auto mail = pf::ui::BarButtonItem::create(Image::named("vt_emailIcon.png"), pf::ui::BarButtonItemStyle::Plain,
                                              self, &VTChooseFileViewController::toolbarSendEmailAction);
    mail->setAccessibilityLabel(tr("Mail"));
    auto remove = pf::ui::BarButtonItem::create(Image::named("vt_deleteContactsIcon.png"),
                                                pf::ui::BarButtonItemStyle::Plain, self,
                                                &VTChooseFileViewController::toolbarDeleteFilesAction);
    remove->setAccessibilityLabel(tr("Delete"));
    toolbar_->setItems({mail, space(), barButtonOpenIn_, space(), remove});
    // Newer systems get the tint colours; older ones keep the bar's own look.
    if (!VTContactsUtil::belowOS7()) {
        toolbar_->setTintColor(Color::rgb(0, 0.478, 1));
        toolbar_->setBarTintColor(Color::grey(0.97));
    }
    // Hidden until a file is ticked; refreshView shows it whenever selectedCount_ is above zero.
    toolbar_->setHidden(true);
    view()->addSubview(toolbar_);
}

void VTChooseFileViewController::refreshView() {
    // The subtitle counts ticks against the whole list, not against search hits; for example "2/7"
    // for two of seven files.
    if (selectedCount_ > 0)
        setNavSubTitle(pf::format("%d/%d", selectedCount_, static_cast<int>(files_.size())));
    else
        setNavSubTitle(std::nullopt);
    if (isViewLoaded() && toolbar_) {
        // The toolbar sits directly above bottomHeight(): its top is the view's height less
        // bottomHeight() less the bar's own height.
        const Rect frame = view()->frame();
        const bool landscape = pf::ui::isLandscape(pf::ui::Application::shared().statusBarOrientation());
        // Landscape bars are 32 points high and portrait ones 44.
        const double height = landscape ? 32 : 44;
        toolbar_->setFrame({0, frame.height() - bottomHeight() - height, frame.width(), height});
        toolbar_->setHidden(selectedCount_ == 0);
        // Open-in handles a single file, so it is enabled only when exactly one is ticked.
        if (barButtonOpenIn_) barButtonOpenIn_->setEnabled(selectedCount_ == 1);
    }
    VTBaseViewController::refreshView();
    // Before the view or search bar exists, only the subtitle and the base refresh apply.
    if (!isViewLoaded() || !mySearchBar_) return;

    // The search bar at the top, the table below it down to the toolbar.
    const Rect frame = view()->frame();
    mySearchBar_->setFrame({0, 0, frame.width(), kSearchBarHeight});
    // The table ends at the toolbar's top while the toolbar shows, otherwise at the view's bottom.
    // Its height never goes below zero.
    const double bottom = toolbar_ && !toolbar_->isHidden() ? toolbar_->frame().minY() : frame.height();
    if (myTableView())
        myTableView()->setFrame({0, kSearchBarHeight, frame.width(), std::max(0.0, bottom - kSearchBarHeight)});
    // The file-name field follows the width, for example after a rotation.
    if (fileNameTextField_) fileNameTextField_->setFrame({10, 7, std::max(0.0, frame.width() - 20), 30});
}

// --- Sections ----------------------------------------------------------------------

int VTChooseFileViewController::getSections() const { return allowCreate_ || allowPickupPhotos_ ? 2 : 1; }
// Sections by mode. In create mode the name field is section 0 and the files are section 1. In
// photo mode without create, the files are section 0 and Photo Library is section 1. Otherwise
// there is only the files section. A value of -1 marks a section that is absent and never equals a
// real index.
int VTChooseFileViewController::getInputFileNameSection() const { return allowCreate_ ? 0 : -1; }
int VTChooseFileViewController::getFileSharingSection() const { return allowCreate_ ? 1 : 0; }
int VTChooseFileViewController::getOtherFileSection() const { return allowPickupPhotos_ && !allowCreate_ ? 1 : -1; }

// --- Files and ticks ---------------------------------------------------------------

int VTChooseFileViewController::getIndexWithFileName(const std::string& name) const {
    // A linear scan for the first exact name; -1 when the name is not listed.
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (files_[i]->fileName == name) return static_cast<int>(i);
    return -1;
}

int VTChooseFileViewController::getSelectedCount() const {
    // Counts the flags afresh, whereas selectedCount_ is updated step by step in selectFileAt and
    // initData.
    return static_cast<int>(std::count_if(files_.begin(), files_.end(), [](const auto& f) { return f->selected; }));
}

std::vector<std::shared_ptr<VTFileObject>> VTChooseFileViewController::tickedFiles() const {
    // Returns the ticked files in list order; mail, delete and open-in all act on this.
    std::vector<std::shared_ptr<VTFileObject>> out;
    for (const auto& f : files_)
        if (f->selected) out.push_back(f);
    return out;
}

// Search mode means the bar holds text; merely focusing the bar does not start it.
bool VTChooseFileViewController::searching() const { return mySearchBar_ && !mySearchBar_->text().empty(); }

// Maps a table row to a listed file: outside a search it indexes files_, and inside a search it
// indexes the result's hits.
std::shared_ptr<VTFileObject> VTChooseFileViewController::fileAtRow(int row) const {
    if (row < 0) return nullptr;
    const std::size_t at = static_cast<std::size_t>(row);
    if (!searching()) return at < files_.size() ? files_[at] : nullptr;
    // Before the first result arrives, or past its end, there is no file.
    if (!searchResult_ || at >= searchResult_->hits().size()) return nullptr;
    // A hit's key is its file's name: the listed file stands for it, with its
    // tick, even before the hit's own copy has been loaded.
    const int listed = getIndexWithFileName(searchResult_->hits()[at]->userDataUid());
    // A hit whose file is no longer listed gives null; cellForRow then draws a blank row and
    // didSelectRow ignores the tap.
    return listed < 0 ? nullptr : files_[static_cast<std::size_t>(listed)];
}

void VTChooseFileViewController::selectFileAt(pf::ui::Button& button) {
    // Tick buttons carry kTickButtonTagBase plus their row (set in cellForRow); a lower tag is not
    // a tick.
    if (button.tag() < kTickButtonTagBase) return;
    // In search mode the row is a hit index, so it is mapped back to the listed file.
    auto file = fileAtRow(button.tag() - kTickButtonTagBase);
    if (!file) return;
    // The flag is flipped on the listed entry, found by name, so the tick holds after the search
    // ends.
    const int at = getIndexWithFileName(file->fileName);
    if (at < 0) return;
    auto& listed = files_[static_cast<std::size_t>(at)];
    listed->selected = !listed->selected;
    // selectedCount_ moves with the flag, keeping the subtitle and the toolbar in step.
    selectedCount_ += listed->selected ? 1 : -1;
    // Redraws the tick images and shows or hides the toolbar.
    reloadAndRefresh();
}

// --- Search ------------------------------------------------------------------------

void VTChooseFileViewController::searchBarTextDidChange(pf::ui::SearchBar&, const std::string& text) {
    // Each change starts an asynchronous search; its result arrives in didSearch_result_query.
    if (index_) index_->asyncSearch(text);
}

void VTChooseFileViewController::didSearch_result_query(VTSearchIndex& index,
                                                        const std::shared_ptr<VTSearchResult>& result,
                                                        const std::string&) {
    // A result of an index this screen has since rebuilt is out of date.
    if (&index != index_.get()) return;
    // The newest result replaces the old one, and the table rows are its hits.
    searchResult_ = result;
    // Only the rows change; the layout does not depend on hits.
    if (myTableView()) myTableView()->reloadData();
}

void VTChooseFileViewController::searchBarCancelButtonClicked(pf::ui::SearchBar&) {
    // Emptying the text ends search mode, so the full list shows again.
    mySearchBar_->setText("");
    mySearchBar_->resignFirstResponder();
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, true);
    mySearchBar_->setShowsCancelButton(false, true);
    if (myTableView()) myTableView()->reloadData();
}

void VTChooseFileViewController::keyboardDidShow() {
    // Only the search field's keyboard switches to the search layout; the file-name field's
    // keyboard leaves the bar alone.
    if (!mySearchBar_->searchField()->isFirstResponder()) return;
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, true);
    mySearchBar_->setShowsCancelButton(true, true);
}

void VTChooseFileViewController::keyboardDidHide() {
    // With search text, the search layout stays after the keyboard goes.
    if (!mySearchBar_->text().empty()) return;
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, true);
    mySearchBar_->setShowsCancelButton(false, true);
}

void VTChooseFileViewController::scrollViewWillBeginDragging(pf::ui::ScrollView&) {
    // Dragging the list dismisses either keyboard. The Cancel button stays enabled so the search
    // can still be ended.
    mySearchBar_->resignFirstResponder();
    if (fileNameTextField_) fileNameTextField_->resignFirstResponder();
    mySearchBar_->cancelButton()->setEnabled(true);
}

// --- Table -------------------------------------------------------------------------

int VTChooseFileViewController::numberOfSectionsInTableView(pf::ui::TableView&) { return getSections(); }

std::string VTChooseFileViewController::titleForHeaderInSection(pf::ui::TableView&, int section) {
    if (section == getInputFileNameSection()) return tr("File name");
    if (section == getFileSharingSection()) return tr("File Sharing");
    if (section == getOtherFileSection()) return tr("Other Files");
    return {};
}

int VTChooseFileViewController::numberOfRowsInSection(pf::ui::TableView&, int section) {
    if (section == getFileSharingSection()) {
        // While searching, the file section has one row per hit, and none until a result arrives.
        if (searching()) return searchResult_ ? static_cast<int>(searchResult_->hits().size()) : 0;
        return static_cast<int>(files_.size());
    }
    // The name field and Photo Library sections hold one row each.
    if (section == getInputFileNameSection() || section == getOtherFileSection()) return 1;
    return 0;
}

double VTChooseFileViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) {
    // Only file rows use the taller layout.
    return indexPath.section == getFileSharingSection() ? kFileRowHeight : pf::ui::TableViewDelegate::kDefaultHeight;
}

std::shared_ptr<pf::ui::TableViewCell> VTChooseFileViewController::cellForRow(pf::ui::TableView& table,
                                                                              const pf::ui::IndexPath& indexPath) {
    if (indexPath.section == getInputFileNameSection()) {
        static const std::string kIdentifier = "FileNameCell";
        // There is a single text field, moved into whichever cell is dequeued; the superview check
        // avoids adding it twice.
        auto cell = table.dequeueReusableCell(kIdentifier);
        if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, kIdentifier);
        // No highlight, so a tap in the field does not flash the row.
        cell->setSelectionStyle(pf::ui::TableViewCellSelectionStyle::None);
        if (fileNameTextField_ && fileNameTextField_->superview() != cell->contentView().get())
            cell->contentView()->addSubview(fileNameTextField_);
        return cell;
    }
    if (indexPath.section == getOtherFileSection()) {
        static const std::string kIdentifier = "OtherFileCell";
        auto cell = table.dequeueReusableCell(kIdentifier);
        if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, kIdentifier);
        cell->textLabel()->setText(tr("Photo Library"));
        cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }

    // A reused cell that is not a FileCell gives null here, and a new one is made.
    auto cell = std::dynamic_pointer_cast<FileCell>(table.dequeueReusableCell(FileCell::kIdentifier));
    if (!cell) cell = std::make_shared<FileCell>();
    const double width = table.bounds().width();
    // Laid out on every fill, because the table width and the tick mode can change between fills.
    cell->place(width, allowMultiSelect_);
    const int row = indexPath.row;
    auto file = fileAtRow(row);
    // A row without a file is drawn blank.
    std::string name = file ? file->fileName : std::string();
    // Only hit rows are highlighted; the name is replaced by the highlighted text when the index
    // reports a text match.
    if (file && searching() && index_ && searchResult_ && static_cast<std::size_t>(row) < searchResult_->hits().size()) {
        const VTSearchHighlightResult h = index_->highlight(name, *searchResult_->hits()[static_cast<std::size_t>(row)]);
        if (h.textMatchedLevel) name = h.highlightedText;
    }
    cell->name->setText(name);
    cell->icon->setImage(file ? Image::named(VTContactsUtil::getFileTypeIcon(file->fileName)) : Image{});
    // The size is given in whole KiB, rounded down: 5000 bytes gives 4.
    cell->size->setText(file ? VTContactsUtil::storage2String(static_cast<long long>(file->fileSize / 1024)) : "");
    std::string date;
    // A file with no modification date shows no date.
    if (file && file->modified) {
        const auto timeStyle = width > kSmallScreenWidth ? pf::DateFormatter::Style::Medium
                                                         : pf::DateFormatter::Style::None;
        date = pf::DateFormatter::withStyles(pf::DateFormatter::Style::Medium, timeStyle).stringFromDate(*file->modified);
    }
    cell->date->setText(date);

    // The image follows the listed file's flag, so a hit shows the same tick as the list.
    cell->tick->setImage(Image::named(file && file->selected ? kCheckedImage : kUncheckedImage));
    cell->tick->setAccessibilityLabel(tr("Tick"));
    cell->tick->setAccessibilityValue(file && file->selected ? tr("on") : tr("off"));
    // The tag lets selectFileAt recover this row.
    cell->tick->setTag(kTickButtonTagBase + row);
    // Reused cells lose their old targets, so a tick never keeps a target from an earlier row or
    // mode; one is added only with multi-select.
    cell->tick->removeAllTargets();
    if (allowMultiSelect_)
        cell->tick->addTarget(std::static_pointer_cast<VTChooseFileViewController>(shared_from_this()),
                              &VTChooseFileViewController::selectFileAt, pf::ui::ControlEvents::TouchUpInside);
    return cell;
}

void VTChooseFileViewController::willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell,
                                                 const pf::ui::IndexPath&) {
    cell.setBackgroundColor(Color::white());
}

void VTChooseFileViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    // The row is deselected at once; a choice does not leave it highlighted.
    table.deselectRow(indexPath, true);
    // Taps on the file-name row do nothing.
    if (indexPath.section == getInputFileNameSection()) return;
    if (indexPath.section == getOtherFileSection()) {
        openPhotoLibrary();
        return;
    }
    if (indexPath.section != getFileSharingSection()) return;
    // A hit whose file has left the list chooses nothing.
    auto file = fileAtRow(indexPath.row);
    if (!file) return;
    // In create mode a tap copies the file's name into the field. Done then finds it taken and
    // asks whether to overwrite it.
    if (allowCreate_) {
        if (fileNameTextField_) fileNameTextField_->setText(file->fileName);
        return;
    }
    // The path is the folder plus the name. The hook runs first, then the delegate, and both get
    // the same path.
    const std::string path = pf::format("%@%@", documents(), file->fileName);
    processChooseFilePath(path);
    if (auto d = delegate_.lock()) d->vtChooseFileViewController_chooseFilePath(*this, path);
}

// --- Navigation buttons ------------------------------------------------------------

void VTChooseFileViewController::selectCancelAction() {
    // The delegate decides what Cancel does.
    if (auto d = delegate_.lock()) d->vtChooseFileViewControllerDidCancel(*this);
}

void VTChooseFileViewController::selectRefreshAction() {
    // Refresh is a full re-read, keeping ticks by name as initData does.
    initData();
    reloadAndRefresh();
}

void VTChooseFileViewController::selectWiFiAction() {
    // The upload screen accepts the same file endings this list shows.
    auto upload = ShellPlugIns::makeWiFiUploadFileViewController(tr("WiFi"), fileExtensions_);
    // The hook runs before the push; the Files tab's subclass hides the tab bar there.
    willPushViewController(upload);
    push(upload);
}

// Default hooks do nothing; subclasses override them.
void VTChooseFileViewController::processChooseFilePath(const std::string&) {}

void VTChooseFileViewController::willPushViewController(const std::shared_ptr<pf::ui::ViewController>&) {}

void VTChooseFileViewController::push(const std::shared_ptr<pf::ui::ViewController>& screen) {
    pf::ui::NavigationController* nav = navigationController();
    // With no navigation controller, nothing is pushed.
    if (!nav) return;
    nav->pushViewController(screen, true);
    // After the push, the new screen's view takes this screen's frame.
    screen->view()->setFrame(view()->frame());
}

// --- Create mode -------------------------------------------------------------------

std::optional<std::string> VTChooseFileViewController::typedFileName() {
    // Spaces around the name are dropped, and an empty name does nothing, without a message.
    std::string name = fileNameTextField_ ? pf::trim(fileNameTextField_->text(), pf::CharacterSet::Whitespace) : "";
    if (name.empty()) return std::nullopt;
    // The name is checked before the ending is added and again after, since adding the ending
    // changes it.
    if (auto problem = VTContactsUtil::documentFileNameProblem(name)) {
        NotifyWithErrorMessage(*problem);
        return std::nullopt;
    }
    // The default ending is added unless the name already has it in any case. With the ending
    // "csv", "list" becomes "list.csv", while "LIST.CSV" stays as it is.
    if (!defaultFileExtension_.empty() && !pf::lowercase(name).ends_with("." + pf::lowercase(defaultFileExtension_)))
        name += pf::format(".%@", defaultFileExtension_);
    if (auto problem = VTContactsUtil::documentFileNameProblem(name)) {
        NotifyWithErrorMessage(*problem);
        return std::nullopt;
    }
    return name;
}

void VTChooseFileViewController::selectDoneAction() {
    const std::optional<std::string> name = typedFileName();
    if (!name) return;
    // The existing entry may differ in case from the typed name; its own spelling is the one shown
    // and chosen.
    const std::optional<std::string> taken = takenEntry(*name);
    if (!taken) {
        chooseName(*name);
        return;
    }
    // A folder with that name is refused rather than offered for overwriting.
    if (pf::FileManager::isDirectory(documents() + *taken)) {
        NotifyWithErrorMessage(pf::format(tr("%@ is a folder in File Sharing; please choose another name."), *taken));
        return;
    }
    // The name waits here until the overwrite question is answered.
    pendingName_ = *taken;
    auto alert = std::make_shared<pf::ui::AlertView>(
        "", pf::format(tr("The file %@ already exists in File Sharing, do you want to overwrite it?"), *taken),
        compose::as<pf::ui::AlertViewDelegate>(*this), tr("No"), std::vector<std::string>{tr("Yes")});
    // The tag lets the alert handler pick out this question from the others.
    alert->setTag(kOverwriteAlertTag);
    alert->show();
}

void VTChooseFileViewController::chooseName(const std::string& name) {
    // The delegate receives the full path and decides what to do with it.
    if (auto d = delegate_.lock()) d->vtChooseFileViewController_chooseFilePath(*this, pf::format("%@%@", documents(), name));
}

void VTChooseFileViewController::alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) {
    // Alerts with other tags are ignored here; subclasses handle their own.
    if (alert.tag() != kOverwriteAlertTag) return;
    // The pending name is cleared on any answer, so a later answer cannot reuse it.
    const std::string name = std::exchange(pendingName_, std::string());
    if (buttonIndex == alert.cancelButtonIndex() || name.empty()) return;
    chooseName(name);
}

// --- Toolbar -----------------------------------------------------------------------

void VTChooseFileViewController::toolbarSendEmailAction() {
    const auto ticked = tickedFiles();
    if (ticked.empty()) return;
    // Without a mail account nothing is composed, and the user is told.
    if (!pf::messageui::MailComposeViewController::canSendMail()) {
        NotifyWithErrorMessage(pf::format(tr("Your %@ is not configured to send emails."), VTContactsUtil::deviceName()));
        return;
    }
    auto mail = std::make_shared<pf::messageui::MailComposeViewController>();
    mail->setMailComposeDelegate(compose::as<pf::messageui::MailComposeViewControllerDelegate>(*this));
    mail->setSubject(pf::format(tr("Files from %@"), VTContactsUtil::appName()));
    mail->setMessageBody("", false);
    // Every ticked file is read fully into memory. One unreadable file stops the whole mail before
    // it is shown.
    for (const auto& file : ticked) {
        pf::Error error;
        std::optional<std::string> bytes = pf::FileManager::readFile(documents() + file->fileName, &error);
        if (!bytes) {
            // The mail would leave without it: the user is told instead.
            NotifyWithErrorMessage(pf::format(tr("The file %@ could not be read: %@"), file->fileName,
                                              error.localizedDescription));
            return;
        }
        pf::Data data;
        data.bytes.assign(bytes->begin(), bytes->end());
        // Each file's type for the attachment comes from its name.
        mail->addAttachmentData(std::move(data), VTContactsUtil::mimeTypeOfFile(file->fileName), file->fileName);
    }
    presentViewController(mail, true);
}

void VTChooseFileViewController::mailComposeControllerDidFinishWithResult(
    pf::messageui::MailComposeViewController& controller, pf::messageui::MailComposeResult, const pf::Error&) {
    // Closes the mail screen whatever the result; sending, saving or cancelling all end the same
    // way.
    controller.dismissViewController(true);
}

void VTChooseFileViewController::toolbarDeleteFilesAction() {
    // With nothing ticked, no question is asked.
    if (selectedCount_ == 0) return;
    auto sheet = std::make_shared<pf::ui::ActionSheet>("", compose::as<pf::ui::ActionSheetDelegate>(*this),
                                                       tr("Cancel"),
                                                       pf::format(tr("Delete %d Files"), selectedCount_));
    sheet->setTag(kDeleteSheetTag);
    sheet->showInView(*view());
}

void VTChooseFileViewController::actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet, int buttonIndex) {
    // Only the destructive button deletes; Cancel and other sheets do nothing.
    if (sheet.tag() != kDeleteSheetTag || buttonIndex != sheet.destructiveButtonIndex()) return;
    std::vector<std::string> failed;
    for (const auto& file : tickedFiles()) {
        pf::Error error;
        // Failures are collected and the remaining files are still removed.
        if (!pf::FileManager::removeItem(documents() + file->fileName, &error)) failed.push_back(file->fileName);
    }
    // The list is re-read afterwards. Files that could not be removed are still present, so
    // initData ticks them again by name.
    initData();
    reloadAndRefresh();
    // The list shows what remains; what could not go is named.
    if (!failed.empty())
        NotifyWithErrorMessage(pf::format(tr("Could not delete %@."), pf::join(failed, ", ")));
}

void VTChooseFileViewController::toolbarOpenInAction() {
    const auto ticked = tickedFiles();
    // Open-in handles exactly one file, matching the toolbar button's enabled state.
    if (ticked.size() != 1) return;
    auto controller = pf::ui::DocumentInteractionController::interactionControllerWithURL(
        pf::fileURLWithPath(documents() + ticked.front()->fileName));
    controller->setDelegate(compose::as<pf::ui::DocumentInteractionControllerDelegate>(*this));
    // When no other app can open the file, the menu is not shown and the user is told.
    if (controller->presentOpenInMenuFromRect(Rect{}, *view(), true)) return;
    // A plain notice with no delegate, so its answer is not handled.
    std::make_shared<pf::ui::AlertView>("", tr("Not found other applications."),
                                        std::weak_ptr<pf::ui::AlertViewDelegate>(), tr("OK"))
        ->show();
}

// --- Photos ------------------------------------------------------------------------

void VTChooseFileViewController::openPhotoLibrary() {
    auto picker = std::make_shared<pf::ui::ImagePickerController>();
    picker->setDelegate(compose::as<pf::ui::ImagePickerControllerDelegate>(*this));
    // On a tablet the picker opens in a popover anchored at the top-left corner; elsewhere it is
    // presented full screen.
    if (pf::Device::shared().idiom() == pf::Device::Idiom::Tablet) {
        // The popover is kept so closePhotoPicker can tell whether a picker lives in it.
        popoverController_ = std::make_shared<pf::ui::PopoverController>(picker);
        popoverController_->presentPopoverFromRect(Rect{0, 0, kPopoverAnchorSide, kPopoverAnchorSide}, *view(),
                                                   pf::ui::popoverarrow::Any, true);
        return;
    }
    presentViewController(picker, true);
}

void VTChooseFileViewController::closePhotoPicker(pf::ui::ImagePickerController& picker) {
    // A picker in a popover closes with it.
    if (popoverController_ && popoverController_->contentViewController().get() == &picker) {
        popoverController_->dismissPopoverAnimated(true);
        return;
    }
    // A picker that is not the popover's is dismissed as a presented screen.
    picker.dismissViewController(true);
}

void VTChooseFileViewController::imagePickerControllerDidCancel(pf::ui::ImagePickerController& picker) {
    // A cancelled pick saves nothing.
    closePhotoPicker(picker);
}

void VTChooseFileViewController::imagePickerController_didFinishPickingMediaWithInfo(
    pf::ui::ImagePickerController& picker, const pf::ui::ImagePickerMediaInfo& info) {
    // The edited picture is preferred over the original.
    std::shared_ptr<const pf::photos::Image> image = info.editedImage ? info.editedImage : info.originalImage;
    // A free name derived from kPhotoFileName keeps an existing file from being overwritten.
    const std::string name = VTContactsUtil::unusedFileNameInSharingFolder(kPhotoFileName);
    pf::Error error;
    // With no picture, nothing is written and the save counts as failed.
    const bool saved = image && image->writeJPEGToFile(documents() + name, kPhotoQuality, &error);
    // The picker closes before either message is shown.
    closePhotoPicker(picker);
    if (!saved) {
        NotifyWithErrorMessage(pf::format(tr("The photo could not be saved in File Sharing: %@"),
                                          image ? error.localizedDescription : tr("no picture was picked")));
        return;
    }
    NotifyWithSuccessMessage(pf::format(tr("%@ was saved in File Sharing successfully."), name));
    // The new photo joins the list, which is re-read with its ticks kept by name.
    initData();
    reloadAndRefresh();
}
