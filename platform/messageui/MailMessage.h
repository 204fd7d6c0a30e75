#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf::messageui {

// One e-mail written out as an RFC 5322 message with MIME parts, ready to be
// handed to a mail transfer agent: CRLF line ends, header lines folded
// before 78 characters, the body in quoted-printable UTF-8, attachments in
// base64 inside multipart/mixed.
//
// Nothing the user typed can break out of its header: a subject (or a
// display name) that is not plain printable ASCII goes out as RFC 2047
// encoded words, so a line break inside it stays inside it; an address that
// holds anything but the characters of an address is refused. Attachment
// file names keep their last path component only.
//
// The Bcc header is written too, so that the saved message names everyone
// who gets it; whoever delivers it drops that header.
struct MailMessage {
    struct Attachment {
        pf::Data data;
        std::string mimeType;  // "type/subtype"; anything else goes out as application/octet-stream
        std::string fileName;
    };

    std::string from;  // an address, with or without a display name
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::string subject;
    std::string body;
    bool bodyIsHTML = false;
    std::vector<Attachment> attachments;
    pf::Date date;
    std::string messageId;  // without the angle brackets; made up when empty

    // The whole message; nullopt with `error` set when an address cannot be
    // written safely (the description names it).
    std::optional<std::string> render(pf::Error* error = nullptr) const;

    // "Name <local@domain>" or "local@domain" as it may stand in a header;
    // nullopt when it holds control characters or is not an address.
    static std::optional<std::string> headerAddress(std::string_view address);
    // `text` as a header value: as it is when it is short printable ASCII,
    // else encoded words ("=?UTF-8?B?...?=") folded onto continuation lines.
    static std::string headerText(std::string_view text);
    // Quoted-printable (RFC 2045) with CRLF hard line breaks.
    static std::string quotedPrintable(std::string_view text);
};

}  // namespace pf::messageui
