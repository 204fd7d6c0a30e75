#pragma once

#include <string>

#include "platform/foundation/Value.h"

// The older file-list item: a file of the shared documents folder with its
// modification date. Made only by CommonUtilObject::filesInSharingFolder.
class fileObject {
public:
    std::string fileName;
    pf::Date modified;

    // Ascending by name in the user's name order (pf::compareLocalized,
    // without regard to case): <0 when this one sorts first.
    int compareFileName(const fileObject& other) const;
    // Newest first: <0 when this one is newer.
    int compareModified(const fileObject& other) const;
};
