/*
 * Keeps generic-password items in the desktop Secret Service through libsecret's blocking calls.
 * connect first checks that a session bus address exists, then wraps the SecretService handle in
 * Service, whose destructor drops that reference. Each operation builds an attribute table from
 * the account and access group under one schema, then searches, stores or clears with it. GLib
 * errors become secretStoreError values with kErrSecIO, and small deleters let unique_ptr free
 * each GLib or libsecret object a call returns.
 */
#include "platform/security/SecretServiceStore.h"

#include <cstdlib>
#include <filesystem>

#include <libsecret/secret.h>

namespace pf::security {
namespace {

// Built once as a function-local static, so the returned pointer stays valid for the process; the
// entry with a null name ends the attribute list, and with SECRET_SCHEMA_NONE searches match only
// items stored under this schema name.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.tabulink.Keychain",
        SECRET_SCHEMA_NONE,
        {
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"access-group", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"label", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"description", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

struct FreeError {
    void operator()(GError* e) const { g_error_free(e); }
};
struct FreeHashTable {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct FreeList {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct FreeValue {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};

// Takes ownership of `raw`, which may be null, and frees it; a missing error or message reads as
// "no answer".
Error serviceError(GError* raw, const std::string& doing) {
    std::unique_ptr<GError, FreeError> e(raw);
    return secretStoreError(kErrSecIO, "The desktop Secret Service could not " + doing + ": " +
                                           (e && e->message ? e->message : "no answer"));
}

// The attributes that name an item; the strings must outlive the table.
std::unique_ptr<GHashTable, FreeHashTable> nameAttributes(const std::string& account, const std::string& accessGroup) {
    // The table has no destroy functions, so it frees neither keys nor values; the values point
    // into the caller's strings, which must outlive it.
    std::unique_ptr<GHashTable, FreeHashTable> t(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(t.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    g_hash_table_insert(t.get(), const_cast<char*>("access-group"), const_cast<char*>(accessGroup.c_str()));
    return t;
}

// A missing attribute reads as an empty string.
std::string attribute(GHashTable* attributes, const char* name) {
    auto* v = static_cast<const char*>(g_hash_table_lookup(attributes, name));
    return v ? v : "";
}

// True when DBUS_SESSION_BUS_ADDRESS is non-empty or $XDG_RUNTIME_DIR/bus exists; the error_code
// overload makes a failed check read as no bus instead of throwing.
bool sessionBusAddressKnown() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

}  // namespace

struct SecretServiceStore::Service {
    SecretService* service = nullptr;
    ~Service() {
        if (service) g_object_unref(service);
    }
};

SecretServiceStore::SecretServiceStore(std::unique_ptr<Service> service) : service_(std::move(service)) {}
SecretServiceStore::~SecretServiceStore() = default;

std::shared_ptr<SecretServiceStore> SecretServiceStore::connect(Error* error) {
    // Without an address the bus library would try to start a bus of its own.
    if (!sessionBusAddressKnown()) {
        if (error) *error = secretStoreError(kErrSecNotAvailable, "there is no desktop session bus");
        return nullptr;
    }
    GError* raw = nullptr;
    // Opening a session makes the service answer, so a bus without one is seen now.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    if (!service) {
        if (error) *error = serviceError(raw, "be reached");
        else if (raw) g_error_free(raw);
        return nullptr;
    }
    auto s = std::make_unique<Service>();
    s->service = service;
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<SecretServiceStore>(new SecretServiceStore(std::move(s)));
}

std::string SecretServiceStore::description() const { return "the desktop Secret Service"; }

std::optional<GenericPassword> SecretServiceStore::find(const std::string& account, const std::string& accessGroup,
                                                        Error* error) {
    auto attributes = nameAttributes(account, accessGroup);
    GError* raw = nullptr;
    // SECRET_SEARCH_UNLOCK may prompt the user to unlock a locked collection; LOAD_SECRETS fetches
    // the values in the same search.
    std::unique_ptr<GList, FreeList> found(secret_service_search_sync(
        service_->service, schema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &raw));
    if (raw) {
        if (error) *error = serviceError(raw, "look up a secret");
        else g_error_free(raw);
        return std::nullopt;
    }
    // The first item whose secret loaded is returned; account and access group come from the
    // arguments because the search matched on them.
    for (GList* l = found.get(); l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        std::unique_ptr<SecretValue, FreeValue> value(secret_item_get_secret(item));
        if (!value) continue;  // still locked
        std::unique_ptr<GHashTable, FreeHashTable> attrs(secret_item_get_attributes(item));
        GenericPassword out;
        out.account = account;
        out.accessGroup = accessGroup;
        out.label = attribute(attrs.get(), "label");
        out.description = attribute(attrs.get(), "description");
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // Length-based assignment keeps every byte, embedded nul bytes included.
        out.secret.assign(bytes, length);
        return out;
    }
    // Reached when nothing matched or every match stayed locked.
    if (error) *error = secretStoreError(kErrSecItemNotFound, "No secret is kept for " + account + ".");
    return std::nullopt;
}

bool SecretServiceStore::save(const GenericPassword& item, Error* error) {
    if (item.account.empty()) {
        if (error) *error = secretStoreError(kErrSecParam, "A secret needs a name to be kept under.");
        return false;
    }
    auto attributes = nameAttributes(item.account, item.accessGroup);
    // With label and description as attributes too, storing replaces only an item whose four
    // attributes all match.
    g_hash_table_insert(attributes.get(), const_cast<char*>("label"), const_cast<char*>(item.label.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("description"),
                        const_cast<char*>(item.description.c_str()));
    std::unique_ptr<SecretValue, FreeValue> value(
        secret_value_new(item.secret.data(), static_cast<gssize>(item.secret.size()), "text/plain"));
    const std::string label = "Tabulink: " + item.account;
    // Storing replaces an item with all the same attributes. One that differs
    // only in label or description is deleted after the new one is stored, so
    // a failure never leaves the name without a secret.
    GError* raw = nullptr;
    if (!secret_service_store_sync(service_->service, schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                   label.c_str(), value.get(), nullptr, &raw)) {
        if (error) *error = serviceError(raw, "keep a secret");
        else if (raw) g_error_free(raw);
        return false;
    }
    // Searching on the name alone finds the item just stored plus any older item with this account
    // and group but a different label or description.
    auto names = nameAttributes(item.account, item.accessGroup);
    std::unique_ptr<GList, FreeList> found(
        secret_service_search_sync(service_->service, schema(), names.get(), SECRET_SEARCH_ALL, nullptr, &raw));
    if (raw) {
        g_error_free(raw);
        return true;  // the new secret is stored; an older twin only lingers
    }
    for (GList* l = found.get(); l; l = l->next) {
        auto* other = static_cast<SecretItem*>(l->data);
        std::unique_ptr<GHashTable, FreeHashTable> attrs(secret_item_get_attributes(other));
        // This is the item just stored, so it is kept.
        if (attribute(attrs.get(), "label") == item.label && attribute(attrs.get(), "description") == item.description)
            continue;
        // A failed deletion is ignored, and raw is reset to null because the next call must be
        // given a null GError pointer.
        if (!secret_item_delete_sync(other, nullptr, &raw) && raw) {
            g_error_free(raw);
            raw = nullptr;
        }
    }
    return true;
}

bool SecretServiceStore::remove(const std::string& account, const std::string& accessGroup, Error* error) {
    auto attributes = nameAttributes(account, accessGroup);
    GError* raw = nullptr;
    // The return value is not used because false can also mean that no item matched, so removing
    // an absent item succeeds; only a set error counts as failure.
    secret_service_clear_sync(service_->service, schema(), attributes.get(), nullptr, &raw);
    if (raw) {
        if (error) *error = serviceError(raw, "delete a secret");
        else g_error_free(raw);
        return false;
    }
    return true;
}

std::optional<std::vector<std::string>> SecretServiceStore::accountNames(const std::string& accessGroup,
                                                                         Error* error) {
    // The attributes are readable without unlocking the items.
    std::unique_ptr<GHashTable, FreeHashTable> attributes(g_hash_table_new(g_str_hash, g_str_equal));
    // Matching on the access group alone lists every account in that group.
    g_hash_table_insert(attributes.get(), const_cast<char*>("access-group"), const_cast<char*>(accessGroup.c_str()));
    GError* raw = nullptr;
    std::unique_ptr<GList, FreeList> found(
        secret_service_search_sync(service_->service, schema(), attributes.get(), SECRET_SEARCH_ALL, nullptr, &raw));
    if (raw) {
        if (error) *error = serviceError(raw, "list the secrets");
        else g_error_free(raw);
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (GList* l = found.get(); l; l = l->next) {
        std::unique_ptr<GHashTable, FreeHashTable> attrs(secret_item_get_attributes(static_cast<SecretItem*>(l->data)));
        // An item without an account attribute contributes an empty name.
        names.push_back(attribute(attrs.get(), "account"));
    }
    return names;
}

}  // namespace pf::security
