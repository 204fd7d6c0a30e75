#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/addressbook/MemoryContactStore.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/UiTest.h"

class VTContact;

namespace tabulink::test {

// An address book in memory that can hold its readers at a gate (a reload
// caught in the middle), counts how often its access is asked for, and
// keeps what each save moved to the trash.
class GatedContactStore : public pf::addressbook::MemoryContactStore {
public:
    // While closed, every read waits (on the clock) until it opens.
    void closeGate();
    void openGate();
    // Reads waiting at the gate now.
    int waitingReads();
    // Calls of authorizationStatus() so far.
    int statusQuestions() const { return statusQuestions_; }
    // Per save carried out, the number of cards it moved to the trash.
    std::vector<int> trashedPerSave();

    pf::addressbook::AuthorizationStatus authorizationStatus() override;

protected:
    std::shared_ptr<const pf::addressbook::StoreContents> load(bool locked, pf::Error* error) override;
    bool commit(const std::vector<pf::addressbook::CardChange>& changes, pf::Error* error) override;

private:
    std::mutex gateMutex_;  // guards the fields below
    pf::Condition gateOpened_;
    bool closed_ = false;
    int waiting_ = 0;
    std::vector<int> trashed_;
    std::atomic<int> statusQuestions_{0};
};

// One person of a test address book.
struct Person {
    std::string given;
    std::string family;
    std::vector<std::pair<std::string, std::string>> phones = {};  // label, number
    std::vector<std::string> emails = {};
    std::string company = {};
    std::string container = {};  // "" for the default one
};

// A home, a virtual clock, the shell's base screens, and the contacts
// facade over an address book in memory (made the default one too, which
// the screens ask for access), for every case; a window with a navigation
// stack to show the screens in. The device speaks English unless a case
// says otherwise.
class ContactsScreenTest : public UiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a person; their id.
    std::string add(const Person& person);
    // Adds a container of that kind ("local", "exchange", "carddav").
    void addContainer(const std::string& id, const std::string& name, pf::addressbook::ContainerType type);
    // Reads the address book into the facade, as the hub's reload does.
    static void reload();
    // The facade's record of the contact with that id.
    static std::shared_ptr<VTContact> contact(const std::string& id);

    // Shows `root` at the bottom of a navigation stack in a window.
    void showInNavigation(std::shared_ptr<pf::ui::ViewController> root);
    // One driver command; fails the case when it fails.
    std::string act(const std::string& command);
    std::string screen() { return act("dump"); }
    static bool shows(const std::string& screen, const std::string& text) {
        return screen.find(text) != std::string::npos;
    }
    std::shared_ptr<pf::ui::ViewController> top() const { return nav->topViewController(); }
    template <class T>
    std::shared_ptr<T> topAs() const {
        return std::dynamic_pointer_cast<T>(nav->topViewController());
    }

    std::shared_ptr<GatedContactStore> store;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> nav;

private:
    TempDir home_;
};

}  // namespace tabulink::test
