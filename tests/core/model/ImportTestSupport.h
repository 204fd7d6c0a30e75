/*
 * Renders a VTGroupMessages list as plain text, so a test can compare a whole import with one
 * string. dumpBlocks goes through the blocks in order. For each block it writes the message and
 * its defines, then the heading row, then one line per contact. A contact line holds the main
 * mobile, the further mobiles after " + ", the send result, the selection flag and the field
 * values. Two imports that give the same text agree on every field printed here.
 */
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "core/model/VTGroupMessages.h"

namespace tabulink::test {

// The imported blocks as text, one line per block, heading row and recipient:
//   block "Hi {Name}" defines: Company=Acme; Code=42
//     headings: Name|Mobile
//     #1 555 0100 + 555 0101 result 0 selected: Ann|555 0100
inline std::string dumpBlocks(const VTGroupMessages& list) {
    std::ostringstream out;
    for (const auto& block : list.groupMessages) {
        out << "block \"" << block->message << "\"";
        if (!block->defines.empty()) {
            out << " defines:";
            // The first define follows a single space and later ones follow "; ", which gives
            // "defines: Company=Acme; Code=42".
            const char* separator = " ";
            for (const auto& d : block->defines) {
                out << separator << d->label << "=" << d->value;
                separator = "; ";
            }
        }
        out << "\n  headings: ";
        for (std::size_t i = 0; i < block->columnHeaders.size(); ++i)
            out << (i ? "|" : "") << block->columnHeaders[i];
        out << "\n";
        for (const auto& r : block->contacts) {
            out << "  #" << r->contactId << " " << r->mobile;
            for (const auto& m : r->mobiles) out << " + " << m;
            out << " result " << r->sendResult << (r->selected ? " selected" : "") << ":";
            for (std::size_t i = 0; i < r->fieldValues.size(); ++i)
                out << (i ? "|" : " ") << r->fieldValues[i];
            out << "\n";
        }
    }
    return out.str();
}

}  // namespace tabulink::test
