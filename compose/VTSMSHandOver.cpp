#include "compose/VTSMSHandOver.h"

#include <set>

#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTGroupRecipient.h"
#include "core/model/VTLabelValue.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Strings.h"

namespace {

bool namesMatch(const std::string& a, const std::string& b) { return VTContactsUtil::spaceInsensitiveCompare(a, b) == 0; }

// The value that stands for the tag `name` in `row`, or nullopt.
std::optional<std::string> valueOfTag(const VTGroupMessage& block, const VTGroupRecipient& row, const std::string& name) {
    for (const auto& define : block.defines)
        if (define && namesMatch(define->label, name)) return define->value;
    for (std::size_t i = 0; i < block.columnHeaders.size(); ++i)
        if (namesMatch(block.columnHeaders[i], name)) return row.fieldValueAtIndex(i);
    return std::nullopt;
}

// The row's text under the first column headed "Message" (any case).
std::string ownMessage(const VTGroupMessage& block, const VTGroupRecipient& row) {
    for (std::size_t i = 0; i < block.columnHeaders.size(); ++i)
        if (pf::equalsIgnoringCase(block.columnHeaders[i], "Message")) return row.fieldValueAtIndex(i);
    return {};
}

}  // namespace

std::string VTSMSHandOver::Lists::bodyOfRow(std::size_t i) const {
    if (messageBodies) return i < messageBodies->size() ? (*messageBodies)[i] : std::string();
    return messageBody.value_or("");
}

bool VTSMSHandOver::hasMatchingTag(const VTGroupMessage& block) {
    for (const std::string& tag : block.getAllTags()) {
        for (const auto& define : block.defines)
            if (define && namesMatch(define->label, tag)) return true;
        for (const std::string& heading : block.columnHeaders)
            if (namesMatch(heading, tag)) return true;
    }
    return false;
}

std::string VTSMSHandOver::fillTags(const VTGroupMessage& block, const VTGroupRecipient& row, const std::string& text) {
    return fillTags(text, [&](const std::string& name) { return valueOfTag(block, row, name); });
}

std::string VTSMSHandOver::fillTags(const std::string& text,
                                    const std::function<std::optional<std::string>(const std::string&)>& valueOf) {
    // Tags are told apart as getAllTagsFrom does: a "{" (re)starts one, the
    // next "}" ends it. Braces are single bytes in UTF-8.
    std::string out;
    out.reserve(text.size());
    std::size_t open = std::string::npos;  // where the tag under way starts
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{') {
            if (open != std::string::npos) out.append(text, open, i - open);
            open = i;
        } else if (c == '}' && open != std::string::npos) {
            const std::string name = text.substr(open + 1, i - open - 1);
            if (std::optional<std::string> value = valueOf(name))
                out += *value;
            else
                out.append(text, open, i - open + 1);
            open = std::string::npos;
        } else if (open == std::string::npos) {
            out += c;
        }
    }
    if (open != std::string::npos) out.append(text, open, std::string::npos);
    return out;
}

VTSMSHandOver::Lists VTSMSHandOver::generate(const VTGroupMessages& list, const std::string& mapURLType) {
    Lists lists;
    std::vector<std::string> bodies;
    bool differ = false;
    for (const auto& block : list.getGroupMessages()) {
        if (!block) continue;
        // Once a row of the block was filled in, the rows after it are too.
        bool personalized = hasMatchingTag(*block);
        for (const auto& row : block->contacts) {
            if (!row || row->mobile.empty() || !row->selected) continue;
            lists.phonenumbers.push_back(row->mobile);
            lists.contactIds.push_back(row->contactId);
            lists.ccPhonenumbers.push_back(row->mobiles);

            const std::string own = ownMessage(*block, *row);
            std::string body;
            if (!own.empty() || personalized) {
                const std::string& start = own.empty() ? block->message : own;
                body = fillTags(*block, *row, block->getFinalMessageBodyWithURLType(mapURLType, start));
                personalized = true;
            } else {
                body = block->getFinalMessageBodyWithURLType(mapURLType, block->message);
            }
            if (!bodies.empty() && bodies.front() != body) differ = true;
            bodies.push_back(std::move(body));
        }
    }
    if (differ) {
        lists.messageBodies = std::move(bodies);
    } else if (!bodies.empty()) {
        lists.messageBody = bodies.front();
    }
    return lists;
}

std::vector<bool> VTSMSHandOver::duplicateFlags(const std::vector<std::string>& phonenumbers,
                                                const std::vector<std::vector<std::string>>& ccPhonenumbers,
                                                const std::optional<std::vector<std::string>>& messageBodies) {
    std::set<std::string> seen;  // "number [body]" of every number an earlier row reached
    std::vector<bool> flags;
    flags.reserve(phonenumbers.size());
    for (std::size_t i = 0; i < phonenumbers.size(); ++i) {
        const std::string body =
            messageBodies && i < messageBodies->size() ? (*messageBodies)[i] : std::string();
        std::vector<std::string> keys;
        auto add = [&](const std::string& number) {
            const std::string trimmed = VTContactsUtil::trimPhonenumber(number);
            if (!trimmed.empty()) keys.push_back(trimmed + " [" + body + "]");
        };
        add(phonenumbers[i]);
        if (i < ccPhonenumbers.size())
            for (const std::string& number : ccPhonenumbers[i]) add(number);
        bool repeated = !keys.empty();
        for (const std::string& key : keys) repeated = repeated && seen.count(key) > 0;
        flags.push_back(repeated);
        seen.insert(keys.begin(), keys.end());
    }
    return flags;
}
