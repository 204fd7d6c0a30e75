#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/model/VTMessageTemplate.h"

// The stored list of message templates, in the order they were added, kept
// as a keyed archive ("templates.plist" in "MessageTemplates/" of the library
// folder). Changes only mark the list modified; the screens call save()
// afterwards, which replaces the file all at once, so a crash during a save
// leaves the previous file whole.
//
// Thread safety: main thread only.
class VTMessageTemplates {
public:
    // The process's store, loaded on first use and never destroyed.
    static VTMessageTemplates& shared();

    // Makes the folder when missing and loads the file; a missing or
    // unreadable file gives an empty list (the latter moved aside). A file
    // holding templates that cannot be read (an unknown kind, a wrong shape)
    // is copied aside whole before any save could drop them, and the list
    // holds the others; the user is told (pf::StoredFile). When no copy can
    // be made, saves are refused, so that they never drop a template. Not
    // modified afterwards.
    VTMessageTemplates();
    VTMessageTemplates(const VTMessageTemplates&) = delete;
    VTMessageTemplates& operator=(const VTMessageTemplates&) = delete;

    // True without writing when nothing changed. Otherwise writes the list;
    // on failure stays modified and returns false.
    bool save();

    const std::vector<std::shared_ptr<VTMessageTemplate>>& getAllTemplates() const { return templates_; }
    // The first template with this id, or null.
    std::shared_ptr<VTMessageTemplate> getTemplateWithId(const std::string& templateId) const;
    // Removes the first template with this id; nothing when there is none.
    void deleteTemplateWithId(const std::string& templateId);
    // Appends a template with the subject and content trimmed of blanks, tabs
    // and line breaks, under the id of the last template plus one (1 for an
    // empty list). Nothing when both are empty after trimming.
    void addTemplateWithSubject(const std::string& subject, const std::string& content);
    // Marks the stored template with the same id modified; when `changed` is
    // another object, the stored one takes its subject and content. Nothing
    // when no template has that id.
    void updateTemplate(const std::shared_ptr<VTMessageTemplate>& changed);

    bool isModified() const { return isModified_; }
    const std::string& dataFilePath() const { return dataFilePath_; }

private:
    bool isModified_ = false;
    std::vector<std::shared_ptr<VTMessageTemplate>> templates_;  // owned, shared with screens
    std::string dataFilePath_;
    // False while the file holds templates this list could not read and
    // that could not be copied aside.
    bool unreadableKept_ = true;
};
