/*
 * Runs an editor for one field value as a table screen. The field's type sets the table's shape
 * (one text row, a list of choices, or, for date types, a None row and a value row plus a
 * date-picker section), the controls in its cells, and how save writes the control back into
 * field_->stringValue. makeContent builds a control once per new cell and keeps it in textField_,
 * textView_ or dateField_. cellForRow fills that control from the stored value and records the
 * checked row in lastIndexPath_, which save, didSelectRow and dateChanged read. Cancel and save
 * report to a delegate when modal; otherwise they pop the editor and reload the table beneath.
 */
#include "shell/ui/EditAFieldViewController.h"

#include <charconv>
#include <cmath>

#include "core/util/CommonUtilObject.h"
#include "core/util/Translate.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

using pf::ui::IndexPath;
using pf::ui::Rect;
using pf::ui::TableViewCell;
using pf::ui::TableViewCellAccessoryType;

namespace {

bool isTablet() { return pf::Device::shared().idiom() == pf::Device::Idiom::Tablet; }

// How types 3 to 5 store their value; empty for the other types.
std::string storageFormat(int type) {
    // The format lengths (8, 6, 4) also tell whether a value is set: cellForRow and save treat a
    // stored value shorter than its format as the None row.
    switch (type) {
    case EditAFieldViewController::kTypeDate: return "yyyyMMdd";
    case EditAFieldViewController::kTypeTime: return "HHmmss";
    case EditAFieldViewController::kTypeDuration: return "HHmm";
    default: return {};
    }
}

// Reads text as a decimal number formatter does in the POSIX locale: blanks
// around, an optional sign, digits (with optional grouping commas when
// `grouping`), an optional fraction and exponent. nullopt for anything else,
// for nothing, and for a number past what a double holds: the user's own
// locale never changes what "1.5" means.
std::optional<double> readNumber(std::string_view text, bool grouping) {
    // Commas are dropped anywhere, not only between digit groups: with grouping, "1,234.5" reads
    // 1234.5 and "1,2,3" reads 123.
    std::string s = pf::trim(text);
    std::string digits;
    for (char c : s)
        if (c != ',' || !grouping) digits += c;
    // A leading '+' is skipped because from_chars does not accept one.
    std::size_t start = (!digits.empty() && digits[0] == '+') ? 1 : 0;
    // Empty text, or a lone "+", is not a number.
    if (start >= digits.size()) return std::nullopt;
    const char first = digits[start];
    // This first-character test keeps out "inf", "nan" and similar words, which from_chars would
    // otherwise read.
    if (!(first == '-' || first == '.' || (first >= '0' && first <= '9'))) return std::nullopt;
    double value = 0;
    const char* begin = digits.data() + start;
    const char* end = digits.data() + digits.size();
    // general accepts both plain and exponent forms, so "1e3" reads 1000.
    auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    // Trailing text ("12abc") leaves ptr short of end; an out-of-range value such as "1e999" sets
    // ec, and "-inf" fails isfinite.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A decimal field's text as a number; anything that is none reads as 0.
double parseDecimal(std::string_view text) { return readNumber(text, true).value_or(0); }

// Why a number field's text cannot be saved; nullopt when it can.
std::optional<std::string> numberProblem(const std::string& text,
                                         const std::optional<FieldObject::NumberRange>& range) {
    // Grouping is off here, so "1,000" is not a number for a number field.
    const std::optional<double> value = readNumber(text, false);
    if (!range) {
        if (value) return std::nullopt;
        return tr("Please enter a number.");
    }
    // A missing maximum means no upper bound. With minimum 1, maximum 10 and whole numbers, "0"
    // fails the minimum and "3.5" fails the floor test.
    const bool fits = value && *value >= range->minimum && (!range->maximum || *value <= *range->maximum) &&
                      (!range->wholeNumbers || std::floor(*value) == *value);
    if (fits) return std::nullopt;
    const std::string from = pf::shortestNumberText(range->minimum);
    if (range->maximum) {
        // The wording depends on the whole-number flag, and the %@ slots are filled with the
        // bounds' shortest text.
        return pf::format(tr(range->wholeNumbers ? "Please enter a whole number from %@ to %@."
                                                 : "Please enter a number from %@ to %@."),
                          from, pf::shortestNumberText(*range->maximum));
    }
    return pf::format(tr(range->wholeNumbers ? "Please enter a whole number of %@ or more."
                                             : "Please enter a number of %@ or more."),
                      from);
}

// What the cells of the editor hold; each kind has its own reuse identifier,
// so a reload never hands one row another row's control.
enum class Content { Label, TextField, TextView, Picker };

std::string identifierFor(Content c) {
    switch (c) {
    case Content::Label: return "StuffFieldIdentifier.label";
    case Content::TextField: return "StuffFieldIdentifier.field";
    case Content::TextView: return "StuffFieldIdentifier.text";
    case Content::Picker: return "StuffFieldIdentifier.picker";
    }
    // Reached only for a value outside the four enumerators.
    return "StuffFieldIdentifier";
}

// The first table in `view`'s tree, the view itself first.
std::shared_ptr<pf::ui::TableView> findTable(const std::shared_ptr<pf::ui::View>& view) {
    // Depth first, a view before its subviews, in subview order; the first table found wins.
    if (auto table = std::dynamic_pointer_cast<pf::ui::TableView>(view)) return table;
    for (const auto& sub : view->subviews())
        if (auto table = findTable(sub)) return table;
    return nullptr;
}

}  // namespace

// The editor must be held by a shared_ptr before the Cancel and Save buttons are bound to it, and
// later shared_from_this calls depend on this too.
std::shared_ptr<EditAFieldViewController> EditAFieldViewController::create(pf::ui::TableViewStyle style) {
    auto editor = std::make_shared<EditAFieldViewController>(Token{}, style);
    editor->navigationItem().leftBarButtonItem =
        pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::Cancel, editor, &EditAFieldViewController::cancel);
    editor->navigationItem().rightBarButtonItem =
        pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::Save, editor, &EditAFieldViewController::save);
    return editor;
}

EditAFieldViewController::EditAFieldViewController(Token, pf::ui::TableViewStyle style) : TableViewController(style) {}

bool EditAFieldViewController::isDateType() const {
    const int t = type();
    // These three types share one layout: a None row, a value row, and a picker section.
    return t == kTypeDate || t == kTypeTime || t == kTypeDuration;
}

// --- Buttons ------------------------------------------------------------------

void EditAFieldViewController::cancel() {
    // When modal, the delegate handles everything, dismissal included, and the field is not
    // touched.
    if (isModal_) {
        if (auto d = delegate_.lock()) d->editAFieldCancel();
        return;
    }
    // A non-modal cancel leaves the value as it was, sets fieldNo to 0, and pops.
    if (field_) field_->fieldNo = 0;
    leave();
}

void EditAFieldViewController::save() {
    // Without field_ nothing is written, but the delegate step and leaving still run.
    if (field_) {
        const int t = type();
        switch (t) {
        case kTypeText:
        case kTypeDigits:
        case kTypeURL:
        case kTypeEmail:
        case kTypePhone:
            // These types copy the raw text, untrimmed, and only when the text field was built.
            if (textField_) field_->stringValue = textField_->text();
            break;
        case kTypeNumber: {
            // Only a finite number in the field's range is taken; otherwise
            // the user is told what is wanted and the editor stays.
            const std::string typed = textField_ ? pf::trim(textField_->text()) : field_->stringValue;
            if (auto problem = numberProblem(typed, field_->numberRange)) {
                // This alert has no delegate, so OK only closes it: nothing is written and the
                // editor stays.
                std::make_shared<pf::ui::AlertView>("", *problem, std::weak_ptr<pf::ui::AlertViewDelegate>(),
                                                    tr("OK"))
                    ->show();
                return;
            }
            field_->stringValue = typed;
            break;
        }
        case kTypeMultiLineText:
            if (textView_) field_->stringValue = textView_->text();
            break;
        case kTypeDate:
        case kTypeTime:
        case kTypeDuration: {
            const std::string format = storageFormat(t);
            // Row 0 is None and row 1 the value. Without a checked row the stored value's length
            // decides: a time type holding "" (0 below 6) gives 0 and clears the value.
            const int marked = lastIndexPath_ ? lastIndexPath_->row : (field_->stringValue.size() < format.size() ? 0 : 1);
            if (marked == 0) field_->stringValue.clear();
            else if (dateField_) field_->stringValue = pf::DateFormatter(format).stringFromDate(dateField_->date());
            break;
        }
        case kTypeDecimal:
        case kTypeDecimal2:
            // Both decimal types store two places; "1,234.5" becomes "1234.50" and unreadable text
            // becomes "0.00".
            field_->stringValue = pf::format("%.2lf", parseDecimal(textField_ ? textField_->text() : std::string()));
            break;
        case kTypeChoice: {
            // An empty list has nothing to choose: the value stays as it was.
            const int index = lastIndexPath_ ? lastIndexPath_->row : 0;
            // With no checked row, row 0 is used; a row outside the list or without an entry
            // leaves the value unchanged.
            if (index >= 0 && index < int(details_.size()) && details_[index])
                field_->stringValue = details_[index]->value;
            break;
        }
        default:
            break;
        }
    }

    if (isModal_) {
        // A modal editor whose delegate is gone goes on to leave() and pops.
        if (auto d = delegate_.lock()) {
            std::string message;
            const int answer = d->fieldValueIsValid(message);
            // This aliasing pointer shares ownership with the editor while pointing at its
            // alert-delegate base; holding it weakly lets the alert avoid keeping the editor
            // alive.
            std::weak_ptr<pf::ui::AlertViewDelegate> self =
                std::shared_ptr<pf::ui::AlertViewDelegate>(shared_from_this(), static_cast<AlertViewDelegate*>(this));
            if (answer == EditAFieldDelegate::kInvalid) {
                // The tag is not kAskAlertTag, so alertViewClickedButtonAtIndex ignores this OK
                // and the editor stays open for another try.
                std::make_shared<pf::ui::AlertView>("", message, self, tr("OK"))->show();
                return;
            }
            if (answer == EditAFieldDelegate::kAskUser) {
                // "No" is the cancel button and "Yes" the first other button, which the click
                // handler checks for.
                auto alert = std::make_shared<pf::ui::AlertView>("", message, self, tr("No"),
                                                                 std::vector<std::string>{tr("Yes")});
                alert->setTag(kAskAlertTag);
                alert->show();
                return;
            }
            if (answer == EditAFieldDelegate::kValid) {
                // The delegate takes over dismissal here, so leave() is not called.
                d->editAFieldDone();
                return;
            }
        }
    }
    // Reached when not modal, or when a modal delegate is gone or answered with none of the three
    // values.
    leave();
}

void EditAFieldViewController::alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) {
    // Only "Yes" on the ask alert finishes; "No" leaves the editor open.
    if (alert.tag() == kAskAlertTag && buttonIndex == alert.firstOtherButtonIndex()) {
        if (auto d = delegate_.lock()) d->editAFieldDone();
    }
}

void EditAFieldViewController::leave() {
    pf::ui::NavigationController* nav = navigationController();
    // The editor pops only while it is on top, so a second call after popping does nothing.
    if (!nav || nav->topViewController().get() != this) return;
    nav->popViewController(true);
    // The uncovered screen's first table is reloaded so it shows the new value; a screen whose
    // view is not loaded is skipped.
    std::shared_ptr<pf::ui::ViewController> top = nav->topViewController();
    if (top && top->isViewLoaded())
        if (auto table = findTable(top->view())) table->reloadData();
}

// --- Life cycle ---------------------------------------------------------------

void EditAFieldViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    view()->setBackgroundColor(pf::ui::Color::white());
    // As in BaseTableViewController, the background view is cleared unless belowOS6 holds.
    if (!CommonUtilObject::belowOS6())
        if (auto table = tableView()) table->setBackgroundView(nullptr);
}

void EditAFieldViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                         double duration) {
    TableViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    // The reload makes cellForRow apply the widths from getRowWidth for the new size.
    if (auto table = tableView()) table->reloadData();
}

int EditAFieldViewController::getRowWidth() {
    // Width less a margin picked by device and by belowOS7: a 320-point phone view with belowOS7
    // false gives 300.
    const double width = view()->frame().width();
    const bool old = CommonUtilObject::belowOS7();
    const double less = isTablet() ? (old ? 80 : 10) : (old ? 40 : 20);
    return static_cast<int>(width - less);
}

// --- Table shape --------------------------------------------------------------

int EditAFieldViewController::numberOfSectionsInTableView(pf::ui::TableView&) { return isDateType() ? 2 : 1; }

int EditAFieldViewController::numberOfRowsInSection(pf::ui::TableView&, int section) {
    // Section 1 exists only for date types and holds just the picker row.
    if (section == 1) return 1;
    if (type() == kTypeChoice) return int(details_.size());
    // Date types show a None row and a value row; every other type except choice has one row.
    return isDateType() ? 2 : 1;
}

double EditAFieldViewController::heightForHeaderInSection(pf::ui::TableView&, int section) {
    // The one-space title and 40-point height give space above the edit row; a choice list gets no
    // header.
    return section == 0 && type() != kTypeChoice ? 40 : 0;
}

std::string EditAFieldViewController::titleForHeaderInSection(pf::ui::TableView&, int section) {
    return section == 0 && type() != kTypeChoice ? " " : "";
}

std::string EditAFieldViewController::titleForFooterInSection(pf::ui::TableView&, int section) {
    // The field's tip goes under the last section: the picker section for date types, otherwise
    // section 0.
    const int last = isDateType() ? 1 : 0;
    if (section != last || !field_) return {};
    return field_->tipMessage;
}

double EditAFieldViewController::heightForRow(pf::ui::TableView&, const IndexPath& indexPath) {
    // The picker row and any multi-line row are 200 points tall; every other row is 40.
    if ((indexPath.section == 1 && isDateType()) || type() == kTypeMultiLineText) return 200;
    return 40;
}

// --- Cells --------------------------------------------------------------------

void EditAFieldViewController::makeContent(TableViewCell& cell, const IndexPath& indexPath) {
    const int t = type();
    const int width = getRowWidth();
    if (indexPath.section == 1) {
        // The 160-point picker sits at x -10 within its 200-point row.
        auto picker = std::make_shared<pf::ui::DatePicker>(Rect{-10, 0, double(width), 160});
        picker->setAutoresizingMask(pf::ui::autoresizing::FlexibleWidth);
        picker->setMode(t == kTypeDate   ? pf::ui::DatePickerMode::Date
                        : t == kTypeTime ? pf::ui::DatePickerMode::Time
                                         : pf::ui::DatePickerMode::CountDownTimer);
        picker->setMinimumDate(std::nullopt);
        picker->setMaximumDate(std::nullopt);
        picker->setBackgroundColor(pf::ui::Color::clear());
        // This needs the editor to be owned by a shared_ptr, which create ensures.
        auto self = std::static_pointer_cast<EditAFieldViewController>(shared_from_this());
        picker->addTarget(self, &EditAFieldViewController::dateChanged, pf::ui::ControlEvents::ValueChanged);
        cell.contentView()->addSubview(picker);
        // Only the newest picker is kept; dateChanged, save and cellForRow all use it.
        dateField_ = picker;
        // Scrolling stays off from the first picker onward.
        if (auto table = tableView()) table->setScrollEnabled(false);
        return;
    }
    if (t == kTypeChoice || (isDateType() && indexPath.row == 0)) {
        // Label rows only get their font here; cellForRow sets the text.
        cell.textLabel()->setFont(pf::ui::Font::system(17));
        return;
    }
    if (t == kTypeMultiLineText) {
        auto text = std::make_shared<pf::ui::TextView>(Rect{10, 10, double(width), 150});
        text->setEditable(true);
        text->setTag(1);
        // The aliasing pointer makes the editor the delegate while sharing ownership with it.
        text->setDelegate(std::shared_ptr<pf::ui::TextViewDelegate>(shared_from_this(),
                                                                    static_cast<pf::ui::TextViewDelegate*>(this)));
        text->inputTraits().keyboardType = pf::ui::KeyboardType::Default;
        text->inputTraits().autocapitalizationType = pf::ui::AutocapitalizationType::Sentences;
        text->setFont(pf::ui::Font::system(16));
        cell.contentView()->addSubview(text);
        textView_ = text;
        return;
    }
    auto field = std::make_shared<pf::ui::TextField>(Rect{10, 10, double(width), 18});
    field->setClearsOnBeginEditing(false);
    field->setTag(1);
    field->setDelegate(
        std::shared_ptr<pf::ui::TextFieldDelegate>(shared_from_this(), static_cast<pf::ui::TextFieldDelegate*>(this)));
    pf::ui::TextInputTraits& traits = field->inputTraits();
    using pf::ui::KeyboardType;
    switch (t) {
    case kTypeText:
        traits.keyboardType = KeyboardType::Default;
        traits.autocorrectionType = pf::ui::AutocorrectionType::Yes;
        traits.autocapitalizationType = pf::ui::AutocapitalizationType::Sentences;
        break;
    case kTypeDate:
    case kTypeTime:
    case kTypeDuration:
        // For date types this is the value row's display; it is disabled and only dateChanged
        // writes into it.
        field->setEnabled(false);
        break;
    case kTypeDigits:
    case kTypeNumber:
        traits.keyboardType = KeyboardType::NumberPad;
        break;
    case kTypeDecimal:
    case kTypeDecimal2:
        traits.keyboardType = KeyboardType::NumbersAndPunctuation;
        break;
    case kTypeURL:
        traits.keyboardType = KeyboardType::URL;
        traits.autocorrectionType = pf::ui::AutocorrectionType::No;
        traits.autocapitalizationType = pf::ui::AutocapitalizationType::None;
        break;
    case kTypeEmail:
        traits.keyboardType = KeyboardType::EmailAddress;
        traits.autocapitalizationType = pf::ui::AutocapitalizationType::None;
        traits.autocorrectionType = pf::ui::AutocorrectionType::No;
        break;
    case kTypePhone:
        traits.keyboardType = KeyboardType::PhonePad;
        break;
    default:
        traits.keyboardType = KeyboardType::Default;
        break;
    }
    if (t != kTypeDate && t != kTypeTime && t != kTypeDuration)
        field->setClearButtonMode(pf::ui::TextFieldViewMode::WhileEditing);
    field->setFont(pf::ui::Font::system(17));
    field->setBackgroundColor(pf::ui::Color::clear());
    cell.contentView()->addSubview(field);
    // textField_ always refers to the most recently built field.
    textField_ = field;
}

std::shared_ptr<TableViewCell> EditAFieldViewController::cellForRow(pf::ui::TableView& table,
                                                                    const IndexPath& indexPath) {
    const int t = type();
    const std::string value = field_ ? field_->stringValue : std::string();
    Content kind = Content::TextField;
    // The picker section is checked first, then label rows (choices and the date None row), then
    // multi-line, and a text field otherwise.
    if (indexPath.section == 1) kind = Content::Picker;
    else if (t == kTypeChoice || (isDateType() && indexPath.row == 0)) kind = Content::Label;
    else if (t == kTypeMultiLineText) kind = Content::TextView;

    const std::string identifier = identifierFor(kind);
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCell(identifier);
    // Content is built only for a new cell; a reused cell keeps its control, and the stored
    // pointers keep the last one built.
    if (!cell) {
        cell = std::make_shared<TableViewCell>(pf::ui::TableViewCellStyle::Default, identifier);
        cell->setSelectionStyle(pf::ui::TableViewCellSelectionStyle::None);
        makeContent(*cell, indexPath);
    }

    const int width = getRowWidth();
    if (kind == Content::Picker) {
        const std::string format = storageFormat(t);
        std::optional<pf::Date> date;
        // The stored value is parsed only when its length matches the format; a 4-character
        // duration parses with HHmm.
        if (value.size() == format.size()) date = pf::DateFormatter(format).dateFromString(value);
        if (!date) {
            // An unset duration starts at zero hours and minutes; the other date types start at
            // the current moment.
            date = t == kTypeDuration ? pf::DateFormatter("HHmm").dateFromString("0000") : std::optional(pf::Clock::date());
        }
        if (dateField_ && date) dateField_->setDate(*date);
    } else if (t == kTypeChoice) {
        // The checkmark is cleared first because a reused cell may still carry one.
        cell->setAccessoryType(TableViewCellAccessoryType::None);
        if (indexPath.row >= 0 && indexPath.row < int(details_.size()) && details_[indexPath.row]) {
            const SelectionObject& choice = *details_[indexPath.row];
            cell->textLabel()->setText(choice.valueForDisplay);
            // Matching ignores case; the matching row is recorded as the checked one.
            if (pf::equalsIgnoringCase(value, choice.value)) {
                cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
                lastIndexPath_ = indexPath;
            }
        }
    } else if (kind == Content::Label) {
        cell->textLabel()->setText(tr("None"));
    } else if (t == kTypeText || t == kTypeNumber || t == kTypeDigits) {
        // Text, number and digits fields get the stored value and the keyboard; on a tablet the
        // width is 20 points less.
        textField_->setFrame({10, 10, double(width - (isTablet() ? 20 : 0)), 18});
        textField_->setText(value);
        textField_->becomeFirstResponder();
    } else if (t == kTypeMultiLineText) {
        textView_->setFrame({10, 10, double(width - (isTablet() ? 20 : 0)), 150});
        textView_->setText(value);
        textView_->becomeFirstResponder();
    } else {
        // The rest (URL, email, phone, decimals, and the date types' value row) get the field name
        // as a placeholder; their text is not set here.
        textField_->setFrame({10, 10, double(width - (isTablet() ? 20 : 0)), 18});
        textField_->setPlaceholder(field_ ? field_->fieldName : std::string());
        textField_->becomeFirstResponder();
    }

    if (isDateType() && indexPath.section == 0) {
        // A value shorter than the format checks None: a date type holding "" marks row 0.
        const int marked = value.size() < storageFormat(t).size() ? 0 : 1;
        cell->setAccessoryType(indexPath.row == marked ? TableViewCellAccessoryType::Checkmark
                                                       : TableViewCellAccessoryType::None);
        if (indexPath.row == marked) lastIndexPath_ = indexPath;
    }
    return cell;
}

void EditAFieldViewController::moveCheckmark(pf::ui::TableView& table, const IndexPath& to) {
    // The old row is unchecked only if the table returns a cell for it.
    if (lastIndexPath_)
        if (auto old = table.cellForRow(*lastIndexPath_)) old->setAccessoryType(TableViewCellAccessoryType::None);
    if (auto cell = table.cellForRow(to)) cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
    // The new row is recorded even when the table has no cell for it.
    lastIndexPath_ = to;
}

void EditAFieldViewController::didSelectRow(pf::ui::TableView& table, const IndexPath& indexPath) {
    // Taps in the picker section change nothing.
    if (indexPath.section != 0) return;
    const bool marked = lastIndexPath_ && *lastIndexPath_ == indexPath;
    if (isDateType()) {
        if (!marked) moveCheckmark(table, indexPath);
    } else if (type() == kTypeChoice) {
        if (!marked) {
            moveCheckmark(table, indexPath);
        } else if (auto cell = table.cellForRow(indexPath);
                   cell && cell->accessoryType() != TableViewCellAccessoryType::Checkmark) {
            cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
        }
    }
}

void EditAFieldViewController::dateChanged() {
    if (!dateField_) return;
    const pf::Date date = dateField_->date();
    std::string shown;
    switch (type()) {
    case kTypeDate:
        shown = pf::DateFormatter::withStyles(pf::DateFormatter::Style::Medium, pf::DateFormatter::Style::None)
                    .stringFromDate(date);
        break;
    case kTypeTime:
        shown = pf::DateFormatter::withStyles(pf::DateFormatter::Style::None, pf::DateFormatter::Style::Medium)
                    .stringFromDate(date);
        break;
    default:
        // Durations use H:mm, so 90 minutes reads "1:30".
        shown = pf::DateFormatter("H:mm").stringFromDate(date);
        break;
    }
    if (textField_) textField_->setText(shown);
    // Any change to the picker moves the checkmark to section 0, row 1 (the value row), unless it
    // is already there.
    if (!lastIndexPath_ || lastIndexPath_->row != 1)
        if (auto table = tableView()) moveCheckmark(*table, {0, 1});
}
