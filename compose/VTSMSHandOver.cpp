/*
 * Turns a message list's rows into the parallel lists that the preview and send screens take, and
 * flags the rows whose message every one of their numbers has already had. generate runs
 * generateRows with a filter that keeps selected rows. For each block, generateRows uses
 * hasMatchingTag to decide whether rows get their tags filled, and fillTags to fill them. The
 * duplicate functions build messageKeys for each row and pass them through a ReachedNumbers map
 * with twinsOfRows. duplicateTwins first fills that map from the list's rows outside the batch
 * that hasReached, whose bodies are made by generateRows again so that the keys compare alike.
 */
#include "compose/VTSMSHandOver.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "compose/VTSMSSendInFlight.h"
#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTGroupRecipient.h"
#include "core/model/VTLabelValue.h"
#include "core/model/VTSendResult.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Strings.h"

namespace {

// Two names match exactly when VTContactsUtil::spaceInsensitiveCompare returns 0 for them.
bool namesMatch(const std::string& a, const std::string& b) { return VTContactsUtil::spaceInsensitiveCompare(a, b) == 0; }

// The value that stands for the tag `name` in `row`, or nullopt.
std::optional<std::string> valueOfTag(const VTGroupMessage& block, const VTGroupRecipient& row, const std::string& name) {
    // Defines are searched before column headings, so a define wins over a column with the same
    // name. Null defines are skipped.
    for (const auto& define : block.defines)
        if (define && namesMatch(define->label, name)) return define->value;
    for (std::size_t i = 0; i < block.columnHeaders.size(); ++i)
        if (namesMatch(block.columnHeaders[i], name)) return row.fieldValueAtIndex(i);
    return std::nullopt;
}

// The row's text under the first column headed "Message" (any case).
std::string ownMessage(const VTGroupMessage& block, const VTGroupRecipient& row) {
    // The heading is not trimmed here, so " Message " does not count as this column.
    for (std::size_t i = 0; i < block.columnHeaders.size(); ++i)
        if (pf::equalsIgnoringCase(block.columnHeaders[i], "Message")) return row.fieldValueAtIndex(i);
    return {};
}

}  // namespace

std::string VTSMSHandOver::Lists::bodyOfRow(std::size_t i) const {
    // When there are per-row bodies, an index past their end gives empty text, not the shared
    // body.
    if (messageBodies) return i < messageBodies->size() ? (*messageBodies)[i] : std::string();
    return messageBody.value_or("");
}

bool VTSMSHandOver::hasMatchingTag(const VTGroupMessage& block) {
    // Stops at the first tag that matches any define label or column heading; a block without tags
    // gives false.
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
    // Characters after an open "{" are not copied until the tag closes, restarts, or the text
    // ends.
    std::size_t open = std::string::npos;  // where the tag under way starts
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{') {
            // A "{" that restarts a tag flushes the earlier unclosed part as written. For example,
            // "Hi {a{name}!" with name as "Bo" gives "Hi {aBo!".
            if (open != std::string::npos) out.append(text, open, i - open);
            open = i;
        } else if (c == '}' && open != std::string::npos) {
            // The name excludes both braces, so "{}" asks valueOf for the empty name.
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
    // An unclosed tag at the end is copied as written, for example "Hi {x" stays "Hi {x".
    if (open != std::string::npos) out.append(text, open, std::string::npos);
    return out;
}

namespace {

// The lists of the rows of `list` that `takes` and that have a mobile
// number, as generate makes them.
VTSMSHandOver::Lists generateRows(
    const VTGroupMessages& list, const std::string& mapURLType,
    const std::function<bool(const VTGroupMessage& block, const VTGroupRecipient& row)>& takes) {
    VTSMSHandOver::Lists lists;
    std::vector<std::string> bodies;
    bool differ = false;
    for (const auto& block : list.getGroupMessages()) {
        if (!block) continue;
        // Once a row of the block was filled in, the rows after it are too.
        bool personalized = VTSMSHandOver::hasMatchingTag(*block);
        for (const auto& row : block->contacts) {
            // Null rows, rows without a mobile, and rows the filter rejects get no entry, so the
            // three lists and the bodies stay the same length, index by index.
            if (!row || row->mobile.empty() || !takes(*block, *row)) continue;
            lists.phonenumbers.push_back(row->mobile);
            lists.contactIds.push_back(row->contactId);
            lists.ccPhonenumbers.push_back(row->mobiles);

            const std::string own = ownMessage(*block, *row);
            std::string body;
            // A row with its own Message text starts from that text, else from the block message.
            // Both get their map links and then their tags filled in. Rows that are not
            // personalized get links only.
            if (!own.empty() || personalized) {
                const std::string& start = own.empty() ? block->message : own;
                body = VTSMSHandOver::fillTags(*block, *row, block->getFinalMessageBodyWithURLType(mapURLType, start));
                personalized = true;
            } else {
                body = block->getFinalMessageBodyWithURLType(mapURLType, block->message);
            }
            // Only a difference from the first body counts. Bodies "A","A","B" become
            // messageBodies; "A","A" become messageBody "A"; no rows set neither.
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

// Which numbers have had which body, and from which row first.
class ReachedNumbers {
public:
    // The rows that first reached each of `keys`, each once; empty when one
    // of them was never reached (or there is none).
    std::vector<std::int64_t> reachedBy(const std::vector<std::string>& keys) const {
        // For example, with first_ {k1→5, k2→9}, keys {k1,k2,k1} give {5,9} and keys {k1,k3} give
        // nothing. An empty key list gives nothing too, so a row without numbers is never a
        // duplicate.
        std::vector<std::int64_t> rows;
        for (const std::string& key : keys) {
            auto found = first_.find(key);
            if (found == first_.end()) return {};
            if (std::find(rows.begin(), rows.end(), found->second) == rows.end()) rows.push_back(found->second);
        }
        return rows;
    }

    // Notes `keys` as reached by row `id`, unless an earlier row did.
    void note(const std::vector<std::string>& keys, std::int64_t id) {
        // emplace keeps the id that was already stored for a key, so each key keeps the first row
        // that reached it.
        for (const std::string& key : keys) first_.emplace(key, id);
    }

private:
    std::unordered_map<std::string, std::int64_t> first_;
};

// Walks the rows of a batch in order: a row whose every key was reached
// gets the rows that reached them, the others note their keys.
std::vector<std::vector<std::int64_t>> twinsOfRows(ReachedNumbers& reached, std::size_t rows,
                                                   const std::function<std::vector<std::string>(std::size_t)>& keysOfRow,
                                                   const std::function<std::int64_t(std::size_t)>& idOfRow) {
    // Take rows {a}, {a,b} and {b}. The second row has an unseen key b, so it is not a duplicate
    // and notes b for itself. The third row gets the second as its twin. Duplicate rows note
    // nothing.
    std::vector<std::vector<std::int64_t>> twins(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        const std::vector<std::string> keys = keysOfRow(i);
        twins[i] = reached.reachedBy(keys);
        if (twins[i].empty()) reached.note(keys, idOfRow(i));
    }
    return twins;
}

std::vector<bool> flagsOf(const std::vector<std::vector<std::int64_t>>& twins) {
    std::vector<bool> flags;
    flags.reserve(twins.size());
    for (const auto& t : twins) flags.push_back(!t.empty());
    return flags;
}

}  // namespace

VTSMSHandOver::Lists VTSMSHandOver::generate(const VTGroupMessages& list, const std::string& mapURLType) {
    return generateRows(list, mapURLType, [](const VTGroupMessage&, const VTGroupRecipient& row) { return row.selected; });
}

std::vector<bool> VTSMSHandOver::duplicateFlags(const std::vector<std::string>& phonenumbers,
                                                const std::vector<std::vector<std::string>>& ccPhonenumbers,
                                                const std::optional<std::vector<std::string>>& messageBodies) {
    ReachedNumbers reached;
    return flagsOf(twinsOfRows(
        reached, phonenumbers.size(),
        [&](std::size_t i) {
            // Without per-row bodies every key carries an empty body, so rows are compared by
            // their numbers alone.
            const std::string body = messageBodies && i < messageBodies->size() ? (*messageBodies)[i] : std::string();
            return VTSMSHandOver::messageKeys(phonenumbers[i], i < ccPhonenumbers.size() ? &ccPhonenumbers[i] : nullptr,
                                          body);
        },
        [](std::size_t i) { return static_cast<std::int64_t>(i); }));
}

std::vector<bool> VTSMSHandOver::duplicateFlags(const Lists& lists, const VTGroupMessages& list,
                                                const std::string& mapURLType) {
    return flagsOf(duplicateTwins(lists, &list, mapURLType));
}

std::vector<std::vector<std::int64_t>> VTSMSHandOver::duplicateTwins(const Lists& lists, const VTGroupMessages* list,
                                                                     const std::string& mapURLType) {
    ReachedNumbers reached;
    if (list) {
        // The rows of the list that are not sent now but already reached
        // their numbers, whatever their place: their message is out.
        const std::unordered_set<std::int64_t> sentNow(lists.contactIds.begin(), lists.contactIds.end());
        // Batch rows also pass this filter but are skipped below. Every earlier row is noted
        // before any batch row is walked, so a batch row reached by an earlier send gets that
        // row's id.
        const Lists earlier = generateRows(*list, mapURLType, [&](const VTGroupMessage& block, const VTGroupRecipient& row) {
            return sentNow.count(row.contactId) > 0 || hasReached(block, row);
        });
        for (std::size_t k = 0; k < earlier.phonenumbers.size(); ++k) {
            if (sentNow.count(earlier.contactIds[k])) continue;
            reached.note(VTSMSHandOver::messageKeys(earlier.phonenumbers[k], &earlier.ccPhonenumbers[k],
                                                earlier.bodyOfRow(k)),
                         earlier.contactIds[k]);
        }
    }
    return twinsOfRows(
        reached, lists.phonenumbers.size(),
        [&](std::size_t i) {
            return VTSMSHandOver::messageKeys(lists.phonenumbers[i],
                                          i < lists.ccPhonenumbers.size() ? &lists.ccPhonenumbers[i] : nullptr,
                                          lists.bodyOfRow(i));
        },
        [&](std::size_t i) { return i < lists.contactIds.size() ? lists.contactIds[i] : std::int64_t(-1); });
}

std::vector<std::string> VTSMSHandOver::messageKeys(const std::string& number, const std::vector<std::string>* others,
                                                    const std::string& body) {
    // "number [body]" for each number that is not blank once trimmed.
    std::vector<std::string> keys;
    // Each key is the trimmed number followed by the body in brackets. A number that trims to
    // nothing adds no key, so a row whose numbers are all blank has no keys.
    auto add = [&](const std::string& n) {
        const std::string trimmed = VTContactsUtil::trimPhonenumber(n);
        if (!trimmed.empty()) keys.push_back(trimmed + " [" + body + "]");
    };
    add(number);
    if (others)
        for (const std::string& n : *others) add(n);
    return keys;
}

bool VTSMSHandOver::hasReached(const VTGroupMessage& block, const VTGroupRecipient& row) {
    // A sent row has reached its numbers, and any result other than failed has not. A failed row
    // counts only when its error message says it may have been sent.
    if (row.sendResult == VTSendResult::kSent) return true;
    if (row.sendResult != VTSendResult::kFailed) return false;
    if (VTSMSSendInFlight::saysMayHaveBeenSent(row.errorMessage)) return true;
    // Every column headed "ResultMessage" (trimmed, any case) is checked, not only the first.
    for (std::size_t i = 0; i < block.columnHeaders.size(); ++i)
        if (pf::equalsIgnoringCase(pf::trim(block.columnHeaders[i]), "ResultMessage") &&
            VTSMSSendInFlight::saysMayHaveBeenSent(row.fieldValueAtIndex(i)))
            return true;
    return false;
}
