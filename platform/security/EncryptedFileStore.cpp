/*
 * Keeps a list of generic passwords as JSON inside one file encrypted with AES-256-GCM, using a
 * key derived from a passphrase by scrypt. Each public operation takes mutex_, reads and decrypts
 * the whole file, changes the list in memory, then re-encrypts it and replaces the file
 * atomically. The header carries the salt, cost, check value and nonce, and is authenticated as
 * GCM additional data. The passphrase is requested once and cached, and the derived key is cached
 * for its salt and cost. readItems, writeItems, keyFor and passphraseFor expect the caller to hold
 * mutex_.
 */
#include "platform/security/EncryptedFileStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Base64.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/StoredFile.h"
#include "platform/security/Wipe.h"

namespace pf::security {
namespace {

// Marks the file format; parseHeader compares all 8 bytes, the final zero included.
constexpr char kMagic[8] = {'T', 'L', 'K', 'E', 'Y', 'C', 'H', '\0'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kCheckSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// 8 magic bytes, a version byte, a cost byte, a 16-byte salt, a 16-byte check and a 12-byte nonce
// make 54 bytes. A valid file is at least 54 + 16 (tag) = 70 bytes.
constexpr std::size_t kHeaderSize = sizeof kMagic + 2 + kSaltSize + kCheckSize + kNonceSize;
// scrypt's r and p are fixed, so each file stores only the cost.
constexpr std::uint64_t kScryptR = 8;
constexpr std::uint64_t kScryptP = 1;

struct CipherContext {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherHandle = std::unique_ptr<EVP_CIPHER_CTX, CipherContext>;

// costLog2 is the log2 of scrypt's N. check holds the last 16 derived bytes, which lets a wrong
// passphrase be told apart from a damaged file.
struct Header {
    int costLog2 = 0;
    std::array<std::uint8_t, kSaltSize> salt{};
    std::array<std::uint8_t, kCheckSize> check{};
    std::array<std::uint8_t, kNonceSize> nonce{};
};

// The same bytes begin the file and are fed to GCM as additional data, so changing any header byte
// makes the tag check fail.
std::string headerBytes(const Header& h) {
    std::string out(kMagic, sizeof kMagic);
    out += static_cast<char>(kVersion);
    out += static_cast<char>(h.costLog2);
    out.append(reinterpret_cast<const char*>(h.salt.data()), h.salt.size());
    out.append(reinterpret_cast<const char*>(h.check.data()), h.check.size());
    out.append(reinterpret_cast<const char*>(h.nonce.data()), h.nonce.size());
    return out;
}

std::optional<Header> parseHeader(const std::string& file) {
    // This size check also keeps the take() reads below within the file, and keeps decrypt's size
    // subtraction from wrapping.
    if (file.size() < kHeaderSize + kTagSize) return std::nullopt;
    if (std::memcmp(file.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
    std::size_t at = sizeof kMagic;
    if (static_cast<std::uint8_t>(file[at++]) != kVersion) return std::nullopt;
    Header h;
    // The cost byte is read unsigned (0 to 255) and then limited to the store's range, which
    // bounds the scrypt work a file can demand.
    h.costLog2 = static_cast<std::uint8_t>(file[at++]);
    if (h.costLog2 < EncryptedFileStore::kMinCostLog2 || h.costLog2 > EncryptedFileStore::kMaxCostLog2)
        return std::nullopt;
    auto take = [&](auto& field) {
        std::memcpy(field.data(), file.data() + at, field.size());
        at += field.size();
    };
    take(h.salt);
    take(h.check);
    take(h.nonce);
    return h;
}

// Produces header, ciphertext, then tag. GCM ciphertext is as long as the plaintext, so the buffer
// is sized once up front. The 12-byte nonce is GCM's default IV length.
std::optional<std::string> encrypt(const std::array<std::uint8_t, 32>& key, const Header& header,
                                   const std::string& plaintext) {
    CipherHandle ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    const std::string aad = headerBytes(header);
    std::string out = aad;
    out.resize(aad.size() + plaintext.size() + kTagSize);
    auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + aad.size();
    int n = 0, total = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), header.nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &n, reinterpret_cast<const unsigned char*>(plaintext.data()),
                          static_cast<int>(plaintext.size())) != 1)
        return std::nullopt;
    total = n;
    // Anything the final call writes lands after the ciphertext so far, and the tag is written
    // right after that.
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + total, &n) != 1) return std::nullopt;
    total += n;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), cipher + total) != 1)
        return std::nullopt;
    return out;
}

// The plaintext, or nullopt when the tag does not match (a changed file).
std::optional<std::string> decrypt(const std::array<std::uint8_t, 32>& key, const Header& header,
                                   const std::string& file) {
    CipherHandle ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    // The ciphertext is what lies between the header and the trailing 16-byte tag.
    const std::size_t cipherSize = file.size() - kHeaderSize - kTagSize;
    const auto* cipher = reinterpret_cast<const unsigned char*>(file.data()) + kHeaderSize;
    std::array<unsigned char, kTagSize> tag;
    std::memcpy(tag.data(), cipher + cipherSize, kTagSize);
    std::string plain(cipherSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int n = 0, total = 0;
    bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), header.nonce.data()) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(file.data()),
                                static_cast<int>(kHeaderSize)) == 1 &&
              EVP_DecryptUpdate(ctx.get(), out, &n, cipher, static_cast<int>(cipherSize)) == 1;
    total = n;
    // The expected tag must be set before the final call, which is where GCM verifies it. On a
    // mismatch the partly decrypted text is wiped before returning.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), out + total, &n) == 1;
    if (!ok) {
        wipeSecret(plain);
        return std::nullopt;
    }
    plain.resize(static_cast<std::size_t>(total + n));
    return plain;
}

// One malformed entry rejects the whole list, so the file is reported as damaged rather than
// losing entries silently.
std::optional<std::vector<GenericPassword>> itemsFromJson(const std::string& text) {
    auto value = Json::valueFromText(text);
    if (!value || !value->isArray()) return std::nullopt;
    std::vector<GenericPassword> items;
    for (const Value& v : value->arrayValue()) {
        if (!v.isDictionary() || !v["account"].isString() || !v["secret"].isString()) return std::nullopt;
        auto secret = base64Decode(v["secret"].stringValue());
        if (!secret) return std::nullopt;
        GenericPassword item;
        item.account = v["account"].stringValue();
        item.accessGroup = v["accessGroup"].stringValue();
        item.label = v["label"].stringValue();
        item.description = v["description"].stringValue();
        item.secret.assign(secret->bytes.begin(), secret->bytes.end());
        items.push_back(std::move(item));
    }
    return items;
}

std::string itemsToJson(const std::vector<GenericPassword>& items) {
    Array list;
    for (const auto& item : items) {
        Data secret;
        secret.bytes.assign(item.secret.begin(), item.secret.end());
        Dictionary entry;
        entry["account"] = item.account;
        entry["accessGroup"] = item.accessGroup;
        entry["label"] = item.label;
        entry["description"] = item.description;
        entry["secret"] = base64Encode(secret);
        list.emplace_back(std::move(entry));
    }
    // If serialization fails, the text of an empty list is used instead.
    return Json::textFromValue(Value(std::move(list))).value_or("[]");
}

// Takes every right of group and others from `path` (never following a
// link); the owner's rights are left as they are. False (errno set) when
// that cannot be done.
bool tighten(const std::filesystem::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    // Example: mode 0755 becomes 0700 through chmod, while 0500 already equals its tightened form,
    // so chmod is not called.
    const mode_t mode = st.st_mode & 07777;
    const mode_t tightened = mode & 0700;
    return tightened == mode || ::chmod(path.c_str(), tightened) == 0;
}

// The lambda keeps references to its arguments, so it must be used while they live, as the
// immediate find_if calls do. An item is identified by its account and access-group pair.
auto sameName(const std::string& account, const std::string& accessGroup) {
    return [&](const GenericPassword& item) { return item.account == account && item.accessGroup == accessGroup; };
}

}  // namespace

// The cost is clamped to the allowed range, so a file written by this store always passes
// parseHeader's cost check.
EncryptedFileStore::EncryptedFileStore(std::filesystem::path path, PassphraseSource passphrase, std::string where,
                                       int costLog2)
    : path_(std::move(path)),
      passphraseSource_(std::move(passphrase)),
      where_(std::move(where)),
      costLog2_(std::clamp(costLog2, kMinCostLog2, kMaxCostLog2)) {
    // Copies that saves cut short left beside the file hold old secrets.
    StoredFile::removeInterruptedSaves(path_);
}

EncryptedFileStore::~EncryptedFileStore() {
    if (passphrase_) wipeSecret(*passphrase_);
    // The destructor takes no lock, so no other call may be running on the store.
    if (key_) OPENSSL_cleanse(key_->encryption.data(), key_->encryption.size());
}

// Example: a library at /lib gives /lib/Keychain/secrets.keychain.
std::filesystem::path EncryptedFileStore::defaultPath(const std::filesystem::path& library) {
    return library / "Keychain" / "secrets.keychain";
}

std::string EncryptedFileStore::description() const {
    return "the encrypted file " + path_.string() + " (passphrase " + where_ + ")";
}

std::optional<std::string> EncryptedFileStore::passphraseFor(bool creating, Error* error) {
    // The source is asked at most once until forgetPassphrase. Its answer is kept whether or not
    // it gave a passphrase, so later calls fail the same way without asking again.
    if (!asked_) {
        asked_ = true;
        PassphraseAnswer answer = passphraseSource_ ? passphraseSource_(creating) : PassphraseAnswer{};
        // An empty passphrase counts as none given.
        if (answer.passphrase && !answer.passphrase->empty()) {
            passphrase_ = std::move(answer.passphrase);
            mayAskAgain_ = false;
        } else {
            noPassphraseReason_ = answer.reason.empty() ? "no passphrase was given" : answer.reason;
            mayAskAgain_ = answer.mayAskAgain;
        }
    }
    if (!passphrase_) {
        // Another question may give one (two new ones typed differ): the
        // variable's advice would not fit there.
        if (error)
            *error = secretStoreError(kErrSecNotAvailable,
                                      mayAskAgain_ ? "No secret file was made at " + path_.string() + ": " +
                                                         noPassphraseReason_ + "."
                                                   : "The secret file " + path_.string() + " cannot be opened: " +
                                                         noPassphraseReason_ +
                                                         ". Set TABULINK_KEYCHAIN_PASSPHRASE to its passphrase.");
        return std::nullopt;
    }
    return passphrase_;
}

std::optional<EncryptedFileStore::Key> EncryptedFileStore::keyFor(const std::array<std::uint8_t, 16>& salt,
                                                                  int costLog2, bool creating, Error* error) {
    // A cached key is reused only for the same salt and cost, which is the case for every later
    // read or write of the same file.
    if (key_ && keySalt_ == salt && keyCostLog2_ == costLog2) return key_;
    auto passphrase = passphraseFor(creating, error);
    if (!passphrase) return std::nullopt;
    const std::uint64_t n = std::uint64_t{1} << costLog2;
    // scrypt's memory limit is twice 128·r·N bytes plus 1 MiB. Cost 15 gives 2·128·8·32768 = 64
    // MiB, plus 1 MiB.
    const std::uint64_t maxMemory = 2 * 128 * kScryptR * n + (std::uint64_t{1} << 20);
    // 48 derived bytes: the first 32 are the AES key and the last 16 are the check value.
    std::array<std::uint8_t, 48> derived{};
    if (EVP_PBE_scrypt(passphrase->data(), passphrase->size(), salt.data(), salt.size(), n, kScryptR, kScryptP,
                       maxMemory, derived.data(), derived.size()) != 1) {
        if (error)
            *error = secretStoreError(kErrSecIO, "The key of the secret file " + path_.string() +
                                                     " could not be derived (out of memory?).");
        return std::nullopt;
    }
    Key key;
    std::memcpy(key.encryption.data(), derived.data(), key.encryption.size());
    std::memcpy(key.check.data(), derived.data() + key.encryption.size(), key.check.size());
    OPENSSL_cleanse(derived.data(), derived.size());
    key_ = key;
    keySalt_ = salt;
    keyCostLog2_ = costLog2;
    // Wipes only the local copy; key_ keeps the key, and the return value is another copy of it.
    OPENSSL_cleanse(key.encryption.data(), key.encryption.size());
    return key_;
}

std::optional<std::vector<GenericPassword>> EncryptedFileStore::readItems(Error* error) {
    struct stat st;
    // lstat does not follow a link, so a link at the path is refused by the regular-file test
    // below.
    if (::lstat(path_.c_str(), &st) != 0) {
        // A missing file is an empty store, not an error.
        if (errno == ENOENT) return std::vector<GenericPassword>{};
        if (error) *error = secretStoreError(kErrSecIO, posixError(errno, "read", path_.string()).localizedDescription);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        if (error)
            *error = secretStoreError(kErrSecIO, "The secret file " + path_.string() +
                                                     " is not a regular file; move it away.");
        return std::nullopt;
    }
    Error readError;
    auto file = FileManager::readFile(path_, &readError);
    if (!file) {
        if (error) *error = secretStoreError(kErrSecIO, readError.localizedDescription);
        return std::nullopt;
    }
    // A file made but never written (a failed first save) holds nothing.
    if (file->empty()) return std::vector<GenericPassword>{};

    const std::string damaged = "The secret file " + path_.string() +
                                " is damaged or was changed by another program, so its secrets cannot be "
                                "read. Move it away to start with an empty one.";
    auto header = parseHeader(*file);
    if (!header) {
        if (error) *error = secretStoreError(kErrSecDecode, damaged);
        return std::nullopt;
    }
    auto key = keyFor(header->salt, header->costLog2, false, error);
    if (!key) return std::nullopt;
    // A constant-time comparison of the check value, before any decryption. A mismatch means the
    // wrong passphrase, reported differently from damage.
    if (CRYPTO_memcmp(key->check.data(), header->check.data(), kCheckSize) != 0) {
        if (error)
            *error = secretStoreError(kErrSecAuthFailed, "The passphrase does not open the secret file " +
                                                             path_.string() +
                                                             ". Give the passphrase it was made with.");
        return std::nullopt;
    }
    auto plain = decrypt(key->encryption, *header, *file);
    if (!plain) {
        if (error) *error = secretStoreError(kErrSecDecode, damaged);
        return std::nullopt;
    }
    auto items = itemsFromJson(*plain);
    // The plaintext is wiped as soon as it has been parsed, whether or not parsing succeeded.
    wipeSecret(*plain);
    if (!items) {
        if (error) *error = secretStoreError(kErrSecDecode, damaged);
        return std::nullopt;
    }
    return items;
}

bool EncryptedFileStore::writeItems(const std::vector<GenericPassword>& items, Error* error) {
    auto writeFailed = [&](int err) {
        if (error)
            *error = secretStoreError(kErrSecIO, "The secret file could not be written: " +
                                                     posixError(err, "write", path_.string()).localizedDescription);
        return false;
    };
    const std::filesystem::path folder = path_.parent_path();
    Error folderError;
    if (!FileManager::createDirectory(folder, true, &folderError)) {
        if (error) *error = secretStoreError(kErrSecIO, folderError.localizedDescription);
        return false;
    }
    // Only ever tightened: group and others lose their access, the owner's
    // own bits stay as the user set them (a folder made read-only stays so).
    if (!tighten(folder)) return writeFailed(errno);

    Header header;
    // Reusing the cached key's salt and cost lets the save skip scrypt. A store with no key yet
    // gets a fresh random salt at its own cost.
    header.costLog2 = key_ ? keyCostLog2_ : costLog2_;
    if (key_) {
        header.salt = keySalt_;
    } else if (RAND_bytes(header.salt.data(), static_cast<int>(header.salt.size())) != 1) {
        return writeFailed(EIO);
    }
    auto key = keyFor(header.salt, header.costLog2, true, error);
    if (!key) return false;
    header.check = key->check;
    // A new nonce is drawn on every write: saves reuse the same key, and GCM must not repeat a
    // nonce under one key.
    if (RAND_bytes(header.nonce.data(), static_cast<int>(header.nonce.size())) != 1) return writeFailed(EIO);

    std::string plain = itemsToJson(items);
    auto sealed = encrypt(key->encryption, header, plain);
    wipeSecret(plain);
    if (!sealed) return writeFailed(EIO);

    // The atomic write keeps the mode of the file it replaces; a new file is
    // made first with 0600 so that the secret file is never readable by others.
    bool placeholder = false;
    struct stat st;
    if (::lstat(path_.c_str(), &st) != 0) {
        // O_EXCL with O_NOFOLLOW fails if anything, a link included, appeared at the path after
        // the lstat.
        int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return writeFailed(errno);
        ::close(fd);
        placeholder = true;
    } else if (!S_ISREG(st.st_mode)) {
        if (error)
            *error = secretStoreError(kErrSecIO, "The secret file " + path_.string() +
                                                     " is not a regular file; move it away.");
        return false;
    } else if (!tighten(path_)) {
        return writeFailed(errno);
    }
    Error writeError;
    if (!FileManager::writeAtomically(path_, *sealed, &writeError)) {
        // A placeholder made by this call is removed when the write fails, so the call leaves no
        // empty file behind.
        if (placeholder) ::unlink(path_.c_str());
        if (error) *error = secretStoreError(kErrSecIO, writeError.localizedDescription);
        return false;
    }
    return true;
}

bool EncryptedFileStore::open(Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat st;
    // A missing file is created holding an empty list, which asks for a passphrase as for a new
    // file. An existing file is read and decrypted in full to test the passphrase.
    if (::lstat(path_.c_str(), &st) != 0 && errno == ENOENT) return writeItems({}, error);
    return readItems(error).has_value();
}

// The next operation asks the passphrase source again and derives the key anew.
void EncryptedFileStore::forgetPassphrase() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (passphrase_) wipeSecret(*passphrase_);
    passphrase_.reset();
    if (key_) {
        OPENSSL_cleanse(key_->encryption.data(), key_->encryption.size());
        key_.reset();
    }
    asked_ = false;
    noPassphraseReason_.clear();
    mayAskAgain_ = false;
}

bool EncryptedFileStore::mayAskAgain() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mayAskAgain_;
}

std::optional<GenericPassword> EncryptedFileStore::find(const std::string& account, const std::string& accessGroup,
                                                        Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto items = readItems(error);
    if (!items) return std::nullopt;
    auto it = std::find_if(items->begin(), items->end(), sameName(account, accessGroup));
    if (it == items->end()) {
        if (error) *error = secretStoreError(kErrSecItemNotFound, "No secret is kept for " + account + ".");
        return std::nullopt;
    }
    // Returns a copy of the entry; the list read from the file is discarded.
    return *it;
}

bool EncryptedFileStore::save(const GenericPassword& item, Error* error) {
    // Checked before taking the lock, since it needs no file access.
    if (item.account.empty()) {
        if (error) *error = secretStoreError(kErrSecParam, "A secret needs a name to be kept under.");
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto items = readItems(error);
    if (!items) return false;
    auto it = std::find_if(items->begin(), items->end(), sameName(item.account, item.accessGroup));
    if (it != items->end()) {
        *it = item;
    } else {
        items->push_back(item);
    }
    return writeItems(*items, error);
}

bool EncryptedFileStore::remove(const std::string& account, const std::string& accessGroup, Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto items = readItems(error);
    if (!items) return false;
    auto it = std::find_if(items->begin(), items->end(), sameName(account, accessGroup));
    // Removing an absent entry succeeds without rewriting the file.
    if (it == items->end()) return true;
    items->erase(it);
    return writeItems(*items, error);
}

std::optional<std::vector<std::string>> EncryptedFileStore::accountNames(const std::string& accessGroup,
                                                                         Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto items = readItems(error);
    if (!items) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& item : *items)
        if (item.accessGroup == accessGroup) names.push_back(item.account);
    return names;
}

}  // namespace pf::security
