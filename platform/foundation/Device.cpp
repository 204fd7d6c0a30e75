/*
 * Holds the process-wide device facts behind one mutex. reset() fills them from the environment
 * and from fixed defaults. The constructor runs reset(), and shared() hands out one lazily made
 * instance. Each getter and setter locks the mutex for its own field only, so a sequence of calls
 * is not atomic as a whole. Locale strings are reduced to one of supportedLanguages() by
 * languageFromPosixLocale, and version strings are compared part by part as integers.
 */
#include "platform/foundation/Device.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/foundation/Strings.h"

namespace pf {
namespace {

// The first of the named variables that is set and not empty.
std::string firstEnvironment(std::initializer_list<const char*> names) {
    // Names are tried in order, so LC_ALL wins over LANG; a variable set to the empty string is
    // skipped as if it were unset.
    for (const char* n : names) {
        const char* v = std::getenv(n);
        if (v && *v) return v;
    }
    return {};
}

// "pt_BR.UTF-8@euro" -> "pt_BR".
std::string stripCodeset(std::string_view posix) {
    // find_first_of gives npos when neither separator appears, and substr then keeps the whole
    // string: "de" stays "de".
    std::size_t end = posix.find_first_of(".@");
    return std::string(posix.substr(0, end));
}

std::string hostName() {
    // The buffer is zeroed and gethostname gets one byte less than its size, so the last byte
    // stays a terminator even when the name is cut short.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return "localhost";
    return buf;
}

// Version parts as numbers: "15.0.1" -> 15, 0, 1. A part that is not a
// number counts by its leading digits.
std::vector<long long> versionParts(std::string_view v) {
    std::vector<long long> parts;
    for (const auto& p : split(v, ".")) parts.push_back(integerValue(p));
    while (parts.size() > 1 && parts.back() == 0) parts.pop_back();
    return parts;
}

}  // namespace

const std::vector<std::string>& Device::supportedLanguages() {
    static const std::vector<std::string> languages = {"en", "ja", "zh-Hant", "zh-Hans", "de",
                                                       "pt", "es", "ru",      "fr",      "it"};
    return languages;
}

std::string Device::languageFromPosixLocale(std::string_view posixLocale) {
    std::string name = stripCodeset(posixLocale);
    // Hyphens become underscores so that names such as "zh-Hant-TW" split the same way as "zh_TW".
    for (char& c : name)
        if (c == '-') c = '_';
    const std::vector<std::string> parts = split(name, "_");
    const std::string lang = lowercase(parts[0]);
    if (lang == "zh") {
        // Traditional script where a region or script says so, else simplified.
        for (std::size_t i = 1; i < parts.size(); ++i) {
            const std::string p = lowercase(parts[i]);
            // For example, "zh_TW.UTF-8" strips to "zh_TW", splits to {"zh", "TW"}, "tw" matches,
            // and the result is "zh-Hant"; "zh_CN" falls through to "zh-Hans".
            if (p == "hant" || p == "tw" || p == "hk" || p == "mo") return "zh-Hant";
        }
        return "zh-Hans";
    }
    for (const auto& supported : supportedLanguages())
        if (supported == lang) return supported;
    return "en";
}

Device& Device::shared() {
    // A function-local static, initialised once and thread-safely on first call; the private
    // constructor keeps other code from making another.
    static Device device;
    return device;
}

Device::Device() { reset(); }

void Device::reset() {
    // The environment is read before the lock is taken. Language follows LC_MESSAGES and locale
    // follows LC_TIME, each after LC_ALL and before LANG.
    const std::string messages = firstEnvironment({"LC_ALL", "LC_MESSAGES", "LANG"});
    std::string locale = stripCodeset(firstEnvironment({"LC_ALL", "LC_TIME", "LANG"}));
    // C and POSIX name no real locale, so they and an unset environment all give "en_US".
    if (locale.empty() || locale == "C" || locale == "POSIX") locale = "en_US";
    std::lock_guard<std::mutex> lock(mutex_);
    systemName_ = "iOS";
    systemVersion_ = "15.0";
    idiom_ = Idiom::Phone;
    orientation_ = Orientation::Portrait;
    screenSize_ = {375, 667};
    language_ = languageFromPosixLocale(messages);
    locale_ = locale;
    canSendMail_ = true;
    canSendText_ = true;
    model_ = "iPhone";
    name_ = hostName();
}

std::string Device::systemName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return systemName_;
}

void Device::setSystemName(std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    systemName_ = std::move(name);
}

std::string Device::systemVersion() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return systemVersion_;
}

void Device::setSystemVersion(std::string version) {
    std::lock_guard<std::mutex> lock(mutex_);
    systemVersion_ = std::move(version);
}

int Device::compareSystemVersion(std::string_view version) const {
    // systemVersion() takes and releases the lock itself, so the comparison works on a snapshot;
    // taking the lock here as well would deadlock the non-recursive mutex.
    std::vector<long long> mine = versionParts(systemVersion());
    std::vector<long long> theirs = versionParts(version);
    for (std::size_t i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
        long long a = i < mine.size() ? mine[i] : 0;
        long long b = i < theirs.size() ? theirs[i] : 0;
        // "4.1" vs "4.10" gives {4,1} vs {4,10}; the second part 1 < 10, so the result is -1.
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

Device::Idiom Device::idiom() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return idiom_;
}

void Device::setIdiom(Idiom idiom) {
    std::lock_guard<std::mutex> lock(mutex_);
    idiom_ = idiom;
}

Device::Orientation Device::orientation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return orientation_;
}

void Device::setOrientation(Orientation orientation) {
    std::lock_guard<std::mutex> lock(mutex_);
    orientation_ = orientation;
}

bool Device::isLandscape() const {
    // Goes through orientation() instead of locking here, since locking the same mutex twice would
    // deadlock.
    Orientation o = orientation();
    return o == Orientation::LandscapeLeft || o == Orientation::LandscapeRight;
}

Device::Size Device::screenSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return screenSize_;
}

void Device::setScreenSize(Size size) {
    std::lock_guard<std::mutex> lock(mutex_);
    screenSize_ = size;
}

std::string Device::language() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return language_;
}

void Device::setLanguage(std::string language) {
    std::lock_guard<std::mutex> lock(mutex_);
    language_ = std::move(language);
}

std::string Device::locale() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return locale_;
}

void Device::setLocale(std::string locale) {
    std::lock_guard<std::mutex> lock(mutex_);
    locale_ = std::move(locale);
}

bool Device::canSendMail() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return canSendMail_;
}

void Device::setCanSendMail(bool can) {
    std::lock_guard<std::mutex> lock(mutex_);
    canSendMail_ = can;
}

bool Device::canSendText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return canSendText_;
}

void Device::setCanSendText(bool can) {
    std::lock_guard<std::mutex> lock(mutex_);
    canSendText_ = can;
}

std::string Device::model() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_;
}

void Device::setModel(std::string model) {
    std::lock_guard<std::mutex> lock(mutex_);
    model_ = std::move(model);
}

std::string Device::name() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return name_;
}

void Device::setName(std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    name_ = std::move(name);
}

}  // namespace pf
