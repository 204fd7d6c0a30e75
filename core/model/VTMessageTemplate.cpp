/*
 * Gives templates their copy, ordering, search texts and archive form, and registers the class so
 * the unarchiver can rebuild it by name. compare orders by subject and falls back to id, both
 * through one helper that puts empty texts last.
 */
#include "core/model/VTMessageTemplate.h"

#include "platform/foundation/Strings.h"

namespace {

const bool registeredVTMessageTemplate = [] {
    pf::registerArchivableClass("VTMessageTemplate", [] { return std::make_shared<VTMessageTemplate>(); });
    return true;
}();

// Absent texts sort last; present ones without regard to case.
int compareTexts(const std::string& mine, const std::string& theirs) {
    if (mine.empty() && theirs.empty()) return 0;
    if (mine.empty()) return 1;
    if (theirs.empty()) return -1;
    int c = pf::compareIgnoringCase(mine, theirs);
    // Folds any sign from compareIgnoringCase to -1, 0 or 1; for example "" against "b" gives 1,
    // and "B" against "a" gives 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::shared_ptr<VTMessageTemplate> VTMessageTemplate::copiedTemplate() const {
    return std::make_shared<VTMessageTemplate>(templateId, templateSubject, templateContent);
}

int VTMessageTemplate::compareSubject(const VTMessageTemplate& other) const {
    return compareTexts(templateSubject, other.templateSubject);
}

int VTMessageTemplate::compare(const VTMessageTemplate& other) const {
    int c = compareSubject(other);
    // Ties on subject, including two empty subjects, fall back to the id.
    return c != 0 ? c : compareTexts(templateId, other.templateId);
}

std::vector<std::string> VTMessageTemplate::textToIndex() const {
    std::vector<std::string> texts;
    if (!templateSubject.empty()) texts.push_back(templateSubject);
    if (!templateContent.empty()) texts.push_back(templateContent);
    return texts;
}

void VTMessageTemplate::encodeWithCoder(pf::KeyedArchiver& coder) const {
    coder.encodeString("templateId", templateId);
    coder.encodeString("templateSubject", templateSubject);
    coder.encodeString("templateContent", templateContent);
    // selected is not written, so a restored template starts unselected.
    coder.encodeBool("isHTMLContent", isHTMLContent);
}

void VTMessageTemplate::initWithCoder(const pf::KeyedUnarchiver& coder) {
    templateId = coder.decodeString("templateId");
    templateSubject = coder.decodeString("templateSubject");
    templateContent = coder.decodeString("templateContent");
    isHTMLContent = coder.decodeBool("isHTMLContent");
}
