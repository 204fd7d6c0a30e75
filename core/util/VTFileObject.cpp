/*
 * Implements the Files-tab item. It registers the class with the archiver, supplies its search
 * text and two sort orders, and turns dates into the medium date text and back through a formatter
 * cached per thread. Only the name and date are archived.
 */
#include "core/util/VTFileObject.h"

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Collator.h"
#include "platform/foundation/Strings.h"

namespace {

// Runs once during static initialization. The name given here must match the text archiveClassName
// returns.
const bool registeredVTFileObject = [] {
    pf::registerArchivableClass("VTFileObject", [] { return std::make_shared<VTFileObject>(); });
    return true;
}();

double secondsOf(const std::optional<pf::Date>& date) {
    // A missing date maps to -1e300, below any real seconds value, so compareModified puts it
    // after every dated file. Two missing dates compare equal.
    return date ? date->secondsSince1970 : -1e300;
}

// One formatter per thread, made again when the user's locale or the time
// zone changes: making one costs far more than a date's text, and a
// contacts reload writes every contact's dates.
const pf::DateFormatter& mediumDateFormatter() {
    thread_local std::string madeFor;
    thread_local std::optional<pf::DateFormatter> formatter;
    // The key joins locale and time zone with "|", so a change in either one rebuilds the
    // formatter on the next call on that thread.
    std::string locale = pf::Device::shared().locale() + "|" + pf::DateFormatter::defaultTimeZone();
    if (!formatter || locale != madeFor) {
        formatter = pf::DateFormatter::withStyles(pf::DateFormatter::Style::Medium, pf::DateFormatter::Style::None);
        madeFor = std::move(locale);
    }
    return *formatter;
}

}  // namespace

std::vector<std::string> VTFileObject::textToIndex() const {
    // An empty name yields no text at all, rather than one empty string.
    if (fileName.empty()) return {};
    return {fileName};
}

int VTFileObject::compareFileName(const VTFileObject& other) const {
    int c = pf::compareLocalized(fileName, other.fileName);
    // compareLocalized may return any magnitude, so it is clamped to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int VTFileObject::compareModified(const VTFileObject& other) const {
    double mine = secondsOf(modified), theirs = secondsOf(other.modified);
    // A larger seconds value is newer. With mine 200 and theirs 100 this returns -1, so this file
    // sorts first.
    if (theirs < mine) return -1;
    if (theirs > mine) return 1;
    return 0;
}

std::string VTFileObject::stringFromDate(const std::optional<pf::Date>& date) {
    if (!date) return "";
    return mediumDateFormatter().stringFromDate(*date);
}

std::optional<pf::Date> VTFileObject::dateFromString(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return mediumDateFormatter().dateFromString(text);
}

void VTFileObject::encodeWithCoder(pf::KeyedArchiver& coder) const {
    coder.encodeString("fileName", fileName);
    // No key is written for a missing date.
    if (modified) coder.encodeDate("modified", *modified);
}

void VTFileObject::initWithCoder(const pf::KeyedUnarchiver& coder) {
    fileName = coder.decodeString("fileName");
    modified = coder.decodeDate("modified");
}
