/*
 * Loads the global settings from a property-list file into a key-to-text map, fills in defaults,
 * and writes the whole map back after each change. loadFromFile sets the file path, then picks the
 * new-file defaults or the missing-key defaults depending on whether the file could be read, and
 * builds the two option lists that getAParamValueForDisplay matches stored values against. The
 * load path and setAParam both write through writeFile, which turns params_ into a dictionary and
 * reports failure through the optional error. loadFromFile has to run before the other methods,
 * since it sets paramFilePath_ and the option lists.
 */
#include "core/storage/ParamsObject.h"

#include <cassert>

#include "core/util/MyTranslationHelper.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StoredFile.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/foundation/Value.h"

namespace {

// One key and its default text, both string literals that live as long as the program.
struct Default {
    const char* key;
    const char* value;
};

// A file made from nothing.
constexpr Default kNewFileValues[] = {
    {"SMS_MaxCountPerMessage", "50"},
    {"SMS_GROUP_INTERVAL", "15"},
    {"SMS_SEND_INTERVAL", "3"},
    {"APP_REPORT_CRASH", "Yes"},
    {"SMS_COLUMN_TITLE_MOBILE", "Mobile"},
    {"Allow_EmailAddress", "No"},
    {"MAP_URL_LINK", "google"},
    {"Send_Method_JB", "auto_save"},
    {"Revise_Translation", "No"},
    {"Send_Manually", "No"},
};

// Keys an existing file gains when it lacks them. "Revise_Translation" is not
// among them: a file without it keeps the revised translations off.
constexpr Default kMissingKeyValues[] = {
    {"SMS_MaxCountPerMessage", "100"},
    {"SMS_SEND_INTERVAL", "3"},
    {"SMS_GROUP_INTERVAL", "15"},
    {"APP_REPORT_CRASH", "Yes"},
    {"SMS_COLUMN_TITLE_MOBILE", "Mobile"},
    {"Allow_EmailAddress", "No"},
    {"MAP_URL_LINK", "google"},
    {"Send_Manually", "No"},
    {"Send_Method_JB", "auto_save"},
};

// The file's entries that can stand as text. Lists, dictionaries, data and
// dates are no setting's value; they are left out, so a fixed key among them
// gets its default.
std::map<std::string, std::string> textEntries(const pf::Dictionary& dictionary) {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : dictionary) {
        // Only string and number values are copied. Any other kind is dropped, so its key is
        // absent from the map and, if it is listed in kMissingKeyValues, gets that default later
        // in loadFromFile.
        if (value.isString() || value.isNumber()) out[key] = value.stringValue();
    }
    return out;
}

using Options = std::vector<std::shared_ptr<SelectionObject>>;

// The options of a setting with fixed values; null for any other key.
const Options* optionsFor(const std::string& key, const Options& mapLinks, const Options& sendMethods) {
    // Keys match without regard to case, so "map_url_link" also finds the map options. The pointer
    // refers into the caller's vectors and is valid only while they are.
    if (pf::equalsIgnoringCase(key, "MAP_URL_LINK")) return &mapLinks;
    if (pf::equalsIgnoringCase(key, "Send_Method_JB")) return &sendMethods;
    return nullptr;
}

}  // namespace

int ParamsObject::loadFromFile(const std::string& fileName, pf::Error* writeError) {
    // The assert checks only in builds without NDEBUG.
    assert(pf::isMainThread());
    const std::string folder = pf::format("%@.param/", VTContactsUtil::documentFilePath());
    // The path is set before anything is read, so the writes below and every later setAParam go to
    // this file even when reading failed.
    paramFilePath_ = pf::format("%@.param/%@", VTContactsUtil::documentFilePath(), fileName);

    // A file that cannot be read is moved aside and replaced by the defaults.
    auto read = pf::StoredFile::loadPropertyList(paramFilePath_, pf::Value::Kind::Dictionary, "global parameters");
    // Starts true, so a file that was read and already has every key returns 0 without being
    // written.
    bool written = true;
    if (!read) {
        // Clearing first drops values from an earlier load, so a second call on an unreadable file
        // keeps only the new-file defaults.
        params_.clear();
        for (const Default& d : kNewFileValues) params_[d.key] = d.value;
        // A missing file may mean a missing ".param/" folder. The result here is not checked; any
        // failure shows up as writeFile's failure.
        pf::FileManager::createDirectory(folder, false);
        written = writeFile(writeError);
    } else {
        params_ = textEntries(read->dictionaryValue());
        bool added = false;
        // For example, a file holding only "SMS_SEND_INTERVAL" = "5" keeps its 5 and gains the
        // eight other keys of this table, "SMS_MaxCountPerMessage" as "100", and is then written
        // once.
        for (const Default& d : kMissingKeyValues) {
            // The lookup is case-sensitive, so a key stored with different case does not count and
            // the default is added beside it.
            if (params_.count(d.key)) continue;
            params_[d.key] = d.value;
            added = true;
        }
        if (added) written = writeFile(writeError);
    }

    paramMapURLLinks_ = {std::make_shared<SelectionObject>("apple", "Apple"),
                         std::make_shared<SelectionObject>("google", "Google")};
    const MyTranslationHelper& translations = MyTranslationHelper::shared();
    paramSendMethodsJB_ = {
        std::make_shared<SelectionObject>("auto_save", translations.localizedStringForKey("Auto(SMS,iMessage)")),
        std::make_shared<SelectionObject>("manual_save", translations.localizedStringForKey("Manual(SMS,iMessage)"))};
    // -1 means only that the write failed; the values in memory are in place either way.
    return written ? 0 : -1;
}

std::optional<std::string> ParamsObject::getAParam(const std::string& key) const {
    // Exact-case lookup; the value comes back as a copy.
    auto it = params_.find(key);
    if (it == params_.end()) return std::nullopt;
    return it->second;
}

int ParamsObject::setAParam(const std::string& key, const std::string& paramValue, pf::Error* error) {
    assert(pf::isMainThread());
    // Memory is updated before the write, so after a failed write memory and file differ until the
    // next write succeeds.
    params_[key] = paramValue;
    return writeFile(error) ? 0 : -1;
}

std::string ParamsObject::getAParamValueForDisplay(const std::string& key) const {
    auto value = getAParam(key);
    // A missing key gives "", the same as a stored value that matches no option.
    return value ? getAParamValueForDisplay(key, *value) : std::string();
}

std::string ParamsObject::getAParamValueForDisplay(const std::string& key, const std::string& paramValue) const {
    // For example, key "MAP_URL_LINK" with stored value "Apple" matches the option "apple"
    // regardless of case and returns its display text "Apple".
    const auto* options = optionsFor(key, paramMapURLLinks_, paramSendMethodsJB_);
    if (!options) return "";
    for (const auto& option : *options) {
        if (pf::equalsIgnoringCase(option->value, paramValue)) return option->valueForDisplay;
    }
    return "";
}

bool ParamsObject::writeFile(pf::Error* error) const {
    pf::Dictionary dictionary;
    // Every value is written as a string, so a number that was read from the file is stored as
    // text from then on.
    for (const auto& [key, value] : params_) dictionary[key] = value;
    pf::Error failure;
    if (pf::StoredFile::writePropertyList(paramFilePath_, pf::Value(std::move(dictionary)), &failure)) return true;
    pf::log(pf::LogLevel::Error, pf::format("create %@ fail", paramFilePath_) + ": " + failure.localizedDescription);
    // The failure is logged first and then moved into the caller's error, only when one was
    // passed.
    if (error) *error = std::move(failure);
    return false;
}
