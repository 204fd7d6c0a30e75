/*
 * Implements fileObject's two sort comparisons, each reduced to -1, 0 or 1; the date comparison
 * puts the newer file first.
 */
#include "core/util/fileObject.h"

#include "platform/foundation/Collator.h"

int fileObject::compareFileName(const fileObject& other) const {
    int c = pf::compareLocalized(fileName, other.fileName);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int fileObject::compareModified(const fileObject& other) const {
    if (other.modified < modified) return -1;
    if (modified < other.modified) return 1;
    return 0;
}
