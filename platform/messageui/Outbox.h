#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf::messageui {

// The folders where sent messages and kept drafts are written, inside the
// application's home: Library/Outbox/ and Library/Drafts/. A message is one
// file, named after the kind and the clock: "sms-20240102-030405-1.txt",
// "mail-20240102-030405-1.eml"; the number makes names unique.
//
// Thread safety: main thread only (names are chosen, then written; the
// reading of text messages from any thread).
class Outbox {
public:
    // A text message the composer wrote (MessageComposeViewController), as
    // read back from its file.
    struct TextMessage {
        std::filesystem::path path;
        std::vector<std::string> recipients;  // in order
        Date date;                            // whole seconds, as written
        std::string body;                     // as written (bodyAsWritten)
    };

    static std::filesystem::path folder();
    static std::filesystem::path draftsFolder();

    // A name in `folder` not in use yet: "<kind>-<date>-<n><extension>".
    static std::filesystem::path freePath(const std::filesystem::path& folder, std::string_view kind,
                                          std::string_view extension);

    // Writes `bytes` under a free name (atomically: never half a file);
    // nullopt with `error` set when the folder or the file cannot be made.
    static std::optional<std::filesystem::path> write(const std::filesystem::path& folder, std::string_view kind,
                                                      std::string_view extension, std::string_view bytes,
                                                      pf::Error* error = nullptr);

    // A body as a text message's file holds it: ended by a line end unless
    // it is empty or has one.
    static std::string bodyAsWritten(std::string_view body);

    // The text messages ("sms-*.txt") in `folder` dated `since` or later, to
    // the second (their dates carry whole seconds): those written at that
    // moment or after it, by this clock. A file that is no such message is
    // passed over; an unreadable folder holds none.
    static std::vector<TextMessage> textMessagesSince(const std::filesystem::path& folder, Date since);
};

}  // namespace pf::messageui
