/*
 * Turns a MailMessage into one RFC 5322 text with CRLF line ends. render first passes every
 * address through headerAddress, skipping blank ones and stopping at the first it cannot write. It
 * then emits the Date, From, To, Cc, Bcc, Subject, Message-ID and MIME-Version headers, followed
 * by either a single quoted-printable text body or a multipart/mixed body holding that text part
 * and one base64 part per attachment. The helpers in the anonymous namespace do the escaping:
 * encoded words for header text, folding of address lists, RFC 2231 file name parameters, and hex
 * and base64 output. A process-wide counter keeps made-up Message-IDs apart.
 */
#include "platform/messageui/MailMessage.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <unistd.h>

#include "platform/foundation/Base64.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"

namespace pf::messageui {
namespace {

constexpr const char* kCRLF = "\r\n";
// 76 is the longest body line written for base64 and quoted-printable, and the limit address
// headers fold at.
constexpr std::size_t kMaxLine = 76;

// Covers C0 controls and DEL; bytes 0x80 and above are not controls here, so UTF-8 passes.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Accepts printable ASCII only, space included, so any UTF-8 byte or a tab makes the text not
// plain.
bool isPlainPrintable(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

bool isAtext(char c) {
    static const std::string_view others = "!#$%&'*+-/=?^_`{|}~";
    return std::isalnum(static_cast<unsigned char>(c)) || others.find(c) != std::string_view::npos;
}

// local@domain with dot-atoms on both sides.
bool isBareAddress(std::string_view a) {
    std::size_t at = a.find('@');
    // Requires exactly one '@' with text on both sides, so "@x", "x@" and "a@b@c" all fail.
    if (at == std::string_view::npos || at == 0 || at + 1 >= a.size() || a.find('@', at + 1) != std::string_view::npos)
        return false;
    auto dotAtom = [](std::string_view part, bool domain) {
        if (part.empty() || part.front() == '.' || part.back() == '.') return false;
        for (std::size_t i = 0; i < part.size(); ++i) {
            char c = part[i];
            if (c == '.') {
                // part[i + 1] stays in range because a part never ends in a dot; this rejects
                // "a..b".
                if (part[i + 1] == '.') return false;
            } else if (domain ? !(std::isalnum(static_cast<unsigned char>(c)) || c == '-') : !isAtext(c)) {
                return false;
            }
        }
        return true;
    };
    return dotAtom(a.substr(0, at), false) && dotAtom(a.substr(at + 1), true);
}

std::string trimBlanks(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// Encoded words of at most 75 characters, never splitting a UTF-8 sequence.
std::string encodedWords(std::string_view text) {
    // Each word is 10 + 52 + 2 = 64 characters long.
    constexpr std::size_t kChunk = 39;  // 52 base64 characters: a word fits a line with its header name
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = std::min(text.size(), i + kChunk);
        while (end < text.size() && end > i + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        pf::Data chunk;
        chunk.bytes.assign(text.begin() + i, text.begin() + end);
        // Every word after the first goes on a continuation line that starts with a space, which
        // folds the header.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + pf::base64Encode(chunk) + "?=";
        i = end;
    }
    return out;
}

// "name: a, b, c" folded after a comma when a line would grow too long.
std::string addressHeader(const std::string& name, const std::vector<std::string>& addresses) {
    std::string out = name + ":";
    std::size_t lineLength = out.size();
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        std::string piece = addresses[i] + (i + 1 < addresses.size() ? "," : "");
        // Folds before a piece that would push the line past 76 characters, but never before the
        // first address.
        if (lineLength + 1 + piece.size() > kMaxLine && lineLength > name.size() + 1) {
            out += "\r\n";
            // The next " piece" begins with a space, so the new line is read as a continuation
            // line.
            lineLength = 0;
        }
        out += " " + piece;
        lineLength += 1 + piece.size();
    }
    return out + kCRLF;
}

std::string base64Lines(const pf::Data& data) {
    std::string encoded = pf::base64Encode(data);
    std::string out;
    // Cuts the encoded text into 76-character lines, each ended by CRLF; the last may be shorter.
    for (std::size_t i = 0; i < encoded.size(); i += kMaxLine) out += encoded.substr(i, kMaxLine) + kCRLF;
    return out;
}

bool isMimeType(std::string_view t) {
    auto token = [](std::string_view s) {
        if (s.empty()) return false;
        for (char c : s)
            if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("!#$&^_.+-").find(c) == std::string_view::npos)
                return false;
        return true;
    };
    std::size_t slash = t.find('/');
    // Both sides of the first slash must be non-empty tokens, so "text/plain" passes while "text",
    // "/plain" and "text/plain; x=y" do not.
    return slash != std::string_view::npos && token(t.substr(0, slash)) && token(t.substr(slash + 1));
}

std::string baseName(std::string_view path) {
    // Keeps what follows the last separator of either kind, so "../a/b.pdf" and "C:\x\b.pdf" both
    // become "b.pdf".
    std::size_t cut = path.find_last_of("/\\");
    std::string name(cut == std::string_view::npos ? path : path.substr(cut + 1));
    std::string clean;
    for (unsigned char c : name)
        if (!isControl(c)) clean += static_cast<char>(c);
    // Empty, "." and ".." names cannot stand as file names, so they become "attachment".
    if (clean.empty() || clean == "." || clean == "..") return "attachment";
    return clean;
}

// A file name as a MIME parameter: quoted when plain, else RFC 2231.
std::string nameParameter(const std::string& key, const std::string& name) {
    // Plain printable names without a quote or backslash go in quotes unchanged.
    if (isPlainPrintable(name) && name.find_first_of("\"\\") == std::string::npos)
        return key + "=\"" + name + "\"";
    std::string out = key + "*=UTF-8''";
    char hex[4];
    for (unsigned char c : name) {
        // Attribute characters stay literal, and every other byte, space and each UTF-8 byte
        // included, becomes %XX, e.g. "é.txt" gives filename*=UTF-8''%C3%A9.txt.
        if (std::isalnum(c) || std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string localDomain() {
    std::string name = pf::Device::shared().name();
    bool ok = !name.empty();
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') ok = false;
    return ok ? name : "localhost";
}

std::string madeUpMessageId(const pf::Date& date) {
    static std::atomic<unsigned> counter{0};
    char buf[96];
    // Writes seconds since 1970 without a fraction, the process id and the counter; the counter
    // separates messages made in the same second.
    std::snprintf(buf, sizeof buf, "%.0f.%d.%u", date.secondsSince1970, static_cast<int>(::getpid()), ++counter);
    return std::string(buf) + "@" + localDomain();
}

}  // namespace

std::optional<std::string> MailMessage::headerAddress(std::string_view address) {
    // Any control byte, CR and LF included, refuses the address before trimming could drop it from
    // either end.
    for (unsigned char c : address)
        if (isControl(c)) return std::nullopt;
    std::string text = trimBlanks(address);
    // The last '<' starts the address part, so a display name may itself hold '<'.
    std::size_t open = text.rfind('<');
    if (open == std::string::npos) {
        if (!isBareAddress(text)) return std::nullopt;
        return text;
    }
    if (text.back() != '>') return std::nullopt;
    std::string addr = text.substr(open + 1, text.size() - open - 2);
    if (!isBareAddress(addr)) return std::nullopt;
    std::string name = trimBlanks(std::string_view(text).substr(0, open));
    // Surrounding quotes are dropped so that the name is quoted afresh below.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    if (name.empty()) return "<" + addr + ">";
    // A name with non-ASCII bytes, or one that holds "=?", goes out as encoded words.
    if (!isPlainPrintable(name) || name.find("=?") != std::string::npos) return encodedWords(name) + " <" + addr + ">";
    std::string quoted = "\"";
    for (char c : name) {
        // Inside the quoted string, each quote and backslash gets a backslash in front.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\" <" + addr + ">";
}

std::string MailMessage::headerText(std::string_view text) {
    // "=?" could be read as the start of an encoded word; long lines could
    // not be folded safely. Both go out encoded, as does anything unprintable.
    if (isPlainPrintable(text) && text.find("=?") == std::string_view::npos && text.size() <= 900) return std::string(text);
    // The result may span several continuation lines, e.g. 100 ASCII bytes give three words of 39,
    // 39 and 22 bytes.
    return encodedWords(text);
}

std::string MailMessage::quotedPrintable(std::string_view text) {
    // Hard line breaks: any of CRLF, LF and CR in the text.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A bare CR, a bare LF and a CRLF each end one line; the CRLF pair is consumed as one
        // break.
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    // The text after the last break is the last line, empty when the text ends with a break, so
    // "a\n" yields "a" and "" and renders as "a" followed by CRLF.
    lines.push_back(text.substr(start));

    std::string out;
    char hex[4];
    for (std::size_t l = 0; l < lines.size(); ++l) {
        std::string_view line = lines[l];
        std::size_t lineLength = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(line[i]);
            bool last = i + 1 == line.size();
            std::string piece;
            // Printable ASCII other than '=' stays literal, and space and tab stay literal only
            // when they are not the line's last byte, e.g. "a =b " becomes "a =3Db=20".
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last)) {
                piece = std::string(1, static_cast<char>(c));
            } else {
                std::snprintf(hex, sizeof hex, "=%02X", c);
                piece = hex;
            }
            // A soft break leaves room for the "=" that ends the line.
            if (lineLength + piece.size() > kMaxLine - 1) {
                out += "=\r\n";
                lineLength = 0;
            }
            out += piece;
            lineLength += piece.size();
        }
        // Hard breaks go only between lines, so no CRLF follows the last one.
        if (l + 1 < lines.size()) out += kCRLF;
    }
    return out;
}

std::optional<std::string> MailMessage::render(pf::Error* error) const {
    auto refuse = [&](const std::string& field, std::string_view value) -> std::optional<std::string> {
        std::string shown;
        for (unsigned char c : value) {
            if (isControl(c)) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                shown += hex;
            } else {
                shown += static_cast<char>(c);
            }
        }
        if (error)
            *error = pf::Error{"TabulinkMailErrorDomain", 1,
                               "The " + field + " address \"" + shown + "\" is not a valid e-mail address.", {}};
        return std::nullopt;
    };
    auto addresses = [&](const std::string& field, const std::vector<std::string>& list,
                         std::vector<std::string>& out) -> bool {
        for (const std::string& a : list) {
            // Blank entries are skipped rather than refused; a list that holds only blanks writes
            // no header.
            if (trimBlanks(a).empty()) continue;
            auto h = headerAddress(a);
            if (!h) {
                refuse(field, a);
                return false;
            }
            out.push_back(*h);
        }
        return true;
    };
    std::vector<std::string> fromList, toList, ccList, bccList;
    // Lists are checked in the order From, To, Cc, Bcc, and the first bad address ends the render
    // and is the one the error names.
    if (!addresses("From", {from}, fromList) || !addresses("To", to, toList) || !addresses("Cc", cc, ccList) ||
        !addresses("Bcc", bcc, bccList))
        return std::nullopt;
    // A blank sender was skipped above, so it is refused here with its value shown.
    if (fromList.empty()) return refuse("From", from);

    std::string out;
    // The Date header is always written in UTC.
    pf::DateFormatter rfcDate("EEE, dd MMM yyyy HH:mm:ss Z", "UTC");
    out += "Date: " + rfcDate.stringFromDate(date) + kCRLF;
    out += "From: " + fromList.front() + kCRLF;
    if (!toList.empty()) out += addressHeader("To", toList);
    if (!ccList.empty()) out += addressHeader("Cc", ccList);
    if (!bccList.empty()) out += addressHeader("Bcc", bccList);
    out += "Subject: " + headerText(subject) + kCRLF;
    std::string id = messageId.empty() ? madeUpMessageId(date) : messageId;
    // A supplied id that is not local@domain, such as one with brackets or spaces, is replaced by
    // a made-up one.
    if (!isBareAddress(id)) id = madeUpMessageId(date);
    out += "Message-ID: <" + id + ">" + kCRLF;
    out += std::string("MIME-Version: 1.0") + kCRLF;

    const std::string textType = std::string("Content-Type: text/") + (bodyIsHTML ? "html" : "plain") +
                                 "; charset=UTF-8" + kCRLF + "Content-Transfer-Encoding: quoted-printable" + kCRLF;
    if (attachments.empty()) {
        // Without attachments the message is a single text part: its headers, a blank line, then
        // the body.
        out += textType + kCRLF + quotedPrintable(body) + kCRLF;
        return out;
    }
    // "=_" cannot occur in quoted-printable or base64 text, so the boundary
    // never turns up inside a part.
    const std::string boundary = "=_tabulink_" + std::to_string(static_cast<long long>(date.secondsSince1970)) + "_" +
                                 std::to_string(attachments.size());
    // The boundary holds the date's seconds and the attachment count; the preamble line is shown
    // only by readers that do not understand MIME.
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"" + kCRLF + kCRLF;
    out += std::string("This is a multi-part message in MIME format.") + kCRLF;
    out += "--" + boundary + kCRLF + textType + kCRLF + quotedPrintable(body) + kCRLF;
    for (const Attachment& a : attachments) {
        // A malformed type falls back to application/octet-stream.
        std::string type = isMimeType(a.mimeType) ? a.mimeType : "application/octet-stream";
        std::string name = baseName(a.fileName);
        out += "--" + boundary + kCRLF;
        out += "Content-Type: " + type + "; " + nameParameter("name", name) + kCRLF;
        out += "Content-Disposition: attachment; " + nameParameter("filename", name) + kCRLF;
        out += std::string("Content-Transfer-Encoding: base64") + kCRLF + kCRLF;
        out += base64Lines(a.data);
    }
    // The closing delimiter is the boundary with "--" on both sides.
    out += "--" + boundary + "--" + kCRLF;
    return out;
}

}  // namespace pf::messageui
