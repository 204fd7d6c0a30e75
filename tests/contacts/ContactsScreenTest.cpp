/*
 * Provides an in-memory contact store whose unlocked reads can be held at a gate, and the fixture
 * that builds a sandboxed English-speaking home with the shell's nibs and this store as the
 * default address book. The closed flag, the count of waiting reads and the per-save trash counts
 * share one mutex, and openGate wakes every held read. Cases add people and containers straight
 * into the store, then call reload before looking records up with contact. TearDown opens the gate
 * first, so a held read can return before the screens and the store are released.
 */
#include "tests/contacts/ContactsScreenTest.h"

#include <gtest/gtest.h>

#include "contacts/VTAddressBook.h"
#include "contacts/VTContact.h"
#include "contacts/VTContactsDB.h"
#include "contacts/VTLocalAddressBook.h"
#include "platform/addressbook/SaveRequest.h"
#include "platform/addressbook/StoreContents.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/Driver.h"
#include "shell/ui/ShellUiNibs.h"

namespace ab = pf::addressbook;

namespace tabulink::test {

void GatedContactStore::closeGate() {
    std::lock_guard<std::mutex> lock(gateMutex_);
    closed_ = true;
}

void GatedContactStore::openGate() {
    {
        std::lock_guard<std::mutex> lock(gateMutex_);
        // The flag changes under the lock so a woken reader's predicate sees it; notifying after
        // the lock is released lets waiters take the lock at once.
        closed_ = false;
    }
    gateOpened_.notifyAll();
}

int GatedContactStore::waitingReads() {
    std::lock_guard<std::mutex> lock(gateMutex_);
    return waiting_;
}

std::vector<int> GatedContactStore::trashedPerSave() {
    std::lock_guard<std::mutex> lock(gateMutex_);
    return trashed_;
}

ab::AuthorizationStatus GatedContactStore::authorizationStatus() {
    ++statusQuestions_;
    return MemoryContactStore::authorizationStatus();
}

std::shared_ptr<const ab::StoreContents> GatedContactStore::load(bool locked, pf::Error* error) {
    // Only reads with locked false stop at the gate; locked reads pass straight to the base store.
    if (!locked) {
        std::unique_lock<std::mutex> lock(gateMutex_);
        ++waiting_;
        // The predicate returns at once if the gate is open and rechecks after spurious wakeups.
        gateOpened_.wait(lock, [this] { return !closed_; });
        --waiting_;
    }
    return MemoryContactStore::load(locked, error);
}

bool GatedContactStore::commit(const std::vector<ab::CardChange>& changes, pf::Error* error) {
    // A failed commit records nothing. A save with two Trash changes and one other change pushes
    // 2.
    if (!MemoryContactStore::commit(changes, error)) return false;
    int trashed = 0;
    for (const auto& change : changes)
        if (change.kind == ab::CardChange::Kind::Trash) ++trashed;
    std::lock_guard<std::mutex> lock(gateMutex_);
    trashed_.push_back(trashed);
    return true;
}

void ContactsScreenTest::SetUp() {
    UiTest::SetUp();
    ASSERT_TRUE(pf::Sandbox::setHome(home_.path()));
    pf::Device::shared().setLanguage("en");
    registerShellUiNibs();
    // The default store must be set before VTAddressBook::shared() is first made, so that the
    // shared reader reads this store.
    VTAddressBook::setAddressBookIsChanged(false);
    store = std::make_shared<GatedContactStore>();
    VTAddressBook::setDefaultStore(store);
    // Made now: the reader reads the whole store once as it is made.
    VTAddressBook::shared();
    // The shared contacts database gets its own VTAddressBook over the same store.
    VTContactsDB::setShared(
        std::make_shared<VTContactsDB>(std::make_shared<VTAddressBook>(store), std::make_shared<VTLocalAddressBook>()));
}

void ContactsScreenTest::TearDown() {
    // Without this, a read still held at a closed gate would keep waiting while the screens and
    // store are torn down.
    if (store) store->openGate();
    nav.reset();
    window.reset();
    UiTest::TearDown();
    VTContactsDB::setShared(nullptr);
    VTAddressBook::setDefaultStore(nullptr);
    store.reset();
}

std::string ContactsScreenTest::add(const Person& person) {
    ab::ContactFields f;
    f.givenName = person.given;
    f.familyName = person.family;
    f.organizationName = person.company;
    for (const auto& [label, number] : person.phones) f.phoneNumbers.push_back({label, number});
    // Every e-mail address gets the same fixed label.
    for (const auto& email : person.emails) f.emailAddresses.push_back({"_$!<Home>!$_", email});
    ab::SaveRequest request;
    const std::string id = request.addContact(f, person.container);
    pf::Error error;
    // A failed save fails the case, but the id from the request is still returned.
    EXPECT_TRUE(store->execute(request, &error)) << error.localizedDescription;
    return id;
}

void ContactsScreenTest::addContainer(const std::string& id, const std::string& name, ab::ContainerType type) {
    store->addContainer(ab::Container{id, name, type});
}

void ContactsScreenTest::reload() { VTContactsDB::readAllFromDatabase(); }

std::shared_ptr<VTContact> ContactsScreenTest::contact(const std::string& id) {
    return VTContactsDB::getContactWithId(id);
}

void ContactsScreenTest::showInNavigation(std::shared_ptr<pf::ui::ViewController> root) {
    nav = std::make_shared<pf::ui::NavigationController>(std::move(root));
    window = show(nav);
}

std::string ContactsScreenTest::act(const std::string& command) {
    pf::ui::Driver driver;
    pf::ui::Driver::Result r = driver.execute(command);
    // A failed command fails the case, but its output is still returned to the caller.
    EXPECT_TRUE(r.ok) << command << ": " << r.output;
    return r.output;
}

}  // namespace tabulink::test
