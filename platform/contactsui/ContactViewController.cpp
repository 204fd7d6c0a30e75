/*
 * Shows one contact as a grouped table and lets the user edit its names, work fields, phone
 * numbers and email addresses. The card becomes sections_ of Lines: buildSections makes read-only
 * lines from the fields the contact has loaded, buildEditSections makes lines that each own a text
 * field, and setEditing swaps between the two and reloads the table. The table callbacks read
 * those lines through lineAt, and didSelectRow opens a tel:, mailto: or web link for an actionable
 * line unless the delegate declines. doneAction reads the fields back, saves only what changed
 * through store_, and rebuilds from the card the store returns.
 */
#include "platform/contactsui/ContactViewController.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/addressbook/AddressBookErrors.h"
#include "platform/addressbook/ContactKeys.h"
#include "platform/addressbook/SaveRequest.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace pf::contactsui {
namespace {

namespace ab = pf::addressbook;

// The marks around a standard label, as in "_$!<Mobile>!$_"; localizedStringForLabel counts on
// each being 4 characters long.
constexpr const char* kStandardLabelStart = "_$!<";
constexpr const char* kStandardLabelEnd = ">!$_";

// The label of a value, or what such a value is called without one.
std::string labelOr(const std::string& label, const char* fallback) {
    // The fallback is shown as it stands; a stored label goes through localizedStringForLabel, so
    // "_$!<Home>!$_" shows as "home" and "Gym" as "Gym".
    return label.empty() ? fallback : ContactViewController::localizedStringForLabel(label);
}

// Numeric text is the fallback whenever the calendar is not Gregorian, date() gives no moment, or
// the formatter gives an empty string. Year 1990, month 3, day 7 gives "1990-03-07", and without a
// year "03-07"; a non-Gregorian calendar's name is added in parentheses.
std::string dateText(const ab::ContactDate& date) {
    if (date.calendar == ab::ContactDate::kGregorian) {
        // A day without its year in the user's words for a day and month,
        // as a dated one is in theirs for a date.
        if (auto moment = date.date()) {
            const std::string text =
                date.year ? pf::DateFormatter::withStyles(pf::DateFormatter::Style::Medium, pf::DateFormatter::Style::None)
                                .stringFromDate(*moment)
                          : pf::DateFormatter::withSkeleton("MMMd").stringFromDate(*moment);
            // An empty formatter result falls through to the numeric text rather than showing
            // nothing.
            if (!text.empty()) return text;
        }
    }
    std::string text = pf::format("%02d-%02d", date.month, date.day);
    if (date.year) text = pf::format("%04d-", *date.year) + text;
    if (date.calendar != ab::ContactDate::kGregorian) text += " (" + date.calendar + ")";
    return text;
}

// One line for a postal address: each part trimmed, blank parts left out, postal code and city
// joined by a space as one part, and the parts joined by ", ". Street "1 Main St", an empty postal
// code and city "Springfield" give "1 Main St, Springfield".
std::string addressText(const ab::PostalAddress& a) {
    std::vector<std::string> parts;
    auto add = [&parts](const std::string& s) {
        if (!pf::trim(s).empty()) parts.push_back(pf::trim(s));
    };
    add(a.street);
    add(a.subLocality);
    add(pf::trim(a.postalCode + " " + a.city));
    add(a.subAdministrativeArea);
    add(a.state);
    add(a.country);
    return pf::join(parts, ", ");
}

// The frame here is only a start; cellForRow sets the field's width from the table on every call.
std::shared_ptr<pf::ui::TextField> makeField(const std::string& placeholder, const std::string& text,
                                             pf::ui::KeyboardType keyboard = pf::ui::KeyboardType::Default) {
    auto field = std::make_shared<pf::ui::TextField>(pf::ui::Rect{10, 7, 300, 30});
    field->setPlaceholder(placeholder);
    field->setText(text);
    field->setClearButtonMode(pf::ui::TextFieldViewMode::WhileEditing);
    field->inputTraits().keyboardType = keyboard;
    return field;
}

}  // namespace

// Fills only key, index, label and value; the other members keep Line's defaults, and callers set
// them where a line needs them.
ContactViewController::Line ContactViewController::line(std::string key, std::size_t index, std::string label,
                                                      std::string value) {
    Line l;
    l.key = std::move(key);
    l.index = index;
    l.label = std::move(label);
    l.value = std::move(value);
    return l;
}

ContactViewController::ContactViewController(Token, ab::Contact contact) : contact_(std::move(contact)) {}

// Made with make_shared, which shared_from_this in loadView and updateButtons needs.
std::shared_ptr<ContactViewController> ContactViewController::viewControllerForContact(ab::Contact contact) {
    return std::make_shared<ContactViewController>(Token{}, std::move(contact));
}

// Every contact key: doneAction reads the saved card back with these, so every line can be built
// again.
const ab::KeyList& ContactViewController::descriptorForRequiredKeys() { return ab::allContactKeys(); }

// A label that begins with "_$!<" and has ">!$_" after it gives the name between them in lower
// case; any other label, including one missing its closing mark, is returned unchanged.
// "_$!<Mobile>!$_" gives "mobile", "Gym" gives "Gym".
std::string ContactViewController::localizedStringForLabel(const std::string& label) {
    const std::size_t start = label.find(kStandardLabelStart);
    if (start != 0) return label;
    const std::size_t end = label.find(kStandardLabelEnd, 4);
    if (end == std::string::npos) return label;
    std::string name = label.substr(4, end - 4);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The name parts are joined by single spaces, empty ones skipped, in the store's sort order; no
// store means given name first. With family-name order, given "Ann", middle "B" and family "Lee"
// give "Lee B Ann". With no name part the organization stands in, then "No Name".
std::string ContactViewController::displayName() const {
    ab::ContactFields f;
    contact_.copyAvailableFields(f);
    const bool givenFirst = !store_ || store_->sortOrder() != ab::ContactSortOrder::FamilyName;
    const std::string* parts[] = {&f.namePrefix, givenFirst ? &f.givenName : &f.familyName, &f.middleName,
                                  givenFirst ? &f.familyName : &f.givenName, &f.nameSuffix};
    std::string name;
    for (const std::string* part : parts) {
        if (part->empty()) continue;
        if (!name.empty()) name += ' ';
        name += *part;
    }
    if (name.empty()) name = f.organizationName;
    return name.empty() ? "No Name" : name;
}

// --- Life cycle -------------------------------------------------------------

void ContactViewController::loadView() {
    // The table fills the view and resizes with it.
    auto view = std::make_shared<pf::ui::View>(pf::ui::Application::shared().screenBounds());
    table_ = std::make_shared<pf::ui::TableView>(view->bounds(), pf::ui::TableViewStyle::Grouped);
    table_->setAutoresizingMask(pf::ui::autoresizing::FlexibleWidth | pf::ui::autoresizing::FlexibleHeight);
    auto self = shared_from_this();
    // The aliasing constructor shares ownership with the controller while pointing at its
    // data-source and delegate sides.
    table_->setDataSource(std::shared_ptr<pf::ui::TableViewDataSource>(self, this));
    table_->setDelegate(std::shared_ptr<pf::ui::TableViewDelegate>(self, this));
    view->addSubview(table_);
    setView(view);
}

void ContactViewController::viewDidLoad() {
    buildSections();
    updateButtons();
}

// Refits the table to the view and reloads, so lines rebuilt while the view was hidden are shown.
void ContactViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    table_->setFrame(view()->bounds());
    table_->reloadData();
}

void ContactViewController::updateButtons() {
    auto self = std::static_pointer_cast<ContactViewController>(shared_from_this());
    // While editing, Done and Cancel stand in the bar and the back button is hidden, so the edit
    // is left only through them.
    if (editing_) {
        navigationItem().rightBarButtonItem =
            pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::Done, self, &ContactViewController::doneAction);
        navigationItem().leftBarButtonItem = pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::Cancel, self,
                                                                           &ContactViewController::cancelAction);
        navigationItem().hidesBackButton = true;
    } else {
        // Edit is offered only when editing is allowed and there is a store to save into;
        // editAction checks the same.
        navigationItem().rightBarButtonItem =
            allowsEditing_ && store_ ? pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::Edit, self,
                                                                     &ContactViewController::editAction)
                                     : nullptr;
        navigationItem().leftBarButtonItem = nullptr;
        navigationItem().hidesBackButton = false;
    }
    // The title is computed again each time, so after a save it shows the saved name.
    navigationItem().title = displayName();
    if (auto* nav = navigationController()) nav->navigationBar()->setNeedsLayout();
}

// --- The card's lines -------------------------------------------------------

void ContactViewController::buildSections() {
    // Rebuilt from scratch each time: only keys the contact has loaded are read, and an empty
    // single value gets no line.
    sections_.clear();
    auto available = [this](const char* key) { return contact_.isKeyAvailable(key); };

    Section top;
    // The name line has an empty key and is not marked actionable, so selecting it does nothing.
    top.lines.push_back(line("", 0, "", displayName()));
    if (available(ab::kContactNicknameKey) && !contact_.nickname().empty())
        top.lines.push_back(line(ab::kContactNicknameKey, 0, "nickname", contact_.nickname()));
    if (available(ab::kContactOrganizationNameKey) && !contact_.organizationName().empty())
        top.lines.push_back(
            line(ab::kContactOrganizationNameKey, 0, "company", contact_.organizationName()));
    if (available(ab::kContactDepartmentNameKey) && !contact_.departmentName().empty())
        top.lines.push_back(
            line(ab::kContactDepartmentNameKey, 0, "department", contact_.departmentName()));
    if (available(ab::kContactJobTitleKey) && !contact_.jobTitle().empty())
        top.lines.push_back(line(ab::kContactJobTitleKey, 0, "job title", contact_.jobTitle()));
    sections_.push_back(std::move(top));

    // Phone numbers, emails and links are the only actionable lines; they carry the stored label,
    // identifier and scheme that didSelectRow hands the delegate as a ContactProperty. A link's
    // scheme is empty, so its value is opened as it stands.
    auto textValues = [&](const char* key, const std::vector<ab::LabeledValue<std::string>>& values,
                          const char* fallback, const char* scheme) {
        Section s;
        for (std::size_t i = 0; i < values.size(); ++i) {
            Line l = line(key, i, labelOr(values[i].label, fallback), values[i].value);
            l.identifier = values[i].identifier;
            l.storedLabel = values[i].label;
            l.actionScheme = scheme;
            l.actionable = true;
            s.lines.push_back(std::move(l));
        }
        // A field with no values gets no section, so section numbers vary from card to card.
        if (!s.lines.empty()) sections_.push_back(std::move(s));
    };
    if (available(ab::kContactPhoneNumbersKey))
        textValues(ab::kContactPhoneNumbersKey, contact_.phoneNumbers(), "phone", "tel:");
    if (available(ab::kContactEmailAddressesKey))
        textValues(ab::kContactEmailAddressesKey, contact_.emailAddresses(), "email", "mailto:");
    if (available(ab::kContactUrlAddressesKey))
        textValues(ab::kContactUrlAddressesKey, contact_.urlAddresses(), "url", "");

    // For values shown but never acted on: lineOf gives the label and value, and the key and index
    // are set here over the empty key and 0 it passes.
    auto otherValues = [&](const char* key, std::size_t count, auto&& lineOf) {
        Section s;
        for (std::size_t i = 0; i < count; ++i) {
            Line line = lineOf(i);
            line.key = key;
            line.index = i;
            s.lines.push_back(std::move(line));
        }
        if (!s.lines.empty()) sections_.push_back(std::move(s));
    };
    if (available(ab::kContactPostalAddressesKey)) {
        const auto& addresses = contact_.postalAddresses();
        otherValues(ab::kContactPostalAddressesKey, addresses.size(), [&](std::size_t i) {
            return line("", 0, labelOr(addresses[i].label, "address"), addressText(addresses[i].value));
        });
    }
    {
        // The birthday and the other dates share one section, the birthday first.
        Section s;
        if (available(ab::kContactBirthdayKey) && contact_.birthday())
            s.lines.push_back(line(ab::kContactBirthdayKey, 0, "birthday", dateText(*contact_.birthday())));
        if (available(ab::kContactDatesKey)) {
            const auto& dates = contact_.dates();
            for (std::size_t i = 0; i < dates.size(); ++i)
                s.lines.push_back(line(ab::kContactDatesKey, i, labelOr(dates[i].label, "date"), dateText(dates[i].value)));
        }
        if (!s.lines.empty()) sections_.push_back(std::move(s));
    }
    if (available(ab::kContactRelationsKey)) {
        const auto& relations = contact_.contactRelations();
        otherValues(ab::kContactRelationsKey, relations.size(), [&](std::size_t i) {
            return line("", 0, labelOr(relations[i].label, "related name"), relations[i].value.name);
        });
    }
    if (available(ab::kContactInstantMessageAddressesKey)) {
        const auto& ims = contact_.instantMessageAddresses();
        otherValues(ab::kContactInstantMessageAddressesKey, ims.size(), [&](std::size_t i) {
            const auto& im = ims[i].value;
            // A chat address is labelled by its service when it has one, otherwise by its label or
            // "chat".
            return line("", 0, im.service.empty() ? labelOr(ims[i].label, "chat") : im.service, im.username);
        });
    }
    if (available(ab::kContactSocialProfilesKey)) {
        const auto& profiles = contact_.socialProfiles();
        otherValues(ab::kContactSocialProfilesKey, profiles.size(), [&](std::size_t i) {
            const auto& p = profiles[i].value;
            // A profile shows its user name, or its link when the name is empty.
            return line("", 0, p.service.empty() ? labelOr(profiles[i].label, "profile") : p.service, p.username.empty() ? p.urlString : p.username);
        });
    }
}

// Each line here owns a text field holding the current text. The name and work fields always get a
// line, even when empty, while only existing numbers and addresses get one, so none can be added
// here.
void ContactViewController::buildEditSections() {
    sections_.clear();
    ab::ContactFields f;
    contact_.copyAvailableFields(f);
    auto field = [](const char* key, const char* placeholder, const std::string& text) {
        Line l = line(key, 0, placeholder, text);
        l.field = makeField(placeholder, text);
        return l;
    };
    Section names;
    names.lines.push_back(field(ab::kContactGivenNameKey, "First name", f.givenName));
    names.lines.push_back(field(ab::kContactMiddleNameKey, "Middle name", f.middleName));
    names.lines.push_back(field(ab::kContactFamilyNameKey, "Last name", f.familyName));
    names.lines.push_back(field(ab::kContactNicknameKey, "Nickname", f.nickname));
    sections_.push_back(std::move(names));
    Section work;
    work.lines.push_back(field(ab::kContactOrganizationNameKey, "Company", f.organizationName));
    work.lines.push_back(field(ab::kContactDepartmentNameKey, "Department", f.departmentName));
    work.lines.push_back(field(ab::kContactJobTitleKey, "Job title", f.jobTitle));
    sections_.push_back(std::move(work));
    auto values = [](const char* key, const std::vector<ab::LabeledValue<std::string>>& list, const char* fallback,
                     pf::ui::KeyboardType keyboard) {
        Section s;
        for (std::size_t i = 0; i < list.size(); ++i) {
            Line l = line(key, i, labelOr(list[i].label, fallback), list[i].value);
            // The placeholder is the shown label, so an emptied field still says what it held.
            l.field = makeField(l.label, list[i].value, keyboard);
            s.lines.push_back(std::move(l));
        }
        return s;
    };
    Section phones = values(ab::kContactPhoneNumbersKey, f.phoneNumbers, "phone", pf::ui::KeyboardType::PhonePad);
    if (!phones.lines.empty()) sections_.push_back(std::move(phones));
    Section emails = values(ab::kContactEmailAddressesKey, f.emailAddresses, "email", pf::ui::KeyboardType::EmailAddress);
    if (!emails.lines.empty()) sections_.push_back(std::move(emails));
}

// Null for any section or row outside sections_; every caller checks for it.
const ContactViewController::Line* ContactViewController::lineAt(const pf::ui::IndexPath& indexPath) const {
    if (indexPath.section < 0 || static_cast<std::size_t>(indexPath.section) >= sections_.size()) return nullptr;
    const auto& lines = sections_[static_cast<std::size_t>(indexPath.section)].lines;
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= lines.size()) return nullptr;
    return &lines[static_cast<std::size_t>(indexPath.row)];
}

// --- Editing ----------------------------------------------------------------

void ContactViewController::setEditing(bool editing) {
    // Rebuilding drops the previous lines with their text fields, so what was typed is gone once
    // editing ends.
    editing_ = editing;
    if (editing) buildEditSections();
    else buildSections();
    updateButtons();
    // table_ is null until loadView has run.
    if (table_) table_->reloadData();
}

void ContactViewController::editAction() {
    if (!allowsEditing_ || !store_ || editing_) return;
    setEditing(true);
}

// Nothing is written: the lines are rebuilt from the unchanged contact_, and the delegate gets no
// contact.
void ContactViewController::cancelAction() {
    if (!editing_) return;
    setEditing(false);
    if (auto d = delegate()) d->contactViewController_didCompleteWithContact(*this, std::nullopt);
}

// Reads the text fields back onto a copy of the loaded fields; comparing that copy with asRead
// decides which keys are written.
void ContactViewController::doneAction() {
    if (!editing_ || !store_) return;
    ab::ContactFields fields;
    contact_.copyAvailableFields(fields);
    const ab::ContactFields asRead = fields;
    // Values the user emptied, by list; a value read empty is no change.
    std::vector<std::size_t> emptiedPhones, emptiedEmails;
    for (const Section& section : sections_) {
        for (const Line& line : section.lines) {
            if (!line.field) continue;
            // Text is compared trimmed, so adding or removing only blanks around a value is no
            // change.
            const std::string text = pf::trim(line.field->text());
            std::string* single = line.key == ab::kContactGivenNameKey          ? &fields.givenName
                                  : line.key == ab::kContactMiddleNameKey        ? &fields.middleName
                                  : line.key == ab::kContactFamilyNameKey        ? &fields.familyName
                                  : line.key == ab::kContactNicknameKey          ? &fields.nickname
                                  : line.key == ab::kContactOrganizationNameKey  ? &fields.organizationName
                                  : line.key == ab::kContactDepartmentNameKey    ? &fields.departmentName
                                  : line.key == ab::kContactJobTitleKey          ? &fields.jobTitle
                                                                                 : nullptr;
            // A field the user left as it was keeps its value, blanks and all.
            if (single) {
                if (pf::trim(*single) != text) *single = text;
            } else {
                const bool phone = line.key == ab::kContactPhoneNumbersKey;
                auto& list = phone ? fields.phoneNumbers : fields.emailAddresses;
                // An index past the list, or a value whose trimmed text matches the field, is left
                // alone; only a value that was not empty and is now empty is marked for removal.
                if (line.index >= list.size() || pf::trim(list[line.index].value) == text) continue;
                list[line.index].value = text;
                if (text.empty()) (phone ? emptiedPhones : emptiedEmails).push_back(line.index);
            }
        }
    }
    // A number or address the user emptied goes; the others keep their
    // labels, and one read empty stays as it was.
    auto removeEmptied = [](std::vector<ab::LabeledValue<std::string>>& list, std::vector<std::size_t>& emptied) {
        // Indexes are sorted, made unique and erased from the highest down, so each erase leaves
        // the lower indexes on the same values: emptied {2, 0} erases 2, then 0.
        std::sort(emptied.begin(), emptied.end());
        emptied.erase(std::unique(emptied.begin(), emptied.end()), emptied.end());
        for (auto it = emptied.rbegin(); it != emptied.rend(); ++it) list.erase(list.begin() + static_cast<long>(*it));
    };
    removeEmptied(fields.phoneNumbers, emptiedPhones);
    removeEmptied(fields.emailAddresses, emptiedEmails);

    // Only what the user changed is written, onto the card as it is now: a
    // field another program changed meanwhile keeps its change, unless the
    // user changed it too, and then the save is refused.
    ab::KeyList keys = {ab::kContactIdentifierKey};
    for (const char* key : {ab::kContactGivenNameKey, ab::kContactMiddleNameKey, ab::kContactFamilyNameKey,
                            ab::kContactNicknameKey, ab::kContactOrganizationNameKey, ab::kContactDepartmentNameKey,
                            ab::kContactJobTitleKey, ab::kContactPhoneNumbersKey, ab::kContactEmailAddressesKey})
        if (contact_.isKeyAvailable(key) && !ab::Contact::sameField(key, fields, asRead)) keys.push_back(key);
    // Only the identifier: nothing changed, so nothing is saved and the delegate gets the card as
    // it was.
    if (keys.size() == 1) {
        setEditing(false);
        if (auto d = delegate()) d->contactViewController_didCompleteWithContact(*this, contact_);
        return;
    }

    ab::SaveRequest request;
    // The new contact holds only the changed keys; contact_ goes along as the card the edit
    // started from.
    request.updateContact(ab::Contact(fields, keys), contact_);
    pf::Error error;
    std::optional<ab::Contact> saved;
    const bool written = store_->execute(request, &error);
    // After a write, or after one refused because the card changed, the card is read again with
    // every key. The error is passed only after a successful write, so a refused write keeps its
    // own error for the log.
    if (written || error.code == ab::kContactsErrorRecordChangedSince)
        saved = store_->unifiedContact(contact_.identifier(), descriptorForRequiredKeys(), written ? &error : nullptr);
    // Refused because the card changed: the edit is dropped, the card as it is now is shown, and
    // the delegate is told that nothing was saved.
    if (!written && error.code == ab::kContactsErrorRecordChangedSince && saved) {
        pf::log(pf::LogLevel::Warning, "The contact was not saved: " + error.localizedDescription);
        contact_ = *saved;
        setEditing(false);
        std::make_shared<pf::ui::AlertView>(
            "", "The contact was changed by another program while you edited it. It now shows that change; make yours again.",
            std::weak_ptr<pf::ui::AlertViewDelegate>(), "OK")
            ->show();
        if (auto d = delegate()) d->contactViewController_didCompleteWithContact(*this, std::nullopt);
        return;
    }
    // Any other failed write, or a write whose card could not be read back, leaves the editor open
    // with the typed text, so the user can try again or cancel; the delegate is not called.
    if (!written || !saved) {
        pf::log(pf::LogLevel::Warning, "The contact could not be saved: " + error.localizedDescription);
        // Gone from the address book meanwhile: said so, not by its id.
        const bool deleted = !written && error.code == ab::kContactsErrorRecordDoesNotExist &&
                             !store_->unifiedContact(contact_.identifier(), {});
        // The deleted message is chosen only when the write failed with the does-not-exist code
        // and a lookup with no keys also finds nothing; otherwise the store's own description is
        // shown.
        std::make_shared<pf::ui::AlertView>(
            "",
            deleted ? "The contact was deleted by another program while you edited it; your changes were not saved."
                    : "The contact could not be saved: " + error.localizedDescription,
            std::weak_ptr<pf::ui::AlertViewDelegate>(), "OK")
            ->show();
        return;
    }
    // The card read back replaces contact_, so leaving editing builds the lines from what the
    // store holds, and the delegate gets that card.
    contact_ = *saved;
    setEditing(false);
    if (auto d = delegate()) d->contactViewController_didCompleteWithContact(*this, contact_);
}

// --- Table --------------------------------------------------------------------

int ContactViewController::numberOfSectionsInTableView(pf::ui::TableView&) { return static_cast<int>(sections_.size()); }

// A section outside sections_ gets an empty title here and no rows below.
std::string ContactViewController::titleForHeaderInSection(pf::ui::TableView&, int section) {
    if (section < 0 || static_cast<std::size_t>(section) >= sections_.size()) return "";
    return sections_[static_cast<std::size_t>(section)].title;
}

int ContactViewController::numberOfRowsInSection(pf::ui::TableView&, int section) {
    if (section < 0 || static_cast<std::size_t>(section) >= sections_.size()) return 0;
    return static_cast<int>(sections_[static_cast<std::size_t>(section)].lines.size());
}

std::shared_ptr<pf::ui::TableViewCell> ContactViewController::cellForRow(pf::ui::TableView& table,
                                                                         const pf::ui::IndexPath& indexPath) {
    const Line* line = lineAt(indexPath);
    if (line && line->field) {
        // A cell of its own per field: what is typed stays with the field.
        auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default);
        cell->setSelectionStyle(pf::ui::TableViewCellSelectionStyle::None);
        // The field spans the table less 10 points on each side, never below zero width: a
        // 320-wide table gives a 300-wide field.
        line->field->setFrame({10, 7, std::max(0.0, table.bounds().width() - 20), 30});
        cell->contentView()->addSubview(line->field);
        return cell;
    }
    // Value cells are reused, so label, detail and selection style are set on every call; a row
    // that lineAt cannot find gets a blank cell.
    auto cell = table.dequeueReusableCell("Value");
    if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Value2, "Value");
    cell->textLabel()->setText(line ? line->label : "");
    cell->detailTextLabel()->setText(line ? line->value : "");
    cell->detailTextLabel()->setNumberOfLines(0);
    // Only actionable lines, and only while actions are allowed, look selectable.
    cell->setSelectionStyle(line && line->actionable && allowsActions_ ? pf::ui::TableViewCellSelectionStyle::Blue
                                                                       : pf::ui::TableViewCellSelectionStyle::None);
    return cell;
}

void ContactViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    // Deselected at once, whether or not an action follows.
    table.deselectRow(indexPath, true);
    const Line* line = lineAt(indexPath);
    // Nothing happens while editing, when actions are not allowed, or on a line that is not
    // actionable.
    if (editing_ || !allowsActions_ || !line || !line->actionable) return;
    const ContactProperty property{line->key, line->identifier, line->storedLabel, line->value};
    // A delegate returning false stops the default action; with no delegate it runs.
    if (auto d = delegate(); d && !d->contactViewController_shouldPerformDefaultActionForContactProperty(*this, property))
        return;
    std::string target = line->value;
    // Only spaces, hyphens and parentheses are dropped from a number: "(555) 123-4567" becomes
    // "5551234567", and a leading + stays.
    if (line->actionScheme == "tel:") {
        std::string digits;
        for (char c : target)
            if (c != ' ' && c != '-' && c != '(' && c != ')') digits += c;
        target = digits;
    }
    // Numbers and emails get their tel: or mailto: prefix; a link's empty scheme leaves its value
    // as the whole URL.
    pf::ui::Application::shared().openURL(line->actionScheme + target);
}

}  // namespace pf::contactsui
