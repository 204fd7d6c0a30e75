#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class VTGroupMessage;
class VTGroupMessages;
class VTGroupRecipient;

// What the preview and the send screens take from a message list: one entry
// per row that is selected and has a mobile number (a non-empty text),
// blocks in list order and rows in block order; the rows' bodies filled in
// from their blocks' defines and column headings; and which rows repeat an
// earlier row. The contacts' hand-over flags its rows the same way.
//
// Thread safety: plain functions of their arguments; call them while no
// other thread changes the list.
class VTSMSHandOver {
public:
    struct Lists {
        std::vector<std::string> phonenumbers;                 // each row's mobile, as stored
        std::vector<std::vector<std::string>> ccPhonenumbers;  // each row's further numbers
        std::vector<std::int64_t> contactIds;                  // each row's recipient id
        // Per-row bodies when they differ; absent when all rows share one.
        std::optional<std::vector<std::string>> messageBodies;
        // The shared body when there are no per-row bodies; absent then, and
        // without rows.
        std::optional<std::string> messageBody;

        bool empty() const { return phonenumbers.empty(); }
        // The body of row `i`: its own, else the shared one.
        std::string bodyOfRow(std::size_t i) const;
    };

    // The lists of `list`'s selected rows; `mapURLType` ("apple" or
    // "google") makes the links of the blocks' map locations. Changes nothing.
    static Lists generate(const VTGroupMessages& list, const std::string& mapURLType);

    // `text` with each tag ("{name}") filled in: by the value of the block's
    // first define whose label matches the name, else by the row's cell under
    // the block's first matching column heading; names match without regard to
    // case, surrounding white space and blanks. A tag that matches neither
    // stays as written. One pass over `text`: what a value brings in is never
    // read as a tag again.
    static std::string fillTags(const VTGroupMessage& block, const VTGroupRecipient& row, const std::string& text);
    // `text` with each tag ("{name}", told apart as getAllTagsFrom does)
    // that `valueOfTag` has a value for replaced by it, the others as
    // written; one pass, as above.
    static std::string fillTags(const std::string& text,
                                const std::function<std::optional<std::string>(const std::string& name)>& valueOfTag);

    // Whether any tag of the block's subject and body matches one of its
    // define labels or column headings.
    static bool hasMatchingTag(const VTGroupMessage& block);

    // Per row, whether it repeats earlier rows: true when every one of its
    // numbers (main and further, compared with blanks, "-", "(" and ")"
    // removed) has had the same body in an earlier row. A row with a number
    // that has not had it is sent, so no number of it is left without the
    // message. A row without any number is never a duplicate.
    static std::vector<bool> duplicateFlags(const std::vector<std::string>& phonenumbers,
                                            const std::vector<std::vector<std::string>>& ccPhonenumbers,
                                            const std::optional<std::vector<std::string>>& messageBodies);
    static std::vector<bool> duplicateFlags(const Lists& lists) {
        return duplicateFlags(lists.phonenumbers, lists.ccPhonenumbers, lists.messageBodies);
    }

    // The same for rows taken from `list`, which also counts the rows of
    // `list` that are not among them and whose message already reached
    // their numbers (hasReached): a sheet read back from a report and sent
    // again never sends a row whose number and text another row of it has
    // already reached. Their bodies are made as generate makes them.
    static std::vector<bool> duplicateFlags(const Lists& lists, const VTGroupMessages& list,
                                            const std::string& mapURLType);
    // Per row, the recipient ids of the rows that give it its duplicate
    // flag: for each of its numbers, the first row that had it with the
    // same body (-1 for a row of `lists` without an id), each once. Empty
    // for a row that is no duplicate. `list` may be null: then only the
    // rows of `lists` count.
    static std::vector<std::vector<std::int64_t>> duplicateTwins(const Lists& lists, const VTGroupMessages* list,
                                                                 const std::string& mapURLType);

    // What tells each message a row sends apart: one key per number of the
    // row (main and further) that is not blank, made of the number as the
    // duplicate flags compare it and `body`. Two rows share a key exactly
    // when one of their numbers gets the same text.
    static std::vector<std::string> messageKeys(const std::string& number, const std::vector<std::string>* others,
                                                const std::string& body);

    // Whether the message of `row` (a recipient of `block`) already reached
    // its numbers in an earlier send: its result is "OK", or a failure whose
    // message says that it may have been sent or was partly sent, as the row
    // holds it or, in a sheet read back from a report, as its "ResultMessage"
    // cell does.
    static bool hasReached(const VTGroupMessage& block, const VTGroupRecipient& row);
};
