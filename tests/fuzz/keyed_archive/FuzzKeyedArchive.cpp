// Reads arbitrary bytes as a keyed archive of the program's own classes, as
// the stored files that hold them are read back (templates, accounts, the
// local address book, a batch being sent, a recipient's send result). A
// damaged archive is refused or read; what is read archives itself again,
// and that archive reads back to an object that archives the very same
// bytes, so a save after a load loses nothing more. No archive the program
// writes holds a password: those live in the keychain.
//
// With TABULINK_FUZZ_WRITE_SEEDS=DIR the program writes its seeds (archives
// of objects as the program makes them: an imported sheet, a template, an
// account, a contact, a group, a send result) into DIR and exits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "compose/VTSMSSendInFlight.h"
#include "contacts/VTCategory.h"
#include "contacts/VTContact.h"
#include "contacts/VTLocalGroup.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTMessageTemplate.h"
#include "core/model/VTSMTPAccount.h"
#include "core/model/VTSendResult.h"
#include "core/util/VTFileObject.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/security/Keychain.h"
#include "sms/NexmoServiceAccount.h"
#include "sms/TwilioServiceAccount.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

std::string gHome;

void removeHome() {
    if (!gHome.empty()) pf::FileManager::removeItem(gHome);
}

// The keychain, in memory: accounts read and write their passwords here.
class MemoryStore : public pf::security::SecretStore {
public:
    std::string description() const override { return "memory"; }
    std::optional<pf::security::GenericPassword> find(const std::string& account, const std::string& group,
                                                      pf::Error* error) override {
        auto it = items_.find({account, group});
        if (it != items_.end()) return it->second;
        if (error) *error = pf::security::secretStoreError(pf::security::kErrSecItemNotFound, "none");
        return std::nullopt;
    }
    bool save(const pf::security::GenericPassword& item, pf::Error*) override {
        items_[{item.account, item.accessGroup}] = item;
        return true;
    }
    bool remove(const std::string& account, const std::string& group, pf::Error*) override {
        items_.erase({account, group});
        return true;
    }

private:
    std::map<std::pair<std::string, std::string>, pf::security::GenericPassword> items_;
};

// True when some dictionary in `value` has a key "password".
bool holdsPassword(const pf::Value& value) {
    if (value.isArray())
        for (const auto& item : value.arrayValue())
            if (holdsPassword(item)) return true;
    if (value.isDictionary())
        for (const auto& [key, item] : value.dictionaryValue())
            if (key == "password" || holdsPassword(item)) return true;
    return false;
}

void writeSeed(const std::filesystem::path& folder, const std::string& name, const pf::Archivable& object) {
    const pf::Data data = pf::KeyedArchiver::archivedData(object);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.bytes.data()), static_cast<std::streamsize>(data.bytes.size()));
}

void writeSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const char* sheet : {"sample.csv", "sample2.xlsx", "sample3.xls"}) {
        VTGroupMessages messages;
        pf::Error error;
        const std::string path = std::string(TABULINK_SOURCE_DIR) + "/resources/" + sheet;
        if (messages.importGroupMessages(path, error) != 0) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.localizedDescription.c_str());
            std::abort();
        }
        if (!messages.groupMessages.empty() && !messages.groupMessages[0]->contacts.empty()) {
            auto& recipient = *messages.groupMessages[0]->contacts[0];
            recipient.sendResult = 1;
            recipient.serviceName = "Twilio";
            recipient.sendTimeStamp = pf::Date{1.7e9};
        }
        writeSeed(folder, std::string("messages-") + sheet + ".plist", messages);
    }
    writeSeed(folder, "template.plist",
              VTMessageTemplate("1", "Welcome", "Hello {FirstName}, see you at {Place} on {Date}."));
    TwilioServiceAccount twilio;
    twilio.accountId = "AC0123456789abcdef";
    twilio.server = "Twilio";
    twilio.username = "AC0123456789abcdef";
    twilio.password = "secret-token";
    twilio.fromNumber = "+15005550006";
    twilio.sentCount = 12;
    writeSeed(folder, "account-twilio.plist", twilio);
    NexmoServiceAccount nexmo;
    nexmo.accountId = "nexmo-1";
    nexmo.server = "Nexmo";
    nexmo.username = "key";
    nexmo.fromNumber = "Tabulink";
    writeSeed(folder, "account-nexmo.plist", nexmo);
    VTContact contact;
    contact.contactId = "5C0A3B1E-0000-4000-8000-000000000001";
    contact.fullName = "Jürgen Müller";
    contact.firstName = "Jürgen";
    contact.lastName = "Müller";
    contact.company = "R&D";
    contact.addAPhoneNumber("+49 30 1234567", "mobile");
    contact.addAnEmailAddress("jm@example.org", "work");
    contact.addAAnniversary(pf::Date{1.2e9}, "anniversary");
    contact.birthday = pf::Date{3.1e8};
    writeSeed(folder, "contact.plist", contact);
    VTLocalGroup group("local_1", "Choir");
    group.contacts = {"5C0A3B1E-0000-4000-8000-000000000001", "id-2"};
    writeSeed(folder, "local-group.plist", group);
    VTSendResult result;
    result.sendResult = VTSendResult::kFailed;
    result.serviceName = "Nexmo";
    result.errorCode = "9";
    result.errorMessage = "Quota Exceeded - rejected";
    result.sendTimeStamp = pf::Date{1.7e9};
    writeSeed(folder, "send-result.plist", result);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz-archive-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    gHome = pattern;
    if (!pf::Sandbox::setHome(gHome)) abort();
    pf::setLogThreshold(pf::LogLevel::Error);
    atexit(removeHome);
    pf::security::Keychain::setStore(std::make_shared<MemoryStore>());
    if (const char* seeds = std::getenv("TABULINK_FUZZ_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pf::Data input{std::vector<std::uint8_t>(data, data + size)};
    auto object = pf::KeyedUnarchiver::objectFromData(input);
    if (!object) return 0;
    const pf::Value archived = pf::KeyedArchiver::archivedValue(*object);
    FUZZ_CHECK(!holdsPassword(archived));
    const pf::Data first = pf::KeyedArchiver::archivedData(*object);
    FUZZ_CHECK(!first.bytes.empty());
    auto again = pf::KeyedUnarchiver::objectFromData(first);
    FUZZ_CHECK(again != nullptr);
    FUZZ_CHECK(again->archiveClassName() == object->archiveClassName());
    const pf::Data second = pf::KeyedArchiver::archivedData(*again);
    FUZZ_CHECK(second.bytes == first.bytes);
    return 0;
}
