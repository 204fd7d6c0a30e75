/*
 * Holds one row of a category view (its id, name, summary text, member count, tick, alert note and
 * level) and orders rows by name, by id or by count. A factory is registered under "VTCategory"
 * during static initialisation so the class can be built by name when unarchiving. initWithCoder
 * then fills it from the same keys that encodeWithCoder writes.
 */
#include "contacts/VTCategory.h"

#include "platform/foundation/Collator.h"
#include "platform/foundation/Strings.h"

namespace {

const bool registeredVTCategory = [] {
    pf::registerArchivableClass("VTCategory", [] { return std::make_shared<VTCategory>(); });
    return true;
}();

// Names go in the user's name order; ids are keys, compared as text.
int compareTexts(const std::string& mine, const std::string& theirs, bool names) {
    // Empty texts sort after any non-empty one and equal to each other; for example, ("", "Bob")
    // gives 1 − 0 = 1.
    if (mine.empty() || theirs.empty()) return (mine.empty() ? 1 : 0) - (theirs.empty() ? 1 : 0);
    const int c = names ? pf::compareLocalized(mine, theirs) : pf::compareIgnoringCase(mine, theirs);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::vector<std::string> VTCategory::textToIndex() const {
    if (name.empty()) return {};
    return {name};
}

int VTCategory::compare(const VTCategory& other) const { return compareTexts(name, other.name, true); }

int VTCategory::compareById(const VTCategory& other) const {
    return compareTexts(categoryId, other.categoryId, false);
}

int VTCategory::compareByCountDescending(const VTCategory& other) const {
    // Larger counts come first, so 5 sorts before 2.
    if (count > other.count) return -1;
    if (count < other.count) return 1;
    return 0;
}

void VTCategory::encodeWithCoder(pf::KeyedArchiver& coder) const {
    coder.encodeString("categoryId", categoryId);
    coder.encodeString("name", name);
    coder.encodeString("detailName", detailName);
    coder.encodeInteger("count", count);
    coder.encodeBool("checked", checked);
    coder.encodeString("alertNote", alertNote);
    coder.encodeInteger("alertLevel", alertLevel);
}

void VTCategory::initWithCoder(const pf::KeyedUnarchiver& coder) {
    // These keys must match encodeWithCoder's one for one.
    categoryId = coder.decodeString("categoryId");
    name = coder.decodeString("name");
    detailName = coder.decodeString("detailName");
    count = coder.decodeInteger("count");
    checked = coder.decodeBool("checked");
    alertNote = coder.decodeString("alertNote");
    alertLevel = coder.decodeInt("alertLevel");
}
