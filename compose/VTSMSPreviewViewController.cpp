/*
 * Pages through the outgoing messages a send would produce. Each page shows its recipients and
 * body in a two-section table, with a toolbar to step between pages and header buttons that copy
 * either one to the pasteboard. viewDidLoad fixes the mode once. When per-row bodies were set,
 * isPersonalizedMessage_ is true and there is one page per row. Otherwise buildWindows cuts the
 * rows into VTSMSSendWindow groups, kept in groupDividedPhonenumbers_, with one page per group.
 * currentIndex_ is the only paging state: the toolbar actions move it, reload the table and call
 * refreshView, while getCount, getMobileTo and bodyOfPage read the inputs afresh for that page, so
 * the inputs must be set before the view loads.
 */
#include "compose/VTSMSPreviewViewController.h"

#include <algorithm>

#include "compose/VTSMSSendWindow.h"
#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Toolbar.h"

using pf::ui::Rect;

namespace {

// heightForRow measures text with the same 17-point font that the text cells draw with, so the two
// sizes must change together.
pf::ui::Font helvetica(double size) { return pf::ui::Font::named("Helvetica", size); }

constexpr double kPreviewHeaderHeight = 60;
constexpr double kPreviewFooterHeight = 70;
// Height of the "To" row when it has no text, which is also the case for a contact row: 5 above +
// the 48-point picture + 5 below = 58.
constexpr double kPreviewEmptyToRowHeight = 58;
// Caps the width that heightForRow measures text at, however wide the screen is.
constexpr double kPreviewMaxTextWidth = 800;
constexpr double kPictureSide = VTSMSPreviewContactEntry::kPictureSide;
// Tags of the views of a contact row.
constexpr int kPictureTag = 1;
// contactCell finds a reused cell's subviews by these tags, so each must differ from the others
// within the cell.
constexpr int kNameTag = 2;
constexpr int kAddressTag = 3;
constexpr int kAddressLabelTag = 4;

// Puts "," only after non-empty text, with no spaces, so leading empty elements vanish: {"","222"}
// gives "222". An empty element after a non-empty one still leaves a pair of commas:
// {"111","","222"} gives "111,,222". An empty list gives "".
std::string joined(const std::vector<std::string>& numbers) {
    std::string text;
    for (const auto& n : numbers) {
        if (!text.empty()) text += ",";
        text += n;
    }
    return text;
}

}  // namespace

// Only the back button is set here; every view is built in viewDidLoad.
VTSMSPreviewViewController::VTSMSPreviewViewController() { navigationItem().hidesBackButton = false; }

VTSMSPreviewViewController::~VTSMSPreviewViewController() = default;

// --- Pages --------------------------------------------------------------------

bool VTSMSPreviewViewController::hasContact() const { return isPersonalizedMessage_ && smsContacts_.has_value(); }

// Counts main numbers when any were given or when no contacts were given, and contact entries
// otherwise. With 3 numbers and 5 contacts it gives 3; with no numbers and 5 contacts it gives 5;
// with neither it gives 0.
std::int64_t VTSMSPreviewViewController::rowCount() const {
    if (!smsPhonenumbers_.empty() || !smsContacts_) return static_cast<std::int64_t>(smsPhonenumbers_.size());
    return static_cast<std::int64_t>(smsContacts_->size());
}

// In group mode this is the number of windows, so it is valid only after buildWindows. When
// personalised with contacts it is the number of contact entries; otherwise it is the number of
// main numbers.
std::int64_t VTSMSPreviewViewController::getCount() const {
    if (!isPersonalizedMessage_) return static_cast<std::int64_t>(groupDividedPhonenumbers_.size());
    if (hasContact()) return static_cast<std::int64_t>(smsContacts_->size());
    return static_cast<std::int64_t>(smsPhonenumbers_.size());
}

// In group mode a page is one window's numbers. When personalised it is row index's main number
// followed by that row's further numbers, when smsccPhonenumbers_ reaches that row. For example,
// main "111" with further {"222","333"} gives "111,222,333". A negative or out-of-range index
// gives "", and so does any row when only contacts were given.
std::string VTSMSPreviewViewController::getMobileTo(std::int64_t index) const {
    if (index < 0) return "";
    const auto i = static_cast<std::size_t>(index);
    if (!isPersonalizedMessage_) return i < groupDividedPhonenumbers_.size() ? joined(groupDividedPhonenumbers_[i]) : "";
    if (i >= smsPhonenumbers_.size()) return "";
    std::vector<std::string> numbers{smsPhonenumbers_[i]};
    if (i < smsccPhonenumbers_.size()) numbers.insert(numbers.end(), smsccPhonenumbers_[i].begin(), smsccPhonenumbers_[i].end());
    // A main number left empty adds no "," before the first further one.
    if (numbers.front().empty()) numbers.erase(numbers.begin());
    return joined(numbers);
}

// Group mode shows the one shared body on every page. Personalised mode reads smsBodies_, which is
// known to be set because viewDidLoad derives isPersonalizedMessage_ from it. An out-of-range
// index gives "".
std::string VTSMSPreviewViewController::bodyOfPage(std::int64_t index) const {
    if (!isPersonalizedMessage_) return smsBody_;
    if (index < 0 || static_cast<std::size_t>(index) >= smsBodies_->size()) return "";
    return (*smsBodies_)[static_cast<std::size_t>(index)];
}

// Describes the rows to VTSMSSendWindow::all through callbacks that capture this and read the
// inputs when called. The windows are cleared first, so a second call does not append to them.
void VTSMSPreviewViewController::buildWindows() {
    groupDividedPhonenumbers_.clear();
    VTSMSSendWindow::Rows rows;
    rows.count = static_cast<std::int32_t>(rowCount());
    // Rows beyond smsDuplicates_ count as not duplicated.
    rows.isDuplicate = [this](std::int32_t row) {
        return static_cast<std::size_t>(row) < smsDuplicates_.size() && smsDuplicates_[static_cast<std::size_t>(row)];
    };
    // Makes the same choice as rowCount, so the numbers callback indexes the same list that
    // rows.count was taken from.
    const bool byNumber = !smsPhonenumbers_.empty() || !smsContacts_;
    rows.numbers = [this, byNumber](std::int32_t row) {
        const auto r = static_cast<std::size_t>(row);
        std::vector<std::string> numbers;
        if (byNumber) {
            // Empty main and further numbers are skipped, so a row without any yields an empty
            // list; a null contact entry yields none either.
            if (!smsPhonenumbers_[r].empty()) numbers.push_back(smsPhonenumbers_[r]);
            if (r < smsccPhonenumbers_.size())
                for (const auto& n : smsccPhonenumbers_[r])
                    if (!n.empty()) numbers.push_back(n);
        } else if (const auto& entry = (*smsContacts_)[r]) {
            numbers.push_back(entry->address());
        }
        return numbers;
    };
    // Without a message list fitsWith stays unset. With one, samePictures decides from the two
    // rows' contact ids whether they may share a window; a row beyond smsContactIds_ passes
    // nullopt.
    if (groupMessages_) {
        rows.fitsWith = [this](std::int32_t a, std::int32_t b) {
            auto id = [this](std::int32_t row) -> std::optional<std::int64_t> {
                if (static_cast<std::size_t>(row) >= smsContactIds_.size()) return std::nullopt;
                return smsContactIds_[static_cast<std::size_t>(row)];
            };
            return VTSMSSendWindow::samePictures(groupMessages_.get(), id(a), id(b));
        };
    }
    // Windows left with no numbers are dropped, so the page count can be smaller than the number
    // of windows.
    for (VTSMSSendWindow& w : VTSMSSendWindow::all(VTGroupMessages::getMaxRecipientsPerMessage(), rows))
        if (!w.numbers.empty()) groupDividedPhonenumbers_.push_back(std::move(w.numbers));
}

void VTSMSPreviewViewController::toolbarPreviousAction() {
    // Stops at the first page. reloadData runs before refreshView so that the cells show the new
    // page.
    if (currentIndex_ <= 0) return;
    --currentIndex_;
    if (myTableView()) myTableView()->reloadData();
    refreshView();
}

void VTSMSPreviewViewController::toolbarNextAction() {
    // Stops at the last page. With no pages getCount() - 1 is -1, so index 0 is never passed.
    if (currentIndex_ >= getCount() - 1) return;
    ++currentIndex_;
    if (myTableView()) myTableView()->reloadData();
    refreshView();
}

void VTSMSPreviewViewController::copyRecipients() {
    // Copies the same joined text that the "To" row shows for the current page.
    pf::ui::Pasteboard::general().setString(getMobileTo(currentIndex_));
    NotifyWithSuccessMessage(tr("Recipients were copied to pasteboard."));
}

void VTSMSPreviewViewController::copyBody() {
    pf::ui::Pasteboard::general().setString(bodyOfPage(currentIndex_));
    NotifyWithSuccessMessage(tr("Message body was copied to pasteboard."));
}

// --- Screen -------------------------------------------------------------------

void VTSMSPreviewViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    // The mode is fixed here; setting bodies after the view has loaded does not change it. Group
    // mode builds its windows now, before refreshView counts the pages.
    isPersonalizedMessage_ = smsBodies_.has_value();
    if (!isPersonalizedMessage_) buildWindows();
    auto footer = std::make_shared<pf::ui::View>(Rect{0, 0, view()->frame().width(), kPreviewFooterHeight});
    // The footer label holds the red "Duplicated" notice. Its width is clamped at 0 so a frame
    // narrower than 20 points never gives it a negative width.
    tableFooterLabel_ = std::make_shared<pf::ui::Label>(Rect{10, 5, std::max(view()->frame().width() - 20, 0.0), 60});
    tableFooterLabel_->setFont(pf::ui::Font::system(17));
    tableFooterLabel_->setTextColor(pf::ui::Color::rgb(1, 0, 0));
    tableFooterLabel_->setBackgroundColor(pf::ui::Color::clear());
    tableFooterLabel_->setTextAlignment(pf::ui::TextAlignment::Center);
    tableFooterLabel_->setNumberOfLines(0);
    footer->addSubview(tableFooterLabel_);
    if (myTableView()) myTableView()->setTableFooterView(footer);
    // refreshView returns early until toolbar_ exists, so the toolbar must be made before the
    // final refreshView.
    createToolbar();
    createHeader();
    refreshView();
}

void VTSMSPreviewViewController::createToolbar() {
    // The toolbar actions are bound to a shared pointer to this controller, taken from
    // shared_from_this.
    auto self = std::static_pointer_cast<VTSMSPreviewViewController>(shared_from_this());
    toolbar_ = std::make_shared<pf::ui::Toolbar>();
    previousButton_ = pf::ui::BarButtonItem::create(pf::ui::Image::named(kPreviousIcon), pf::ui::BarButtonItemStyle::Plain,
                                                    self, &VTSMSPreviewViewController::toolbarPreviousAction);
    nextButton_ = pf::ui::BarButtonItem::create(pf::ui::Image::named(kNextIcon), pf::ui::BarButtonItemStyle::Plain,
                                                self, &VTSMSPreviewViewController::toolbarNextAction);
    previousButton_->setAccessibilityLabel(tr("Previous"));
    nextButton_->setAccessibilityLabel(tr("Next"));
    countButton_ = pf::ui::BarButtonItem::create("", pf::ui::BarButtonItemStyle::Plain);
    toolbar_->setItems({previousButton_, pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::FlexibleSpace),
                        countButton_, pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::FlexibleSpace),
                        nextButton_});
    if (!VTContactsUtil::belowOS7()) toolbar_->setTintColor(pf::ui::Color::rgb(0, 0.478, 1));
    view()->addSubview(toolbar_);
}

void VTSMSPreviewViewController::createHeader() {
    auto self = std::static_pointer_cast<VTSMSPreviewViewController>(shared_from_this());
    const double width = view()->frame().width();
    auto header = std::make_shared<pf::ui::View>(Rect{0, 0, width, kPreviewHeaderHeight});
    auto make = [&](const std::string& title, void (VTSMSPreviewViewController::*action)(), double x) {
        // Each button is half the width minus 10-point margins on both sides. At width 320 both
        // are 140 wide, at x 10 and x 170. willAnimateRotationToInterfaceOrientation recomputes
        // the same frames, so the two must agree.
        auto button = std::make_shared<pf::ui::Button>(pf::ui::ButtonType::System, Rect{x + 10, 10, width / 2 - 20, 40});
        button->setTitle(title);
        button->titleLabel()->setFont(helvetica(18));
        button->addTarget(self, action, pf::ui::ControlEvents::TouchUpInside);
        header->addSubview(button);
        return button;
    };
    myCopyRecipientsButton_ = make(tr("Copy Recipients"), &VTSMSPreviewViewController::copyRecipients, 0);
    myCopyBodyButton_ = make(tr("Copy Message"), &VTSMSPreviewViewController::copyBody, width / 2);
    if (myTableView()) myTableView()->setTableHeaderView(header);
}

void VTSMSPreviewViewController::refreshView() {
    VTBaseViewController::refreshView();
    // May be called before viewDidLoad has built the toolbar; it does nothing until the view and
    // toolbar_ exist.
    if (!isViewLoaded() || !toolbar_) return;
    const bool landscape = pf::ui::isLandscape(pf::ui::Application::shared().statusBarOrientation());
    // The toolbar sits above bottomHeight(). For example, in portrait with a frame height of 480
    // and bottomHeight 0, it goes at y 436 with height 44.
    const double height = landscape ? 32 : 44;
    const Rect frame = view()->frame();
    toolbar_->setFrame({0, frame.height() - height - bottomHeight(), frame.width(), height});
    const std::int64_t count = getCount();
    previousButton_->setEnabled(currentIndex_ > 0);
    nextButton_->setEnabled(currentIndex_ < count - 1);
    // The title is 1-based: page 0 of 3 shows "1/3", and with no pages it shows "1/0".
    countButton_->setTitle(pf::format("%d/%d", static_cast<int>(currentIndex_ + 1), static_cast<int>(count)));
    // Only personalised pages can be marked; group mode never sets the footer text.
    if (isPersonalizedMessage_) {
        const bool duplicate = currentIndex_ >= 0 && static_cast<std::size_t>(currentIndex_) < smsDuplicates_.size() &&
                               smsDuplicates_[static_cast<std::size_t>(currentIndex_)];
        tableFooterLabel_->setText(duplicate ? tr("Duplicated") : "");
    }
}

void VTSMSPreviewViewController::viewDidAppear(bool animated) {
    VTBaseViewController::viewDidAppear(animated);
    refreshView();
}

void VTSMSPreviewViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                           double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    // Nothing has been laid out before viewDidLoad has built the toolbar, so there is nothing to
    // resize.
    if (!toolbar_) return;
    const double width = view()->frame().width();
    if (auto header = myTableView() ? myTableView()->tableHeaderView() : nullptr) {
        header->setFrame({0, 0, width, kPreviewHeaderHeight});
        myCopyRecipientsButton_->setFrame({10, 10, width / 2 - 20, 40});
        myCopyBodyButton_->setFrame({width / 2 + 10, 10, width / 2 - 20, 40});
    }
    tableFooterLabel_->setFrame({10, 5, std::max(width - 20, 0.0), 60});
    refreshView();
}

// Each section has a single row: section 0 holds the recipients and section 1 the body.
int VTSMSPreviewViewController::numberOfRowsInSection(pf::ui::TableView&, int) { return 1; }

std::string VTSMSPreviewViewController::titleForHeaderInSection(pf::ui::TableView&, int section) {
    // Every section other than 0 is titled "Message".
    return section == 0 ? tr("To") : tr("Message");
}

// Builds the four tagged subviews only for a new cell; a reused cell keeps them and gets only new
// contents and widths. Only cellForRow calls this, and only when hasContact is true, so
// smsContacts_ is set. A negative currentIndex_ is clamped to 0, and an index past the entries
// shows blanks with the stock thumbnail.
std::shared_ptr<pf::ui::TableViewCell> VTSMSPreviewViewController::contactCell(pf::ui::TableView& table) {
    static const std::string kIdentifier = "VTSMSPreviewContactCell";
    auto cell = table.dequeueReusableCell(kIdentifier);
    if (!cell) {
        cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, kIdentifier);
        auto picture = std::make_shared<pf::ui::ImageView>(Rect{5, 5, kPictureSide, kPictureSide});
        picture->setTag(kPictureTag);
        cell->contentView()->addSubview(picture);
        auto name = std::make_shared<pf::ui::Label>(Rect{60, 5, 200, 24});
        name->setTag(kNameTag);
        name->setFont(helvetica(20));
        cell->contentView()->addSubview(name);
        auto address = std::make_shared<pf::ui::Label>(Rect{60, 31, 160, 20});
        address->setTag(kAddressTag);
        address->setFont(helvetica(15));
        cell->contentView()->addSubview(address);
        auto label = std::make_shared<pf::ui::Label>(Rect{220, 31, 80, 20});
        label->setTag(kAddressLabelTag);
        label->setFont(helvetica(15));
        label->setTextAlignment(pf::ui::TextAlignment::Right);
        label->setTextColor(pf::ui::Color::rgb(0, 0, 1));
        cell->contentView()->addSubview(label);
    }
    const auto i = static_cast<std::size_t>(std::max<std::int64_t>(currentIndex_, 0));
    std::shared_ptr<VTSMSPreviewContactEntry> entry = i < smsContacts_->size() ? (*smsContacts_)[i] : nullptr;
    auto picture = std::dynamic_pointer_cast<pf::ui::ImageView>(cell->contentView()->viewWithTag(kPictureTag));
    auto name = std::dynamic_pointer_cast<pf::ui::Label>(cell->contentView()->viewWithTag(kNameTag));
    auto address = std::dynamic_pointer_cast<pf::ui::Label>(cell->contentView()->viewWithTag(kAddressTag));
    auto label = std::dynamic_pointer_cast<pf::ui::Label>(cell->contentView()->viewWithTag(kAddressLabelTag));
    std::optional<pf::ui::Image> image = entry ? entry->picture() : std::nullopt;
    // A contact without a picture shows the stock thumbnail at the same 48-point size.
    picture->setImage(image ? *image : pf::ui::Image::named(kPersonThumbnail, {kPictureSide, kPictureSide}));
    name->setText(entry ? entry->fullName() : "");
    address->setText(entry ? entry->address() : "");
    label->setText(entry ? entry->localizedAddressLabel() : "");
    // The widths follow the row's width.
    const double width = table.frame().width();
    // At width 320 the name is 250 wide, the address 150 wide, and the label starts at x 210; the
    // label never starts left of x 60.
    name->setFrame({60, 5, std::max(width - 70, 0.0), 24});
    address->setFrame({60, 31, std::max(width - 170, 0.0), 20});
    label->setFrame({std::max(width - 110, 60.0), 31, 100, 20});
    return cell;
}

std::shared_ptr<pf::ui::TableViewCell> VTSMSPreviewViewController::cellForRow(pf::ui::TableView& table,
                                                                             const pf::ui::IndexPath& indexPath) {
    // With contact entries, the "To" section shows the contact row instead of joined numbers.
    if (indexPath.section == 0 && hasContact()) return contactCell(table);
    static const std::string kIdentifier = "VTSMSPreviewCell";
    auto cell = table.dequeueReusableCell(kIdentifier);
    if (!cell) {
        cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, kIdentifier);
        cell->textLabel()->setFont(helvetica(17));
        cell->textLabel()->setNumberOfLines(0);
        cell->textLabel()->setLineBreakMode(pf::ui::LineBreakMode::WordWrap);
    }
    // Text cells wrap over as many lines as needed, and heightForRow gives them the room.
    cell->textLabel()->setText(indexPath.section == 0 ? getMobileTo(currentIndex_) : bodyOfPage(currentIndex_));
    return cell;
}

double VTSMSPreviewViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) {
    const std::string text = indexPath.section == 0 ? getMobileTo(currentIndex_) : bodyOfPage(currentIndex_);
    // An empty "To" text also covers the contact row, because getMobileTo is "" when only contacts
    // were given.
    if (indexPath.section == 0 && text.empty()) return kPreviewEmptyToRowHeight;
    // At frame width 320 text is measured 300 wide; at 1024 it is capped at 800. The row is 20
    // taller than the measured text.
    const double width = std::min(view()->frame().width() - 20, kPreviewMaxTextWidth);
    return pf::ui::TextMetrics::boundingSize(text, helvetica(17), {width, 1e6}, pf::ui::LineBreakMode::WordWrap).height + 20;
}

void VTSMSPreviewViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    // The rows are read-only, so a selection is undone at once.
    table.deselectRow(indexPath, true);
}
