#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/addressbook/Contact.h"
#include "platform/addressbook/ContactStore.h"
#include "platform/contactsui/ContactViewControllerDelegate.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace pf::ui {
class BarButtonItem;
class TableView;
class TextField;
}  // namespace pf::ui

namespace pf::contactsui {

// The address book's card of one contact, pushed on a navigation stack: the
// contact's name and company at the top, then its fields as the store holds
// them (phone numbers, e-mail addresses, links, postal addresses, birthday
// and other dates, related names, instant-message names and social
// profiles), each value with its label. Values the store has not fetched
// are not shown.
//
// allowsActions: a tap on a number, an e-mail address or a link asks the
// delegate (contactViewController_shouldPerformDefaultActionForContactProperty)
// and then opens "tel:", "mailto:" or the link. Without it a tap does nothing.
//
// allowsEditing (with a store to write to): an Edit button turns the name
// parts, nickname, company, department, job title, phone numbers and e-mail
// addresses into fields. Done writes the fields the user changed to the
// store in one save request, onto the card as it is then (a number or
// address the user empties is removed, one read empty stays; a value keeps
// its label), and shows the card as stored. When another program changed one of those fields since
// the card was shown (of the numbers and addresses: one the user changed
// or removed), nothing is written: an alert says so and the card shows
// that program's version. A save the store refuses otherwise (the card
// deleted meanwhile, which the alert says) is said in an alert and the
// fields stay as typed. Cancel shows the stored card
// again. Either way the delegate hears
// contactViewController_didCompleteWithContact.
// Without allowsEditing the card is read-only.
//
// Thread safety: main thread only.
class ContactViewController : public pf::ui::ViewController,
                              public pf::ui::TableViewDataSource,
                              public pf::ui::TableViewDelegate {
public:
    // A card of `contact`, which must carry descriptorForRequiredKeys().
    static std::shared_ptr<ContactViewController> viewControllerForContact(addressbook::Contact contact);
    // The keys a card's contact must be fetched with (every field).
    static const addressbook::KeyList& descriptorForRequiredKeys();
    // A label as the card shows it: a standard label by its name in lower
    // case ("_$!<Mobile>!$_" reads "mobile"), any other as it is.
    static std::string localizedStringForLabel(const std::string& label);

    const addressbook::Contact& contact() const { return contact_; }
    bool allowsActions() const { return allowsActions_; }
    void setAllowsActions(bool allows) { allowsActions_ = allows; }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
    // Where an edited card is written; without one the card is read-only.
    const std::shared_ptr<addressbook::ContactStore>& contactStore() const { return store_; }
    void setContactStore(std::shared_ptr<addressbook::ContactStore> store) { store_ = std::move(store); }
    std::shared_ptr<ContactViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ContactViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The name the card shows: prefix, given, middle and family name and
    // suffix in the store's order; else the company; else "No Name".
    std::string displayName() const;
    bool isEditing() const { return editing_; }
    const std::shared_ptr<pf::ui::TableView>& tableView() const { return table_; }

    // The Edit, Done and Cancel buttons.
    void editAction();
    void doneAction();
    void cancelAction();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfSectionsInTableView(pf::ui::TableView&) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;

    struct Token {};  // lets make_shared reach the constructor, nobody else
    ContactViewController(Token, addressbook::Contact contact);

private:
    // One line of the card: a value with its label, or in editing a field.
    struct Line {
        std::string key;            // the contact key the value belongs to
        std::size_t index = 0;      // its place in that key's values
        std::string label;          // what the line is called
        std::string value;          // what it shows
        std::string identifier;     // of the labelled value
        std::string storedLabel;    // the label as stored
        std::string actionScheme;   // "tel:", "mailto:", "" for a link as it is; unset: no action
        bool actionable = false;
        std::shared_ptr<pf::ui::TextField> field;  // in editing
    };
    struct Section {
        std::string title;
        std::vector<Line> lines;
    };

    static Line line(std::string key, std::size_t index, std::string label, std::string value);
    void buildSections();
    void buildEditSections();
    void setEditing(bool editing);
    void updateButtons();
    const Line* lineAt(const pf::ui::IndexPath& indexPath) const;

    addressbook::Contact contact_;
    bool allowsActions_ = false;
    bool allowsEditing_ = false;
    bool editing_ = false;
    std::shared_ptr<addressbook::ContactStore> store_;
    std::weak_ptr<ContactViewControllerDelegate> delegate_;
    std::shared_ptr<pf::ui::TableView> table_;
    std::vector<Section> sections_;
};

}  // namespace pf::contactsui
