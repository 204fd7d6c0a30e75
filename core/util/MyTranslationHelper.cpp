#include "core/util/MyTranslationHelper.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"

namespace {

constexpr const char* kTable = "Localizable";

std::optional<std::string> shippedEntry(const std::string& key, const std::string& language) {
    auto table = pf::Bundle::main().stringsTable(kTable, language);
    if (!table) return std::nullopt;
    auto it = table->find(key);
    if (it == table->end()) return std::nullopt;
    return it->second;
}

}  // namespace

MyTranslationHelper& MyTranslationHelper::shared() {
    // Never destroyed: workers may still look texts up while the process exits.
    static MyTranslationHelper& helper = *new MyTranslationHelper;
    return helper;
}

std::string MyTranslationHelper::currentLanguage() const { return pf::Device::shared().language(); }

std::string MyTranslationHelper::interfaceLanguage() const {
    const std::string language = currentLanguage();
    if (!language.empty() && pf::Bundle::main().stringsTable(kTable, language)) return language;
    return "en";
}

std::string MyTranslationHelper::shippedStringForKey(const std::string& key) const {
    auto text = shippedEntry(key, interfaceLanguage());
    return text ? *text : key;
}

std::string MyTranslationHelper::localizedStringForKey(const std::string& key) const {
    {
        std::lock_guard lock(mutex_);
        if (enable_ && transalitonDictionary_) {
            auto it = transalitonDictionary_->find(key);
            if (it != transalitonDictionary_->end() && !it->second.empty() && it->second != key) return it->second;
        }
    }
    return shippedStringForKey(key);
}

std::string MyTranslationHelper::localizedStringForKey(const std::string& key, const std::string& language) const {
    auto text = shippedEntry(key, language);
    if (text && !text->empty()) return *text;
    return localizedStringForKey(key);
}

bool MyTranslationHelper::enable() const {
    std::lock_guard lock(mutex_);
    return enable_;
}

void MyTranslationHelper::setEnable(bool enable) {
    std::lock_guard lock(mutex_);
    enable_ = enable;
}

bool MyTranslationHelper::isModified() const {
    std::lock_guard lock(mutex_);
    return modified_;
}

void MyTranslationHelper::setModified(bool modified) {
    std::lock_guard lock(mutex_);
    modified_ = modified;
}

std::optional<MyTranslationHelper::Dictionary> MyTranslationHelper::transalitonDictionary() const {
    std::lock_guard lock(mutex_);
    return transalitonDictionary_;
}

void MyTranslationHelper::setTransalitonDictionary(std::optional<Dictionary> dictionary) {
    std::lock_guard lock(mutex_);
    transalitonDictionary_ = std::move(dictionary);
}
