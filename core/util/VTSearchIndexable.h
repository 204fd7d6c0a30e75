#pragma once

#include <string>
#include <vector>

#include "platform/foundation/KeyedArchiver.h"

// An object that a full-text search index can store: a key that names it in
// the index and the texts that are searched. The index keeps a keyed archive
// of the object, so a search hit comes back as a copy.
class VTSearchIndexable : public pf::Archivable {
public:
    // The object's key; unique within one index.
    virtual std::string getUID() const = 0;
    // The texts to index, in order.
    virtual std::vector<std::string> textToIndex() const = 0;
};
