/*
 * Shows an imported spreadsheet of message blocks as one table and lets the user edit, select and
 * save it. Each block takes a run of sections (defines, message, attachments when supported,
 * recipients), and placeOfSection maps a flat section number back to a block and section kind for
 * every data-source and edit method. A tapped row is remembered in selectedIndexPath_, and the
 * pushed editor's callbacks change that block in place and reload. Import and Save run on a worker
 * under one progress overlay; the import's own list is swapped in by hudWasHidden under
 * importMutex_.
 */
#include "compose/VTSMSExcelViewController.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "compose/ComposeSupport.h"
#include "compose/VTEditSMSBodyViewController.h"
#include "compose/VTSMSComposeToolbar.h"
#include "compose/VTSMSExcelRecipientViewController.h"
#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTGroupRecipient.h"
#include "core/model/VTLabelValue.h"
#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Toolbar.h"
#include "shell/ui/POProgressHUD.h"
#include "shell/ui/TabBarShowHideBar.h"

using pf::ui::Color;
using pf::ui::Image;
using pf::ui::Rect;

namespace {

using compose::kCheckedImage;
using compose::kUncheckedImage;

constexpr const char* kDeleteImage = "vt_deleteImage.png";
constexpr const char* kAddIcon = "vt_addIcon.png";
// Side of the square check and delete buttons; cellForRow and RecipientCell::place also use it to
// centre them vertically in their rows.
constexpr double kButtonSide = 34;

// All table text is Helvetica; callers pass 17 for main lines and 14 for detail lines.
pf::ui::Font excelCellFont(double size = 17) { return pf::ui::Font::named("Helvetica", size); }

// The selection-mode titles come from the bundle's own strings.
std::string bundleText(const char* key) { return pf::Bundle::main().localizedString(key, "", "Localizable"); }

// A recipient row: the check button at the left, the number, the other
// cells below it, and the mark of the last send at the right.
class RecipientCell : public pf::ui::TableViewCell {
public:
    // cellForRow dequeues by this identifier and casts back to RecipientCell, so it must differ
    // from the identifiers the plain cells use.
    static constexpr const char* kIdentifier = "Cell";

    // Subviews are made once per cell; their frames are set later by place(), because the row
    // height depends on the block being shown.
    RecipientCell() : TableViewCell(pf::ui::TableViewCellStyle::Subtitle, kIdentifier) {
        checkButton = std::make_shared<pf::ui::Button>(pf::ui::ButtonType::Custom);
        resultLabel = std::make_shared<pf::ui::Label>();
        resultLabel->setFont(excelCellFont(17));
        resultLabel->setBackgroundColor(Color::clear());
        resultLabel->setTextAlignment(pf::ui::TextAlignment::Right);
        contentView()->addSubview(checkButton);
        contentView()->addSubview(resultLabel);
    }

    // Puts the check button at x 5, centred vertically with its top clamped at 0, and the result
    // label in a 30-point strip ending 10 points before the right edge. For example, width 320 and
    // height 70 give the button a top of 18 and the label an x of 280.
    void place(double width, double height) {
        checkButton->setFrame({5, std::max(0.0, (height - kButtonSide) / 2), kButtonSide, kButtonSide});
        resultLabel->setFrame({std::max(0.0, width - 40), 0, 30, height});
    }

    std::shared_ptr<pf::ui::Button> checkButton;
    std::shared_ptr<pf::ui::Label> resultLabel;
};

// An attachment row: the delete button at the left edge, the thumbnail, the
// title and, for a photo, the file's size and date.
class AttachmentCell : public pf::ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "CellAttachment";

    // The delete image is set once here; the frame, tag and target are set per row in cellForRow.
    AttachmentCell() : TableViewCell(pf::ui::TableViewCellStyle::Subtitle, kIdentifier) {
        deleteButton = std::make_shared<pf::ui::Button>(pf::ui::ButtonType::Custom);
        deleteButton->setImage(Image::named(kDeleteImage));
        deleteButton->setAccessibilityLabel(tr("Delete"));
        contentView()->addSubview(deleteButton);
    }

    std::shared_ptr<pf::ui::Button> deleteButton;
};

// Reuses a queued cell or makes a new one. The style only applies to a new cell; a reused cell
// keeps the style it was made with.
std::shared_ptr<pf::ui::TableViewCell> plainCell(pf::ui::TableView& table, const std::string& identifier,
                                                 pf::ui::TableViewCellStyle style = pf::ui::TableViewCellStyle::Default) {
    auto cell = table.dequeueReusableCell(identifier);
    if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(style, identifier);
    return cell;
}

}  // namespace

VTSMSExcelViewController::VTSMSExcelViewController(Token) {}

VTSMSExcelViewController::~VTSMSExcelViewController() = default;

// Setup is done after make_shared because the Save button's target and the list's delegate both
// need the shared screen, which does not exist inside the constructor.
std::shared_ptr<VTSMSExcelViewController> VTSMSExcelViewController::create() {
    auto screen = std::make_shared<VTSMSExcelViewController>(Token{});
    // This empty list is what the table shows until the import finishes and hudWasHidden swaps in
    // the worker's list.
    screen->groupMessages_ = std::make_shared<VTGroupMessages>();
    screen->groupMessages_->setDelegate(compose::as<VTGroupMessagesDelegate>(*screen));
    screen->saveButton_ =
        pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::Save, screen, &VTSMSExcelViewController::saveAction);
    screen->navigationItem().rightBarButtonItem = screen->saveButton_;
    return screen;
}

// --- Life cycle ---------------------------------------------------------------------------

void VTSMSExcelViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    // The attachments section exists only when belowOS7 is false. sectionsOfBlock and
    // placeOfSection read this flag, so it has to be set before the first reload.
    supportAttachment_ = !VTContactsUtil::belowOS7();
    selectedCount_ = groupMessages_->getTotalSelectedContacts();
    // The task captures a strong pointer, so the screen stays alive while the worker runs.
    auto self = std::static_pointer_cast<VTSMSExcelViewController>(shared_from_this());
    runUnderHUD(kImportHUDTag, tr("Importing"), POProgressHUD::kModeDeterminate,
                [self] { self->importProgressTask(); });
    // The toolbar is built after the overlay starts; refreshView then lays out the toolbar and the
    // table together.
    createToolbar();
    refreshView();
}

void VTSMSExcelViewController::viewWillAppear(bool animated) {
    VTBaseViewController::viewWillAppear(animated);
    // The tab bar is hidden while this screen is shown.
    if (pf::ui::TabBarController* tabs = tabBarController()) setHidden(*tabs, true);
}

void VTSMSExcelViewController::viewDidAppear(bool animated) {
    VTBaseViewController::viewDidAppear(animated);
    refreshView();
}

void VTSMSExcelViewController::viewWillDisappear(bool animated) { VTBaseViewController::viewWillDisappear(animated); }

void VTSMSExcelViewController::viewDidDisappear(bool animated) {
    VTBaseViewController::viewDidDisappear(animated);
    pf::ui::NavigationController* nav = navigationController();
    // The screen counts as gone only when it is no longer in the navigation stack. A screen pushed
    // over it does not count, so picture copies survive a trip to an editor.
    const bool left = !nav || std::none_of(nav->viewControllers().begin(), nav->viewControllers().end(),
                                           [this](const auto& c) { return c.get() == this; });
    if (left) pictureCopies_.letGoOfAll();
}

void VTSMSExcelViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                         double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    // The new orientation changes widths, so the toolbar and table are laid out again.
    refreshView();
}

void VTSMSExcelViewController::didReceiveMemoryWarning() { VTBaseViewController::didReceiveMemoryWarning(); }

void VTSMSExcelViewController::createToolbar() {
    // Removing the old toolbar first lets this run again without stacking toolbars.
    if (toolbar_) toolbar_->removeFromSuperview();
    toolbar_ = VTSMSComposeToolbar::make();
    auto self = std::static_pointer_cast<VTSMSExcelViewController>(shared_from_this());
    using pf::ui::BarButtonItem;
    using Style = pf::ui::BarButtonItemStyle;
    selectAllButton_ = BarButtonItem::create(Image::named("vt_checkAllIcon.png"), Style::Plain, self,
                                             &VTSMSExcelViewController::toolbarSelectAllAction);
    selectAllButton_->setAccessibilityLabel(tr("Select All"));
    // The title follows isRangeSelection_, so a rebuilt toolbar shows the current mode.
    selectionModeButton_ = BarButtonItem::create(bundleText(isRangeSelection_ ? "Range" : "Single"), Style::Bordered,
                                                 self, &VTSMSExcelViewController::toolbarSelectSingleAction);
    previewButton_ = BarButtonItem::create(Image::named("vt_previewIcon.png"), Style::Plain, self,
                                           &VTSMSExcelViewController::toolbarPreviewAction);
    previewButton_->setAccessibilityLabel(tr("Preview"));
    sendButton_ = BarButtonItem::create(Image::named("vt_sendIcon.png"), Style::Plain, self,
                                        &VTSMSExcelViewController::toolbarSendAction);
    sendButton_->setAccessibilityLabel(tr("Send"));
    // The two flexible spaces put Preview in the middle and Send at the right edge.
    toolbar_->setItems({selectAllButton_, selectionModeButton_,
                        BarButtonItem::create(pf::ui::BarButtonSystemItem::FlexibleSpace), previewButton_,
                        BarButtonItem::create(pf::ui::BarButtonSystemItem::FlexibleSpace), sendButton_});
    view()->addSubview(toolbar_);
}

void VTSMSExcelViewController::refreshView() {
    const int count = selectedCount_.load();
    // The subtitle reads selected/total, for example 3/120.
    setNavSubTitle(pf::format("%d/%d", count, static_cast<int>(groupMessages_->getTotalContacts())));
    VTBaseViewController::refreshView();
    // Send, Preview and Save are enabled only while at least one recipient is selected. The null
    // checks cover calls made before createToolbar has run.
    const bool enabled = count != 0;
    if (sendButton_) sendButton_->setEnabled(enabled);
    if (previewButton_) previewButton_->setEnabled(enabled);
    if (saveButton_) saveButton_->setEnabled(enabled);
    // Laying out needs the view, and asking for it before it is loaded would load it early.
    if (!isViewLoaded()) return;
    VTSMSComposeToolbar::layOut(*view(), bottomHeight(), toolbar_.get(), myTableView().get());
}

void VTSMSExcelViewController::reloadAndRefresh() {
    // The table reloads before the refresh, so the rows and the selected/total subtitle come from
    // the same model state.
    if (myTableView()) myTableView()->reloadData();
    refreshView();
}

void VTSMSExcelViewController::push(const std::shared_ptr<pf::ui::ViewController>& screen) {
    // Without a navigation controller nothing is pushed. After the push, the pushed screen's view
    // gets this screen's frame.
    pf::ui::NavigationController* nav = navigationController();
    if (!nav) return;
    nav->pushViewController(screen, true);
    screen->view()->setFrame(view()->frame());
}

// --- Table layout -------------------------------------------------------------------------

int VTSMSExcelViewController::sectionsOfBlock(const VTGroupMessage& block) const {
    // One section per define, one for the message, one for the recipients, plus one for
    // attachments when supported. For example, 2 defines with attachments give 5 sections.
    return static_cast<int>(block.defines.size()) + (supportAttachment_ ? 3 : 2);
}

// Walks the blocks and subtracts each block's section count until the index falls inside one; null
// blocks take no sections, matching getSections. Inside a block the order is defines, message,
// attachments, recipients. For example, with blocks of 4 and 5 sections, section 6 becomes 2 in
// block 1, and with 2 defines that is the message section. A negative or too-large section gives a
// Place with a null block.
VTSMSExcelViewController::Place VTSMSExcelViewController::placeOfSection(int section) const {
    Place place;
    if (section < 0) return place;
    const auto& blocks = groupMessages_->getGroupMessages();
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (!blocks[b]) continue;
        const VTGroupMessage& block = *blocks[b];
        const int n = sectionsOfBlock(block);
        if (section >= n) {
            section -= n;
            continue;
        }
        place.block = blocks[b];
        place.blockIndex = static_cast<int>(b);
        const int defines = static_cast<int>(block.defines.size());
        if (section < defines) {
            place.type = kSectionDefine;
            place.index = section;
        } else if (section == defines) {
            place.type = kSectionMessage;
        } else if (supportAttachment_ && section == defines + 1) {
            place.type = kSectionAttachments;
        } else {
            place.type = kSectionRecipients;
        }
        return place;
    }
    return place;
}

VTSMSExcelViewController::Place VTSMSExcelViewController::placeOfSelectedRow() const {
    // Editor callbacks find their block through this. If the sections shift while an editor is
    // open, the callback lands on whatever block now holds that section number.
    return selectedIndexPath_ ? placeOfSection(selectedIndexPath_->section) : Place{};
}

int VTSMSExcelViewController::getSections() const {
    int sections = 0;
    for (const auto& block : groupMessages_->getGroupMessages())
        if (block) sections += sectionsOfBlock(*block);
    return sections;
}

// Define and message sections hold one row. Attachment and recipient sections hold one row per
// item plus a trailing add row.
int VTSMSExcelViewController::getRowsInSection(int section) const {
    const Place place = placeOfSection(section);
    if (!place.block) return 0;
    switch (place.type) {
    case kSectionDefine:
    case kSectionMessage: return 1;
    case kSectionAttachments: return static_cast<int>(place.block->attachments.size()) + 1;
    case kSectionRecipients: return static_cast<int>(place.block->contacts.size()) + 1;
    }
    return 0;
}

std::string VTSMSExcelViewController::getSectionTitle(int section) const {
    const Place place = placeOfSection(section);
    if (!place.block) return {};
    switch (place.type) {
    case kSectionDefine: {
        const auto& define = place.block->defines[static_cast<std::size_t>(place.index)];
        return define ? define->label : std::string();
    }
    case kSectionMessage: return tr("Message");
    case kSectionAttachments: return tr("Attachments");
    case kSectionRecipients:
        // The heading counts every row of the block, including null entries; for example,
        // "Recipients (12)".
        return pf::format(tr("Recipients (%d)"), static_cast<int>(place.block->contacts.size()));
    }
    return {};
}

std::shared_ptr<VTGroupMessage> VTSMSExcelViewController::getGroupMessageAtRow(int row, int section,
                                                                               SectionType& sectionType,
                                                                               int& rowInSection) const {
    const Place place = placeOfSection(section);
    if (!place.block) return nullptr;
    sectionType = place.type;
    // rowInSection is the define's index for a define section, 0 for the message, and the table
    // row otherwise. Both out-params are left untouched when no block matches.
    rowInSection = place.type == kSectionDefine ? place.index : (place.type == kSectionMessage ? 0 : row);
    return place.block;
}

// `section` is set to the block index, not a table section number; selectContact stores and
// compares these (block, row) pairs. The first match wins, and the out-params are untouched when
// nothing matches.
bool VTSMSExcelViewController::findContactId(std::int64_t contactId, int& section, int& row) const {
    const auto& blocks = groupMessages_->getGroupMessages();
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (!blocks[b]) continue;
        const auto& contacts = blocks[b]->contacts;
        for (std::size_t r = 0; r < contacts.size(); ++r) {
            if (contacts[r] && contacts[r]->contactId == contactId) {
                section = static_cast<int>(b);
                row = static_cast<int>(r);
                return true;
            }
        }
    }
    return false;
}

// Builds one "heading : value" line per column, skipping the mobile column (matched as "Mobile" or
// the configured heading) and cells that are blank after trimming. Only as many columns as the
// shorter of the headings and the values are read. For example, headings Name, Mobile, City with
// values Ann, 555 and a blank give "Name : Ann".
std::string VTSMSExcelViewController::getContactAttribute(const VTGroupRecipient& contact,
                                                          const VTGroupMessage& groupMessage) const {
    std::string text;
    const std::size_t n = std::min(groupMessage.columnHeaders.size(), contact.fieldValues.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& heading = groupMessage.columnHeaders[i];
        if (heading == "Mobile" || heading == mobileColumnHeader_) continue;
        const std::string cell = pf::trim(contact.fieldValues[i], pf::CharacterSet::Whitespace);
        if (cell.empty()) continue;
        if (!text.empty()) text += "\n";
        text += pf::format("%@ : %@", heading, cell);
    }
    return text;
}

int VTSMSExcelViewController::numberOfSectionsInTableView(pf::ui::TableView&) { return getSections(); }

std::string VTSMSExcelViewController::titleForHeaderInSection(pf::ui::TableView&, int section) {
    return getSectionTitle(section);
}

int VTSMSExcelViewController::numberOfRowsInSection(pf::ui::TableView&, int section) {
    return getRowsInSection(section);
}

double VTSMSExcelViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) {
    const Place place = placeOfSection(indexPath.section);
    // A section with no block still gets a height: the add-row height.
    if (!place.block) return kAddRowHeight;
    switch (place.type) {
    case kSectionDefine: return kDefineRowHeight;
    case kSectionMessage: {
        const std::string body = place.block->getFinalMessageBody(VTGroupMessages::getDefaultMapURLType());
        // The body is measured 20 points narrower than the view, up to 800 tall. A height above
        // the minimum gets 10 points of padding; anything else uses the minimum.
        const double width = std::max(0.0, view()->frame().width() - 20);
        const pf::ui::Size size =
            pf::ui::TextMetrics::boundingSize(body, excelCellFont(17), {width, 800}, pf::ui::LineBreakMode::WordWrap);
        return size.height > kMinMessageRowHeight ? size.height + 10 : kMinMessageRowHeight;
    }
    case kSectionAttachments:
        return indexPath.row < static_cast<int>(place.block->attachments.size()) ? kAttachmentRowHeight
                                                                                : kAddRowHeight;
    case kSectionRecipients:
        if (indexPath.row < static_cast<int>(place.block->contacts.size()))
            return place.block->averageUnEmptyFields * 20.0 + 30;
        return kAddRowHeight;
    }
    return kAddRowHeight;
}

void VTSMSExcelViewController::willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell,
                                               const pf::ui::IndexPath&) {
    // Every cell is painted white before it is shown, whatever its kind.
    cell.setBackgroundColor(Color::white());
}

std::shared_ptr<pf::ui::TableViewCell> VTSMSExcelViewController::cellForRow(pf::ui::TableView& table,
                                                                            const pf::ui::IndexPath& indexPath) {
    const Place place = placeOfSection(indexPath.section);
    // Passed as the target of the check and delete buttons.
    auto self = std::static_pointer_cast<VTSMSExcelViewController>(shared_from_this());
    // A negative row is clamped to 0 before it is turned into a size_t.
    const std::size_t row = static_cast<std::size_t>(std::max(0, indexPath.row));
    // A section that maps to no block gets an empty plain cell.
    if (!place.block) return plainCell(table, "CellDefine");
    const VTGroupMessage& block = *place.block;

    // Each add row is a plain cell with the add icon and the given text. The icon, text and font
    // are set on every call, so a reused cell shows the current values.
    auto addRow = [&](const char* identifier, const std::string& text) {
        auto cell = plainCell(table, identifier);
        cell->imageView()->setImage(Image::named(kAddIcon));
        cell->textLabel()->setText(text);
        cell->textLabel()->setFont(excelCellFont(17));
        return cell;
    };

    switch (place.type) {
    case kSectionDefine: {
        auto cell = plainCell(table, "CellDefine");
        const auto& define = block.defines[static_cast<std::size_t>(place.index)];
        cell->textLabel()->setText(define ? define->value : std::string());
        cell->textLabel()->setFont(excelCellFont(17));
        return cell;
    }
    case kSectionMessage: {
        auto cell = plainCell(table, "CellMessage");
        cell->textLabel()->setText(block.getFinalMessageBody(VTGroupMessages::getDefaultMapURLType()));
        cell->textLabel()->setFont(excelCellFont(17));
        cell->textLabel()->setNumberOfLines(0);
        return cell;
    }
    case kSectionAttachments: {
        // A row past the list, or a null attachment, shows the "Add Attachment" row.
        if (row >= block.attachments.size() || !block.attachments[row]) return addRow("CellAddAttachment", tr("Add Attachment"));
        const VTGroupAttachment& attachment = *block.attachments[row];
        // If the queued cell is not an AttachmentCell, the cast gives null and a new one is made.
        auto cell = std::dynamic_pointer_cast<AttachmentCell>(table.dequeueReusableCell(AttachmentCell::kIdentifier));
        if (!cell) cell = std::make_shared<AttachmentCell>();
        cell->deleteButton->setFrame({0, (kAttachmentRowHeight - kButtonSide) / 2, kButtonSide, kButtonSide});
        // The tag is the attachment id plus kButtonTagBase, the same encoding selectContactAt
        // decodes for recipient rows.
        cell->deleteButton->setTag(static_cast<int>(attachment.attachmentId + kButtonTagBase));
        // Reused cells keep the targets added for earlier rows; clearing them leaves this row's
        // single action.
        cell->deleteButton->removeAllTargets();
        cell->deleteButton->addTarget(self, &VTSMSExcelViewController::selectAttachmentAt,
                                      pf::ui::ControlEvents::TouchUpInside);
        cell->imageView()->setImage(Image::named(attachment.thumbFilePath, {kThumbnailSide, kThumbnailSide}));
        cell->textLabel()->setText(attachment.title);
        cell->textLabel()->setFont(excelCellFont(17));
        std::string details;
        // Only pictures show details: the size in KB from the file's attributes and, when known,
        // the modified date. The time is added only when the cell or table is wider than 320
        // points. For example, a 2048000-byte file passes 2000 to storage2String.
        if (attachment.type == VTGroupAttachment::kTypePicture) {
            if (auto file = VTContactsUtil::getFileAttr(attachment.filePath)) {
                details = VTContactsUtil::storage2String(static_cast<long long>(file->fileSize / 1024));
                if (file->modified) {
                    const bool wide = cell->contentView()->frame().width() > 320 || table.bounds().width() > 320;
                    const auto formatter = pf::DateFormatter::withStyles(
                        pf::DateFormatter::Style::Medium,
                        wide ? pf::DateFormatter::Style::Medium : pf::DateFormatter::Style::None);
                    details += "  " + formatter.stringFromDate(*file->modified);
                }
            }
        }
        cell->detailTextLabel()->setText(details);
        cell->detailTextLabel()->setFont(excelCellFont(14));
        return cell;
    }
    case kSectionRecipients: {
        // A row past the list, or a null contact, shows the "Add Recipient" row.
        if (row >= block.contacts.size() || !block.contacts[row]) return addRow("CellAddRecipient", tr("Add Recipient"));
        const VTGroupRecipient& contact = *block.contacts[row];
        auto cell = std::dynamic_pointer_cast<RecipientCell>(table.dequeueReusableCell(RecipientCell::kIdentifier));
        if (!cell) cell = std::make_shared<RecipientCell>();
        // The row height here must match heightForRow so the check button is centred in the row.
        cell->place(table.bounds().width(), block.averageUnEmptyFields * 20.0 + 30);
        // selectContactAt subtracts kButtonTagBase from this tag to get the contact id back.
        cell->checkButton->setTag(static_cast<int>(contact.contactId + kButtonTagBase));
        cell->checkButton->setImage(Image::named(contact.selected ? kCheckedImage : kUncheckedImage));
        cell->checkButton->setAccessibilityLabel(tr("Tick"));
        cell->checkButton->setAccessibilityValue(contact.selected ? tr("on") : tr("off"));
        cell->checkButton->removeAllTargets();
        cell->checkButton->addTarget(self, &VTSMSExcelViewController::selectContactAt,
                                     pf::ui::ControlEvents::TouchUpInside);
        cell->textLabel()->setText(contact.mobile);
        cell->textLabel()->setFont(excelCellFont(17));
        cell->detailTextLabel()->setText(getContactAttribute(contact, block));
        cell->detailTextLabel()->setFont(excelCellFont(14));
        cell->detailTextLabel()->setNumberOfLines(0);
        // sendResult 1 shows a green OK, any other non-zero value a red "!", and 0 nothing. Every
        // branch sets both the text and the colour, so a reused cell drops its old mark.
        if (contact.sendResult == 1) {
            cell->resultLabel->setText("OK");
            cell->resultLabel->setTextColor(Color::rgb(0, 0.4, 0));
        } else if (contact.sendResult != 0) {
            cell->resultLabel->setText("!");
            cell->resultLabel->setTextColor(Color::rgb(1, 0, 0));
        } else {
            cell->resultLabel->setText("");
            cell->resultLabel->setTextColor(Color::black());
        }
        return cell;
    }
    }
    return plainCell(table, "CellDefine");
}

void VTSMSExcelViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    // The row is recorded before anything else, since every editor callback finds its block
    // through it.
    selectedIndexPath_ = indexPath;
    const Place place = placeOfSection(indexPath.section);
    if (!place.block) return;
    VTGroupMessage& block = *place.block;
    switch (place.type) {
    case kSectionDefine: {
        const auto& define = block.defines[static_cast<std::size_t>(place.index)];
        if (!define) return;
        auto editor = VTEditSMSBodyViewController::create();
        editor->setNavTitle(define->label);
        editor->setMessageBody(define->value);
        // A define's value is edited as plain text, with no character count and no tags.
        editor->setAllowCharCount(false);
        editor->setAllowAddTag(false);
        editor->setDelegate(compose::as<VTEditSMSBodyViewControllerDelegate>(*this));
        push(editor);
        return;
    }
    case kSectionMessage: {
        // The editor offers the message tags in this order: non-empty define labels, then
        // non-empty column headings.
        std::vector<std::string> tags;
        for (const auto& define : block.defines)
            if (define && !define->label.empty()) tags.push_back(define->label);
        for (const std::string& heading : block.columnHeaders)
            if (!heading.empty()) tags.push_back(heading);
        auto editor = VTEditSMSBodyViewController::create();
        editor->setNavTitle(tr("Message Body"));
        editor->setMessageBody(block.message);
        editor->setTags(std::move(tags));
        editor->setAllowTemplate(true);
        editor->setDelegate(compose::as<VTEditSMSBodyViewControllerDelegate>(*this));
        push(editor);
        return;
    }
    case kSectionAttachments: {
        const std::size_t row = static_cast<std::size_t>(std::max(0, indexPath.row));
        // The add row opens the photo sheet, and a picture attachment is previewed; other
        // attachment types do nothing.
        if (row >= block.attachments.size()) {
            openPhotosSheet();
        } else if (block.attachments[row] && block.attachments[row]->type == VTGroupAttachment::kTypePicture) {
            previewAttachment(*block.attachments[row]);
        }
        return;
    }
    case kSectionRecipients: {
        const std::size_t row = static_cast<std::size_t>(std::max(0, indexPath.row));
        auto editor = VTSMSExcelRecipientViewController::create();
        // The add row opens the editor with no contact, marked as new. An existing row passes the
        // model's own object, which the editor changes in place.
        if (row >= block.contacts.size()) {
            editor->setNavTitle(tr("New Recipient"));
            editor->setIsNewContact(true);
        } else {
            if (!block.contacts[row]) return;
            editor->setContact(block.contacts[row]);
            editor->setNavTitle(block.contacts[row]->mobile);
        }
        editor->setColumnHeaders(block.columnHeaders);
        editor->setMobileColumnHeader(mobileColumnHeader_);
        editor->setDelegate(compose::as<VTSMSExcelRecipientViewControllerDelegate>(*this));
        push(editor);
        return;
    }
    }
}

// --- Selection ----------------------------------------------------------------------------

void VTSMSExcelViewController::toolbarSelectAllAction() {
    // With anything short of every recipient selected, this selects all; with all selected, it
    // clears all. For example, 3 of 10 gives 10 of 10, and 10 of 10 gives none. The count is then
    // read back from the model.
    const bool all = selectedCount_.load() != groupMessages_->getTotalContacts();
    groupMessages_->setAllContactsChecked(all);
    selectedCount_ = groupMessages_->getTotalSelectedContacts();
    reloadAndRefresh();
}

void VTSMSExcelViewController::toolbarSelectSingleAction() {
    isRangeSelection_ = !isRangeSelection_;
    // Entering range mode drops any pending first end. Leaving it keeps the stored end, but
    // selectContact ignores it outside range mode.
    if (isRangeSelection_) rangeFirstSection_ = -1;
    if (selectionModeButton_) selectionModeButton_->setTitle(bundleText(isRangeSelection_ ? "Range" : "Single"));
}

void VTSMSExcelViewController::selectContactAt(pf::ui::Button& button) {
    // A tag below the base does not belong to a recipient check button, so it is ignored.
    if (button.tag() < kButtonTagBase) return;
    selectContact(button.tag() - kButtonTagBase);
}

// In single mode, or on the first tap of a range, the tapped contact toggles; in range mode its
// (block, row) is also stored as the first end. A second tap, while that end still holds a
// contact, gives every contact between the two ends, inclusive, the state the first end has, then
// clears the end. For example, tapping block 0 row 2 and then block 1 row 1 sets block 0 from row
// 2 on, and block 1 rows 0 to 1.
void VTSMSExcelViewController::selectContact(std::int64_t contactId) {
    auto contact = groupMessages_->getContactWithId(contactId);
    if (!contact) return;
    const auto& blocks = groupMessages_->getGroupMessages();

    // The first end of a range, when it is still there.
    std::shared_ptr<VTGroupRecipient> first;
    // The first end is looked up by position, so it means whatever contact now sits there. If that
    // position no longer exists, the tap starts a new range.
    if (isRangeSelection_ && rangeFirstSection_ >= 0 && static_cast<std::size_t>(rangeFirstSection_) < blocks.size()) {
        const auto& block = blocks[static_cast<std::size_t>(rangeFirstSection_)];
        if (block && rangeFirstRow_ >= 0 && static_cast<std::size_t>(rangeFirstRow_) < block->contacts.size())
            first = block->contacts[static_cast<std::size_t>(rangeFirstRow_)];
    }

    if (first) {
        int section = 0;
        int row = 0;
        // If the tapped contact is not in any block, the table is only refreshed and the first end
        // is kept.
        if (!findContactId(contactId, section, row)) {
            reloadAndRefresh();
            return;
        }
        const bool state = first->selected;
        std::pair<int, int> lower{rangeFirstSection_, rangeFirstRow_};
        std::pair<int, int> upper{section, row};
        // Pairs compare by block, then row, so the two ends can be tapped in either order.
        if (lower > upper) std::swap(lower, upper);
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            if (!blocks[b]) continue;
            const auto& contacts = blocks[b]->contacts;
            for (std::size_t r = 0; r < contacts.size(); ++r) {
                const std::pair<int, int> key{static_cast<int>(b), static_cast<int>(r)};
                // Within a block, rows past the upper end stop the scan. Each later block stops at
                // its first row, since (b, 0) is already past the end.
                if (key > upper) break;
                if (key >= lower && contacts[r]) contacts[r]->selected = state;
            }
        }
        rangeFirstSection_ = -1;
    } else {
        if (isRangeSelection_) {
            int section = 0;
            int row = 0;
            if (findContactId(contactId, section, row)) {
                rangeFirstSection_ = section;
                rangeFirstRow_ = row;
            }
        }
        contact->selected = !contact->selected;
    }
    // The count is read back from the model after every change rather than adjusted by hand.
    selectedCount_ = groupMessages_->getTotalSelectedContacts();
    reloadAndRefresh();
}

// --- Editing ------------------------------------------------------------------------------

void VTSMSExcelViewController::vtEditSMSBodyViewControllerDone(VTEditSMSBodyViewController& editor) {
    // The remembered row tells whether the editor was opened for the message or for a define. The
    // text is stored, and the table reloaded, only when it differs from what is there.
    const Place place = placeOfSelectedRow();
    const std::string& text = editor.messageBody();
    bool changed = false;
    if (place.block && place.type == kSectionMessage && place.block->message != text) {
        place.block->message = text;
        changed = true;
    } else if (place.block && place.type == kSectionDefine) {
        const auto& define = place.block->defines[static_cast<std::size_t>(place.index)];
        if (define && define->value != text) {
            define->value = text;
            changed = true;
        }
    }
    if (changed) reloadAndRefresh();
    pf::ui::NavigationController* nav = navigationController();
    // The editor is popped only while it is still on top, so a late callback cannot pop another
    // screen.
    if (nav && nav->topViewController().get() == &editor) nav->popViewController(true);
}

void VTSMSExcelViewController::vtEditSMSBodyViewControllerCancel(VTEditSMSBodyViewController& editor) {
    pf::ui::NavigationController* nav = navigationController();
    if (nav && nav->topViewController().get() == &editor) nav->popViewController(true);
}

void VTSMSExcelViewController::vtSMSExcelRecipientViewController_addContact(
    VTSMSExcelRecipientViewController&, const std::shared_ptr<VTGroupRecipient>& contact) {
    const Place place = placeOfSelectedRow();
    if (!place.block || !contact) return;
    // A new row gets the list's next id and starts out selected.
    contact->contactId = groupMessages_->getNextContactId();
    contact->selected = true;
    place.block->addContact(contact);
    // Recipient row heights come from the block's average of non-empty fields, so the average is
    // recomputed after adding.
    place.block->calAverageUnemptyFields();
    selectedCount_ = groupMessages_->getTotalSelectedContacts();
    reloadAndRefresh();
}

void VTSMSExcelViewController::vtSMSExcelRecipientViewController_updateContact(
    VTSMSExcelRecipientViewController&, const std::shared_ptr<VTGroupRecipient>&) {
    // The editor already changed the row in place, so only the count and the table need
    // refreshing.
    selectedCount_ = groupMessages_->getTotalSelectedContacts();
    reloadAndRefresh();
}

void VTSMSExcelViewController::vtSMSExcelRecipientViewController_deleteContact(
    VTSMSExcelRecipientViewController& editor, const std::shared_ptr<VTGroupRecipient>& contact) {
    const Place place = placeOfSelectedRow();
    // The contact is removed from the block the remembered row points to; the count is recomputed
    // even when nothing was removed.
    if (place.block && contact) place.block->deleteContact(contact);
    selectedCount_ = groupMessages_->getTotalSelectedContacts();
    reloadAndRefresh();
    pf::ui::NavigationController* nav = navigationController();
    if (nav && nav->topViewController().get() == &editor) nav->popViewController(true);
}

void VTSMSExcelViewController::vtSMSExcelRecipientViewControllerDidCancel(VTSMSExcelRecipientViewController& editor) {
    pf::ui::NavigationController* nav = navigationController();
    if (nav && nav->topViewController().get() == &editor) nav->popViewController(true);
}

// --- Import and "Save to" -----------------------------------------------------------------

void VTSMSExcelViewController::runUnderHUD(int tag, const std::string& label, int mode, std::function<void()> task) {
    assert(pf::isMainThread());
    if (HUD_) {
        // One overlay at a time; it covers the screen, so this is a slip.
        pf::log(pf::LogLevel::Error, "VTSMSExcelViewController: a task was started while another runs");
        return;
    }
    pf::ui::NavigationController* nav = navigationController();
    // With a navigation controller, the overlay goes on its view so the navigation bar is covered
    // too.
    std::shared_ptr<pf::ui::View> host = nav ? nav->view() : view();
    HUD_ = POProgressHUD::create(host);
    host->addSubview(HUD_);
    HUD_->setMode(mode);
    HUD_->setDelegate(compose::as<POProgressHUDDelegate>(*this));
    HUD_->setTag(tag);
    HUD_->setLabelText(label);
    // taskHUD_ holds a plain pointer for the progress callbacks to load atomically, while HUD_
    // itself is used only on the main thread. hudWasHidden tells the tasks apart by the tag set
    // above.
    taskHUD_ = HUD_.get();
    HUD_->showWhileExecuting(std::move(task), true);
}

void VTSMSExcelViewController::importProgressTask() {
    // A list of the worker's own: the table reads the screen's list on the
    // main thread meanwhile.
    auto list = std::make_shared<VTGroupMessages>();
    list->setDelegate(compose::as<VTGroupMessagesDelegate>(*this));
    // The worker's list needs the mobile heading before the import reads any column.
    list->mobileColumnHeader = mobileColumnHeader_;
    pf::Error error;
    // A non-zero result means failure. The message is the error's own description, or a "could not
    // be read" line naming the file.
    if (list->importGroupMessages(importFilePath_, error) != 0) {
        std::string message = error.localizedDescription;
        if (message.empty())
            message = pf::format(tr("%@ could not be read."), pf::lastPathComponent(importFilePath_));
        std::weak_ptr<VTSMSExcelViewController> weak =
            std::static_pointer_cast<VTSMSExcelViewController>(shared_from_this());
        // The message is handed to the main thread through a weak pointer, so nothing is shown if
        // the screen has gone by then. No outcome is stored, so hudWasHidden keeps the current
        // list.
        pf::performOnMain(
            [weak, message] {
                if (auto self = weak.lock()) self->NotifyWithErrorMessageAndPopViewController(message);
            },
            false);
        return;
    }
    // Averages are computed on the worker, so row heights are ready when the list is swapped in.
    for (const auto& block : list->getGroupMessages())
        if (block) block->calAverageUnemptyFields();
    ImportOutcome outcome{list, list->getTotalSelectedContacts()};
    // hudWasHidden takes the outcome on the main thread under the same mutex.
    std::lock_guard<std::mutex> lock(importMutex_);
    importOutcome_ = std::move(outcome);
}

void VTSMSExcelViewController::vtGroupMessages_importProgress(const std::shared_ptr<VTGroupMessages>&, float fraction) {
    // taskHUD_ becomes null once hudWasHidden clears it, so a late progress call does nothing.
    if (POProgressHUD* hud = taskHUD_.load()) hud->setProgress(fraction);
}

void VTSMSExcelViewController::vtGroupMessages_saveProgress(const std::shared_ptr<VTGroupMessages>&, float fraction) {
    if (POProgressHUD* hud = taskHUD_.load()) hud->setProgress(fraction);
}

void VTSMSExcelViewController::saveToFilePath(const std::string& path) {
    // The path and result code are set before the task starts; the worker writes the code and
    // hudWasHidden reads both.
    savedFilePath_ = path;
    saveResultCode_ = 0;
    auto self = std::static_pointer_cast<VTSMSExcelViewController>(shared_from_this());
    runUnderHUD(kSaveHUDTag, tr("Saving"), POProgressHUD::kModeDeterminate, [self] { self->saveProgressTask(); });
}

void VTSMSExcelViewController::saveProgressTask() {
    // Only reads the list, which the main thread leaves alone while the
    // overlay covers the screen.
    saveResultCode_ = groupMessages_->saveTo(savedFilePath_);
}

// The overlay's tag decides what finished. The overlay is removed first, and HUD_ is cleared only
// if it is this overlay, which frees runUnderHUD for the next task.
void VTSMSExcelViewController::hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) {
    if (!hud) return;
    const int tag = hud->tag();
    hud->removeFromSuperview();
    if (HUD_ == hud) {
        HUD_.reset();
        taskHUD_ = nullptr;
    }
    if (tag == kImportHUDTag) {
        std::optional<ImportOutcome> outcome;
        {
            std::lock_guard<std::mutex> lock(importMutex_);
            outcome.swap(importOutcome_);
        }
        // Only when the worker stored a list does it replace the screen's list, with the delegate
        // pointed back here and the worker's selected count taken over. Otherwise the old list
        // stays.
        if (outcome && outcome->list) {
            groupMessages_ = outcome->list;
            groupMessages_->setDelegate(compose::as<VTGroupMessagesDelegate>(*this));
            selectedCount_ = outcome->selectedCount;
        }
        reloadAndRefresh();
    } else if (tag == kSaveHUDTag) {
        const std::string name = pf::lastPathComponent(savedFilePath_);
        // A save result code of 0 means success; any other value shows the failure message with
        // the file's name.
        if (saveResultCode_.load() == 0)
            NotifyWithSuccessMessage(pf::format(tr("%@ was saved successfully."), name));
        else
            NotifyWithErrorMessage(pf::format(tr("%@ could not be saved."), name));
    }
}
