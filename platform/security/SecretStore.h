#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace pf::security {

// Errors of the secret stores: the platform's status domain and numbers, with
// a description that tells the user what to do.
inline constexpr const char* kOSStatusErrorDomain = "NSOSStatusErrorDomain";
inline constexpr long kErrSecIO = -36;              // the store's file or service could not be used
inline constexpr long kErrSecParam = -50;           // an item without an account name
inline constexpr long kErrSecNotAvailable = -25291; // no store is set up to keep secrets
inline constexpr long kErrSecAuthFailed = -25293;   // the passphrase does not open the store
inline constexpr long kErrSecItemNotFound = -25300; // no item has that name
inline constexpr long kErrSecDecode = -26275;       // the store's file is damaged or was changed

// One generic-password item. The pair (account, accessGroup) names it: two
// items with the same account in different groups are different items.
struct GenericPassword {
    std::string account;      // the identifier the item is found by; never empty
    std::string accessGroup;  // "" for none
    std::string label;
    std::string description;
    std::string secret;       // raw bytes (a password as UTF-8)

    friend bool operator==(const GenericPassword&, const GenericPassword&) = default;
};

// A place that keeps generic-password items without ever writing a secret in
// the clear. Failures give false or nullopt and, when `error` is given, an
// error in kOSStatusErrorDomain whose description names the store and says
// what to do.
//
// Thread safety: every member may be called from any thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // What the store is, for the line the program prints at start
    // ("the desktop Secret Service", "the encrypted file ...").
    virtual std::string description() const = 0;

    // The item, or nullopt: kErrSecItemNotFound when there is none, another
    // code when the store could not be read.
    virtual std::optional<GenericPassword> find(const std::string& account, const std::string& accessGroup,
                                                Error* error = nullptr) = 0;
    // Adds the item, or replaces the one with the same name. Nothing is
    // stored when it fails.
    [[nodiscard]] virtual bool save(const GenericPassword& item, Error* error = nullptr) = 0;
    // Deletes the item; deleting one that does not exist succeeds.
    [[nodiscard]] virtual bool remove(const std::string& account, const std::string& accessGroup,
                                      Error* error = nullptr) = 0;
    // The account names of the items of `accessGroup`, in no set order;
    // nullopt when the store cannot say (its error in `error` when it has
    // one). A store that cannot list answers nullopt without an error.
    virtual std::optional<std::vector<std::string>> accountNames(const std::string& accessGroup,
                                                                 Error* error = nullptr);
};

// The error for `code` with `description`, in kOSStatusErrorDomain.
Error secretStoreError(long code, const std::string& description);

}  // namespace pf::security
