#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/util/VTSearchIndexable.h"
#include "platform/foundation/KeyedArchiver.h"

// One reusable message: a subject and a body with tags in curly braces. Kept
// in VTMessageTemplates, searched through the template chooser's index. An
// empty subject or id counts as absent.
class VTMessageTemplate : public VTSearchIndexable {
public:
    VTMessageTemplate() = default;
    VTMessageTemplate(std::string templateId, std::string templateSubject, std::string templateContent)
        : templateId(std::move(templateId)),
          templateSubject(std::move(templateSubject)),
          templateContent(std::move(templateContent)) {}

    bool isHTMLContent = false;  // false for every template the system makes
    bool selected = false;       // the chooser's selection; not archived
    std::string templateId;      // a decimal number unique within the store
    std::string templateSubject;
    std::string templateContent;

    // A new template with the same id, subject and content; both flags false.
    std::shared_ptr<VTMessageTemplate> copiedTemplate() const;

    // <0 when this template sorts first, 0, >0. By subject, without regard to
    // case; a template without a subject sorts after every one with one.
    int compareSubject(const VTMessageTemplate& other) const;
    // By subject, then by id with the same rule. Ids compare as text, so "10"
    // sorts before "2".
    int compare(const VTMessageTemplate& other) const;

    // The id.
    std::string getUID() const override { return templateId; }
    // The subject and the content, each when not empty, in that order.
    std::vector<std::string> textToIndex() const override;

    std::string archiveClassName() const override { return "VTMessageTemplate"; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;
};
