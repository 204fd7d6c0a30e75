#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/SelectionObject.h"
#include "platform/foundation/Error.h"

// The application's global settings: text values under fixed keys, kept in a
// property-list file in the hidden ".param/" folder of the documents folder.
// Every change is written to the file at once, all at once (a temporary file
// renamed over the old one), so a crash during a write leaves the previous
// file whole.
//
// Keys, with their value in a new file and the value added when an existing
// file lacks them:
//   "SMS_MaxCountPerMessage"   "50" / "100"   recipients in one composer batch
//   "SMS_GROUP_INTERVAL"       "15"           seconds between two batches
//   "SMS_SEND_INTERVAL"        "3"            seconds between two single sends
//   "APP_REPORT_CRASH"         "Yes"          offer a crash report at start
//   "SMS_COLUMN_TITLE_MOBILE"  "Mobile"       a further mobile column heading
//   "Allow_EmailAddress"       "No"           e-mail addresses are recipients
//   "MAP_URL_LINK"             "google"       "apple" or "google"
//   "Send_Method_JB"           "auto_save"    "auto_save" or "manual_save"
//   "Revise_Translation"       "No" / (none)  use the user's translations
//   "Send_Manually"            "No"
//
// Thread safety: main thread only.
class ParamsObject {
public:
    ParamsObject() = default;

    // Reads "<documents>/.param/<fileName>". A missing file is replaced by a
    // new one with the defaults; one that cannot be read (or anything but a
    // regular file in its place) is first moved aside as a stored file is
    // (pf::StoredFile). Keys missing from an existing file are added and the
    // file rewritten. A value that is a number or a boolean is read as its
    // text; one that is a list, a dictionary, data or a date counts as
    // missing. The values in memory are used in any case. Returns 0, or -1
    // when the file had to be written and could not be (logged, and
    // `writeError` says why), so the caller can tell the user.
    int loadFromFile(const std::string& fileName, pf::Error* writeError = nullptr);

    // The value of `key`, or nullopt.
    std::optional<std::string> getAParam(const std::string& key) const;
    // Sets `key` to `value` and writes the whole file. Returns 0, or -1 when
    // the write failed (logged; `error` says why); the value in memory stands
    // either way.
    int setAParam(const std::string& key, const std::string& paramValue, pf::Error* error = nullptr);

    // For "MAP_URL_LINK" and "Send_Method_JB" (any case), the text shown for
    // the option whose value equals the stored one (or `paramValue`) without
    // regard to case; "" for any other key or when no option matches.
    std::string getAParamValueForDisplay(const std::string& key) const;
    std::string getAParamValueForDisplay(const std::string& key, const std::string& paramValue) const;

    const std::map<std::string, std::string>& params() const { return params_; }
    const std::string& paramFilePath() const { return paramFilePath_; }
    const std::vector<std::shared_ptr<SelectionObject>>& paramMapURLLinks() const { return paramMapURLLinks_; }
    const std::vector<std::shared_ptr<SelectionObject>>& paramSendMethodsJB() const { return paramSendMethodsJB_; }

private:
    // Writes params_ to paramFilePath_; logs and returns false on failure.
    bool writeFile(pf::Error* error) const;

    std::map<std::string, std::string> params_;
    std::string paramFilePath_;
    std::vector<std::shared_ptr<SelectionObject>> paramMapURLLinks_;
    std::vector<std::shared_ptr<SelectionObject>> paramSendMethodsJB_;
};
