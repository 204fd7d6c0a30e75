/*
 * Renders a VTGroupMails list as text so a whole import can be compared with one string. Each mail
 * gives its subject, body and defines, then its attachments, then the heading row, then one line
 * per contact. An attachment shows its id and file name, plus " unselected" when it is not
 * selected. A contact line shows its recipient type, main address, further To addresses after " +
 * ", copies after " cc ", blind copies after " bcc ", the selection flag and the field values.
 */
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/model/VTGroupMails.h"
#include "platform/foundation/Strings.h"

namespace tabulink::test {

// The imported mails as text, one line per mail, attachment list, heading
// row and recipient:
//   mail "Hi" body "Dear {Name}" defines: Company=Acme
//     attachments: #1 a.png
//     headings: EmailAddress|Name
//     #1 To a@x.com + b@x.com cc c@x.com bcc d@x.com selected: a@x.com b@x.com|Ann
inline std::string dumpMails(const VTGroupMails& list) {
    static const char* const kTypes[] = {"To", "Cc", "Bcc"};
    std::ostringstream out;
    for (const auto& mail : list.groupMails) {
        out << "mail \"" << mail->subject << "\" body \"" << mail->message << "\"";
        if (!mail->defines.empty()) {
            out << " defines:";
            const char* separator = " ";
            for (const auto& d : mail->defines) {
                out << separator << d->label << "=" << d->value;
                separator = "; ";
            }
        }
        out << "\n";
        if (!mail->attachments.empty()) {
            out << "  attachments:";
            for (const auto& a : mail->attachments)
                out << " #" << a->attachmentId << " " << pf::lastPathComponent(a->filePath)
                    << (a->selected ? "" : " unselected");
            out << "\n";
        }
        out << "  headings: ";
        for (std::size_t i = 0; i < mail->columnHeaders.size(); ++i)
            out << (i ? "|" : "") << mail->columnHeaders[i];
        out << "\n";
        for (const auto& r : mail->contacts) {
            // A recipientType of 0, 1 or 2 indexes kTypes as To, Cc or Bcc. Any other value prints
            // "?" instead of reading past the array.
            const bool known = r->recipientType >= 0 && r->recipientType <= 2;
            out << "  #" << r->contactId << " " << (known ? kTypes[r->recipientType] : "?") << " " << r->email;
            for (const auto& e : r->emails) out << " + " << e;
            for (const auto& e : r->emailsCc) out << " cc " << e;
            for (const auto& e : r->emailsBcc) out << " bcc " << e;
            out << (r->selected ? " selected" : "") << ":";
            for (std::size_t i = 0; i < r->fieldValues.size(); ++i) out << (i ? "|" : " ") << r->fieldValues[i];
            out << "\n";
        }
    }
    return out.str();
}

}  // namespace tabulink::test
