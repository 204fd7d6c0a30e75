/*
 * Keeps the single list of message templates, loaded once from templates.plist in the library's
 * MessageTemplates folder and written back whole by save(). Edits (add, update, delete) change the
 * in-memory list and set isModified_; nothing reaches the file until save() is called. Entries
 * that cannot be unarchived are counted on load, and the file is copied aside before a save could
 * drop them; save() refuses to write while unreadableKept_ is false. The constructor and save()
 * assert the main thread.
 */
#include "core/model/VTMessageTemplates.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "core/util/VTContactsUtil.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StoredFile.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"

namespace {

auto withId(const std::string& templateId) {
    // The predicate holds a reference to templateId, so it must be used before the caller's
    // argument goes away, as both callers here do with find_if.
    return [&templateId](const std::shared_ptr<VTMessageTemplate>& t) { return t->templateId == templateId; };
}

}  // namespace

VTMessageTemplates& VTMessageTemplates::shared() {
    // Created on the first call and never deleted, so the list lives until the process ends.
    static VTMessageTemplates* instance = new VTMessageTemplates();
    return *instance;
}

VTMessageTemplates::VTMessageTemplates() {
    assert(pf::isMainThread());
    const std::string folder = pf::format("%@MessageTemplates/", VTContactsUtil::libraryFilePath());
    pf::FileManager::createDirectory(folder, true);
    dataFilePath_ = pf::format("%@/templates.plist", folder);

    if (auto archive = pf::StoredFile::loadPropertyList(dataFilePath_, pf::Value::Kind::Array, "message templates")) {
        int unreadable = 0;
        for (const pf::Value& item : archive->arrayValue()) {
            if (auto t = std::dynamic_pointer_cast<VTMessageTemplate>(pf::KeyedUnarchiver::objectFromValue(item))) {
                templates_.push_back(std::move(t));
            } else {
                ++unreadable;
            }
        }
        // The next save would drop what could not be read: the whole file is
        // kept aside first, and the user is told.
        if (unreadable > 0)
            unreadableKept_ = pf::StoredFile::copyAside(dataFilePath_, "message templates",
                                                        pf::format("%d of its templates cannot be read", unreadable))
                                  .has_value();
    }
}

bool VTMessageTemplates::save() {
    assert(pf::isMainThread());
    // Nothing to write: returns true without touching the file.
    if (!isModified_) return true;
    if (!unreadableKept_) {
        // The templates this list could not read are nowhere else.
        pf::log(pf::LogLevel::Error, "The templates were not saved: " + dataFilePath_ +
                                         " holds templates that cannot be read and could not be copied aside");
        return false;
    }
    pf::Array archive;
    for (const auto& t : templates_) archive.push_back(pf::KeyedArchiver::archivedValue(*t));
    pf::Error error;
    if (!pf::StoredFile::writePropertyList(dataFilePath_, pf::Value(std::move(archive)), &error)) {
        pf::log(pf::LogLevel::Error, "The templates could not be saved: " + error.localizedDescription);
        return false;
    }
    isModified_ = false;
    return true;
}

std::shared_ptr<VTMessageTemplate> VTMessageTemplates::getTemplateWithId(const std::string& templateId) const {
    auto it = std::find_if(templates_.begin(), templates_.end(), withId(templateId));
    return it == templates_.end() ? nullptr : *it;
}

void VTMessageTemplates::deleteTemplateWithId(const std::string& templateId) {
    auto it = std::find_if(templates_.begin(), templates_.end(), withId(templateId));
    // Only the first match is removed; an unknown id leaves the store unmodified.
    if (it == templates_.end()) return;
    templates_.erase(it);
    isModified_ = true;
}

void VTMessageTemplates::addTemplateWithSubject(const std::string& subject, const std::string& content) {
    std::string trimmedSubject = pf::trim(subject, pf::CharacterSet::WhitespaceAndNewline);
    std::string trimmedContent = pf::trim(content, pf::CharacterSet::WhitespaceAndNewline);
    // A template that is blank after trimming is dropped without changing the store; the trimmed
    // texts, not the originals, are what gets stored.
    if (trimmedSubject.empty() && trimmedContent.empty()) return;

    // 64 bits: an id at the end of the 32-bit range still gets a larger one.
    std::int64_t next = 1;
    if (!templates_.empty()) {
        // The new id is one past the last template's, so "7" gives "8"; an empty list starts at
        // "1".
        std::int64_t last = pf::integerValue(templates_.back()->templateId);
        next = last < INT64_MAX ? last + 1 : last;
    }
    templates_.push_back(
        std::make_shared<VTMessageTemplate>(std::to_string(next), std::move(trimmedSubject), std::move(trimmedContent)));
    isModified_ = true;
}

void VTMessageTemplates::updateTemplate(const std::shared_ptr<VTMessageTemplate>& changed) {
    if (!changed) return;
    auto stored = getTemplateWithId(changed->templateId);
    if (!stored) return;
    isModified_ = true;
    // When the caller edited the stored object itself, only the modified flag is needed; otherwise
    // subject and content are copied, and isHTMLContent is not.
    if (stored != changed) {
        stored->templateSubject = changed->templateSubject;
        stored->templateContent = changed->templateContent;
    }
}
