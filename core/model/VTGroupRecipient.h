#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/VTSendResult.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Value.h"

// One recipient row of a message block: its cell texts, its phone numbers and
// addresses, and the result of the last send to it.
//
// `fieldValues` holds one text per column heading of the block. Rows built by
// other means (restored archives, the contacts screens) may hold fewer, so
// readers by index go through fieldValueAtIndex(), which never reads past the
// end.
class VTGroupRecipient : public pf::Archivable {
public:
    VTGroupRecipient() = default;

    bool selected = false;          // takes part in the next send
    std::int32_t recipientType = 0;  // 0 for every text-message recipient
    std::int32_t sendResult = 0;     // the VTSendResult codes
    std::string mobile;                // the first phone number
    std::vector<std::string> mobiles;  // the row's further phone numbers
    std::string email;
    std::vector<std::string> emails;
    std::vector<std::string> emailsCc;
    std::vector<std::string> emailsBcc;
    std::vector<std::string> fieldValues;  // "" for an empty cell
    // The heading row `fieldValues` was read under, where a block may have
    // more than one (a mail sheet's sections); null: the block's
    // columnHeaders. Shared by the rows of one section; not archived.
    std::shared_ptr<const std::vector<std::string>> fieldHeadings;
    // Unique within its list: counted from 1 for imported rows, from 0 for
    // rows built from chosen contacts.
    std::int64_t contactId = 0;

    // The send result; not archived with the recipient (the send screens keep
    // it as a VTSendResult of its own).
    std::string serviceName;
    std::string errorCode;
    std::string errorMessage;
    std::optional<pf::Date> sendTimeStamp;

    // The send result as a VTSendResult of its own, and back: result, code,
    // message, service and time.
    VTSendResult sendOutcome() const;
    void setSendOutcome(const VTSendResult& outcome);
    // Whether it holds the result of a send: any of those fields set.
    bool holdsSendOutcome() const;

    // A copy for editing: numbers, addresses, cells (with their headings),
    // selection, id and type. The send result is not copied.
    std::shared_ptr<VTGroupRecipient> copiedContact() const;

    // Stores an edited copy back: id, numbers, cells (with their headings),
    // addresses and selection.
    // `recipientType` and the send result stay as they are.
    void copyFrom(const VTGroupRecipient& other);

    // Replaces the cell text at `index`; an index past the cells changes nothing.
    void updateFieldValue(const std::string& text, std::size_t index);

    // The cell text at `index`, or "" when the row has no such cell.
    std::string fieldValueAtIndex(std::size_t index) const;

    // Number of cells that are not empty once blanks and tabs are trimmed from
    // both ends. A cell holding only a line break counts as not empty.
    std::int32_t unEmptyFields() const;

    std::string archiveClassName() const override { return "VTGroupRecipient"; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;
};
