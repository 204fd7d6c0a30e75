// Reads arbitrary bytes as the encrypted secrets file (secrets.keychain),
// as a damaged or altered file would be met. Whatever the bytes: no crash;
// never a secret other than one that was saved under its name (nothing
// about the items can be changed without the passphrase); a refusal is an
// error that says what is wrong; and a file that cannot be read is never
// written over by a save or a removal, so the secrets in it are not lost.
//
// The seeds are files the store wrote under the passphrase below, holding
// items from kKnown: TABULINK_FUZZ_WRITE_SEEDS=DIR fuzz_keychain_file writes
// them into DIR and exits. They use the lowest cost the store accepts, so a
// derivation takes milliseconds; inputs asking a cost above 12 are passed
// over, so that each input stays quick (every such cost is read alike).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/security/EncryptedFileStore.h"
#include "tests/fuzz/FuzzCheck.h"

namespace fs = std::filesystem;
using pf::security::EncryptedFileStore;
using pf::security::GenericPassword;

namespace {

constexpr const char* kPassphrase = "correct horse battery staple";
constexpr int kCost = EncryptedFileStore::kMinCostLog2;

const GenericPassword kKnown[] = {
    {"Twilio.AC0123456789abcdef", "", "Twilio", "REST account", "3f2a9c1d7e6b5a4c"},
    {"Nexmo.key", "", "Nexmo", "REST account", "nexmo secret \xE2\x82\xAC"},
    {"SMTP.smtp.example.org.ann", "mail", "", "", std::string("with\0nul and \"quotes\"", 20)},
    {"Twilio.AC0123456789abcdef", "other", "", "", "the same name, another group"},
};

std::string gHome;
fs::path gFile;
std::unique_ptr<EncryptedFileStore> gStore;

void removeHome() {
    gStore.reset();
    if (!gHome.empty()) pf::FileManager::removeItem(gHome);
}

EncryptedFileStore::PassphraseSource passphrase() {
    return [](bool) { return EncryptedFileStore::PassphraseAnswer{std::string(kPassphrase), {}, false}; };
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeSeeds(const fs::path& folder) {
    fs::create_directories(folder);
    const std::vector<std::vector<GenericPassword>> files = {
        {kKnown[0], kKnown[1], kKnown[2], kKnown[3]},
        {kKnown[0]},
        {},
    };
    const char* const names[] = {"four-items.keychain", "one-item.keychain", "emptied.keychain"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path path = fs::path(gHome) / "seed" / "secrets.keychain";
        fs::remove(path);
        EncryptedFileStore store(path, passphrase(), "for the seeds", kCost);
        pf::Error error;
        if (!store.open(&error)) std::abort();
        for (const GenericPassword& item : files[i])
            if (!store.save(item, &error)) std::abort();
        if (files[i].empty()) {
            // Saved and removed again: a file that held an item once.
            if (!store.save(kKnown[1], &error) || !store.remove(kKnown[1].account, kKnown[1].accessGroup, &error))
                std::abort();
        }
        fs::copy_file(path, folder / names[i], fs::copy_options::overwrite_existing);
    }
}

const GenericPassword* known(const std::string& account, const std::string& group) {
    for (const GenericPassword& item : kKnown)
        if (item.account == account && item.accessGroup == group) return &item;
    return nullptr;
}

bool isRefusal(long code) {
    return code == pf::security::kErrSecDecode || code == pf::security::kErrSecAuthFailed ||
           code == pf::security::kErrSecIO;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz-keychain-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    gHome = pattern;
    pf::setLogThreshold(pf::LogLevel::Error);
    atexit(removeHome);
    if (const char* seeds = std::getenv("TABULINK_FUZZ_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    gFile = EncryptedFileStore::defaultPath(fs::path(gHome) / "Library");
    fs::create_directories(gFile.parent_path());
    // One store for every input, as the program keeps one: its key is
    // derived again only when a file's salt or cost differs.
    gStore = std::make_unique<EncryptedFileStore>(gFile, passphrase(), "from the fuzzer", kCost);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 9 && data[9] > 12 && data[9] <= EncryptedFileStore::kMaxCostLog2) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::ofstream(gFile, std::ios::binary | std::ios::trunc).write(input.data(), static_cast<std::streamsize>(size));

    bool unreadable = false;
    for (const GenericPassword& want : kKnown) {
        pf::Error error;
        const auto found = gStore->find(want.account, want.accessGroup, &error);
        if (found) {
            // Never a secret that was not saved under that name.
            FUZZ_CHECK(*found == want);
            continue;
        }
        FUZZ_CHECK(!error.localizedDescription.empty());
        FUZZ_CHECK(error.code == pf::security::kErrSecItemNotFound || isRefusal(error.code));
        unreadable = unreadable || isRefusal(error.code);
    }
    pf::Error namesError;
    const auto names = gStore->accountNames("", &namesError);
    if (names) {
        for (const std::string& name : *names) FUZZ_CHECK(known(name, "") != nullptr);
    } else {
        FUZZ_CHECK(isRefusal(namesError.code) && !namesError.localizedDescription.empty());
        unreadable = true;
    }

    if (unreadable) {
        // A file that cannot be read keeps its bytes: what it holds may
        // still be had back with the right passphrase or a repaired file.
        pf::Error error;
        FUZZ_CHECK(!gStore->save({"New.account", "", "", "", "new secret"}, &error));
        FUZZ_CHECK(isRefusal(error.code) && !error.localizedDescription.empty());
        FUZZ_CHECK(!gStore->remove(kKnown[0].account, kKnown[0].accessGroup, &error));
        FUZZ_CHECK(readAll(gFile) == input);
    }
    return 0;
}
