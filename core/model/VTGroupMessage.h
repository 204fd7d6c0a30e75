#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/model/VTGroupAttachment.h"
#include "core/model/VTGroupRecipient.h"
#include "core/model/VTLabelValue.h"
#include "platform/foundation/KeyedArchiver.h"

// One message block of a sheet: its defined values, the body with tags in
// curly braces, the column headings, one recipient per row and the
// attachments sent with it.
//
// Used from one thread at a time (the importing worker, then the main thread).
class VTGroupMessage : public pf::Archivable {
public:
    VTGroupMessage() = default;

    // Computed by calAverageUnemptyFields(); not archived.
    std::int32_t averageUnEmptyFields = 0;
    std::vector<std::shared_ptr<VTLabelValue>> defines;
    std::string subject;  // never set by the importer
    std::string message;
    std::vector<std::shared_ptr<VTGroupRecipient>> contacts;
    std::vector<std::string> columnHeaders;
    std::vector<std::shared_ptr<VTGroupAttachment>> attachments;

    // Sets averageUnEmptyFields to the mean of unEmptyFields() over the
    // recipients, rounded down; 0 without recipients.
    void calAverageUnemptyFields();

    // Removes the first recipient with the same contactId as `contact`.
    void deleteContact(const std::shared_ptr<VTGroupRecipient>& contact);
    // Appends `contact` (no duplicate check).
    void addContact(std::shared_ptr<VTGroupRecipient> contact);

    // Appends `attachment` unless it has no file path or the block already
    // holds one with the same path; answers whether it was added.
    bool addAttachment(std::shared_ptr<VTGroupAttachment> attachment);
    // Removes `attachment` itself, provided the block holds one with its path.
    void deleteAttachment(const std::shared_ptr<VTGroupAttachment>& attachment);

    // The tag names in `text`, in order, duplicates included: the text
    // between an opening and the next closing curly brace, untrimmed. A
    // second opening brace moves the start; unmatched braces add nothing.
    std::vector<std::string> getAllTagsFrom(const std::string& text) const;
    // The tags of the subject (when there is one) and the message.
    std::vector<std::string> getAllTags() const;

    // `originalMessageBody` with a title and a map link appended, each after a
    // line break, for every map-location attachment in list order. The link
    // goes to Apple Maps when `urlType` is "apple" (any case), else to Google
    // Maps.
    std::string getFinalMessageBodyWithURLType(const std::string& urlType,
                                               const std::string& originalMessageBody) const;
    // The same for the block's own message.
    std::string getFinalMessageBody(const std::string& urlType) const;

    std::string archiveClassName() const override { return "VTGroupMessage"; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;
};
