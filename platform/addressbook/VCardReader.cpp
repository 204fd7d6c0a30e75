#include "platform/addressbook/VCardReader.h"

#include <algorithm>

#include "platform/addressbook/VCardProperty.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"

namespace pf::addressbook {

namespace {

// BEGIN:VCARD or END:VCARD, in any case, with blanks around. Asked of every
// line, so it looks at the length before anything else.
bool isMarker(std::string_view line, std::string_view marker) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.size() != marker.size()) return false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != marker[i]) return false;
    }
    return true;
}

// The encoding a line's parameters declare: ENCODING=<value>, or a bare 2.1
// encoding word; empty for none. The same words elsewhere (another
// parameter's value) declare nothing.
std::string declaredEncoding(std::string_view line) {
    bool quoted = false;
    std::size_t start = std::string_view::npos;  // the parameter being read
    for (std::size_t i = 0; i <= line.size(); ++i) {
        const char c = i < line.size() ? line[i] : ':';
        if (c == '"') quoted = !quoted;
        if (quoted || (c != ';' && c != ':')) continue;
        if (start != std::string_view::npos) {
            const std::string_view param = line.substr(start, i - start);
            const std::size_t eq = param.find('=');
            if (eq != std::string_view::npos) {
                if (equalsIgnoringCase(trim(param.substr(0, eq)), "ENCODING")) return trim(param.substr(eq + 1));
            } else {
                const std::string word = trim(param);
                for (const char* bare : {"QUOTED-PRINTABLE", "BASE64", "B"})
                    if (equalsIgnoringCase(word, bare)) return word;
            }
        }
        if (c == ':') return {};
        start = i + 1;
    }
    return {};
}

// Whether a line, read on from a quote state that it carries on, reaches
// the colon that ends its parameters.
bool reachesValue(std::string_view line, bool& quoted) {
    for (const char c : line) {
        if (c == '"') quoted = !quoted;
        else if (c == ':' && !quoted) return true;
    }
    return false;
}

// A quoted-printable line is joined across its soft line breaks.
bool declaresQuotedPrintable(std::string_view line) {
    return equalsIgnoringCase(declaredEncoding(line), "QUOTED-PRINTABLE");
}

// A line that declares base64 data: 2.1 lets the data run on over lines
// that do not begin with a blank, up to an empty line.
bool declaresBase64(std::string_view line) {
    const std::string encoding = declaredEncoding(line);
    return equalsIgnoringCase(encoding, "BASE64") || equalsIgnoringCase(encoding, "B");
}

bool isBase64Line(std::string_view line) {
    if (line.empty()) return false;
    for (const char c : line)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              c == '=' || c == ' ' || c == '\t'))
            return false;
    return true;
}

// "AGENT:" (any group, any case) with nothing after the colon: a 2.1 AGENT
// whose card follows on the next lines.
bool introducesEmbeddedCard(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !trim(line.substr(colon + 1)).empty()) return false;
    std::string_view name = line.substr(0, std::min(line.find(';'), colon));
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    return equalsIgnoringCase(trim(name), "AGENT");
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A BEGIN:VCARD line, also after byte-order marks and blanks (two files
// joined, the first cut short; a line indented by mistake): inside a card
// that never ended it begins the next card, never a fold of the last line.
bool isCardStart(std::string_view line) {
    for (;;) {
        if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
        else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        else break;
    }
    return isMarker(line, "BEGIN:VCARD");
}

// A line that ends in BEGIN:VCARD (any case, blanks after it) with
// something before it.
bool endsWithCardStart(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    constexpr std::string_view marker = "BEGIN:VCARD";
    if (line.size() <= marker.size()) return false;
    return equalsIgnoringCase(line.substr(line.size() - marker.size()), marker) &&
           !trim(line.substr(0, line.size() - marker.size())).empty();
}

std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The bare parameters 2.1 writers give (TEL;CELL;PREF), as a line's head
// may hold them: type and encoding words. A word of a value
// ("Main St;Springfield") is none of them.
bool isBareParameterWord(std::string_view word) {
    for (const char* known : {"HOME", "WORK", "CELL", "VOICE", "FAX", "PREF", "PAGER", "MSG", "INTERNET",
                              "QUOTED-PRINTABLE", "BASE64", "8BIT", "7BIT"})
        if (equalsIgnoringCase(word, known)) return true;
    return false;
}

// Whether a line that is no property line begins as one with parameters
// and has no colon: [group "."] name, then ";" and parameters up to its
// end, each "name=value" (a value quoted or not) or a bare 2.1 word. Such
// a line is a property that lost its colon (TEL;TYPE=cell), not the piece
// of a value a lost fold leaves: that has no parameter after its first
// word ("1 Main St;Springfield;IL", "Smith;Ann").
bool isPropertyWithoutColon(std::string_view line) {
    std::size_t i = endOfVCardPropertyName(line);
    if (i >= line.size() || line[i] != ';') return false;
    while (i < line.size()) {
        if (line[i] != ';') return false;
        const std::size_t start = ++i;
        bool quoted = false;
        for (; i < line.size() && (quoted || line[i] != ';'); ++i) {
            if (line[i] == '"') quoted = !quoted;
            else if (line[i] == ':' && !quoted) return false;
        }
        const std::string_view piece = line.substr(start, i - start);
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            if (!isBareParameterWord(trim(piece))) return false;
        } else {
            const std::string_view name = piece.substr(0, eq);
            if (name.empty() || !std::all_of(name.begin(), name.end(), isVCardNameCharacter)) return false;
        }
    }
    return true;
}

// Caret escapes of parameter values: ^n a line break, ^^ a caret, ^' a quote.
std::string decodeCarets(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '^' && i + 1 < v.size() && (v[i + 1] == 'n' || v[i + 1] == '^' || v[i + 1] == '\'')) {
            const char n = v[++i];
            out += n == 'n' ? '\n' : n == '^' ? '^' : '"';
        } else {
            out += v[i];
        }
    }
    return out;
}

VCardParameter parseParameter(std::string_view text) {
    VCardParameter p;
    // A phone's own label as 2.1 writers give it: X-CUSTOM(<label>), the
    // label perhaps after "CHARSET=...," and "ENCODING=QUOTED-PRINTABLE,".
    // One value, the text between the brackets, read by whoever uses it.
    const std::string whole = trim(text);
    if (hasPrefixIgnoringCase(whole, "X-CUSTOM(") && whole.back() == ')') {
        p.name = "X-CUSTOM";
        p.values.push_back(whole.substr(9, whole.size() - 10));
        return p;
    }
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        // A bare 2.1 parameter.
        const std::string word = asciiUpper(trim(text));
        const bool encoding = word == "QUOTED-PRINTABLE" || word == "BASE64" || word == "B" || word == "8BIT" ||
                              word == "7BIT";
        p.name = encoding ? "ENCODING" : "TYPE";
        p.values.push_back(trim(text));
        return p;
    }
    p.name = asciiUpper(trim(text.substr(0, eq)));
    std::string current;
    bool quoted = false;
    for (const char c : text.substr(eq + 1)) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            p.values.push_back(decodeCarets(current));
            current.clear();
        } else {
            current += c;
        }
    }
    p.values.push_back(decodeCarets(current));
    return p;
}

// Whether `bytes` begin with "BEGIN" (any case) in UTF-16 units of the
// order `bigEndian` says: a card file's text without its byte-order mark.
bool beginsWithUtf16Begin(std::string_view bytes, bool bigEndian) {
    constexpr std::string_view word = "BEGIN";
    if (bytes.size() < word.size() * 2) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        const char low = bytes[2 * k + (bigEndian ? 1 : 0)], high = bytes[2 * k + (bigEndian ? 0 : 1)];
        if (high != 0 || (low != word[k] && low != word[k] - 'A' + 'a')) return false;
    }
    return true;
}

}  // namespace

bool decodeCardFile(std::string& bytes, std::string* problem) {
    auto refuse = [&](const char* why) {
        if (problem) *problem = why;
        return false;
    };
    const std::string_view b(bytes);
    if (b.starts_with(std::string_view("\xFF\xFE\0\0", 4)) || b.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        return refuse("its text is UTF-32, which the address book does not read; save it as UTF-8");
    const bool little = b.starts_with("\xFF\xFE"), big = b.starts_with("\xFE\xFF");
    if (!little && !big) {
        if (beginsWithUtf16Begin(b, false) || beginsWithUtf16Begin(b, true))
            return refuse("its text is UTF-16 without a byte-order mark, which the address book cannot tell apart; "
                          "save it as UTF-8");
        return true;
    }
    // An odd last byte is no character.
    std::u16string units;
    units.reserve(b.size() / 2);
    for (std::size_t i = 2; i + 1 < b.size(); i += 2) {
        const auto first = static_cast<unsigned char>(b[i]), second = static_cast<unsigned char>(b[i + 1]);
        units.push_back(static_cast<char16_t>(little ? first | (second << 8) : (first << 8) | second));
    }
    bytes = utf16ToUtf8(units);
    return true;
}

VCardProperty parseVCardLine(std::string_view logical) {
    VCardProperty p;
    std::size_t i = 0;
    while (i < logical.size() && logical[i] != ';' && logical[i] != ':') ++i;
    if (i >= logical.size()) {
        p.value = std::string(logical);
        return p;
    }
    const std::string_view fullName = logical.substr(0, i);
    const std::size_t dot = fullName.find('.');
    std::string_view group = dot == std::string_view::npos ? std::string_view() : fullName.substr(0, dot);
    std::string_view name = dot == std::string_view::npos ? fullName : fullName.substr(dot + 1);
    // One group at most ("item1.TEL"), as the grammar has it.
    bool good = !name.empty() && (dot == std::string_view::npos || !group.empty());
    for (char c : name) good = good && isVCardNameCharacter(c);
    for (char c : group) good = good && isVCardNameCharacter(c);
    if (!good) {
        p.value = std::string(logical);
        return p;
    }
    p.group = std::string(group);
    p.name = asciiUpper(name);
    while (i < logical.size() && logical[i] == ';') {
        const std::size_t start = ++i;
        bool quoted = false;
        while (i < logical.size() && (quoted || (logical[i] != ';' && logical[i] != ':'))) {
            if (logical[i] == '"') quoted = !quoted;
            ++i;
        }
        const std::string_view text = logical.substr(start, i - start);
        if (!trim(text).empty()) p.parameters.push_back(parseParameter(text));
    }
    if (i >= logical.size()) {
        // No colon: no property, whatever its start looked like.
        p = VCardProperty{};
        p.value = std::string(logical);
        return p;
    }
    ++i;
    p.head = std::string(logical.substr(0, i));
    p.value = std::string(logical.substr(i));
    return p;
}

bool VCardReader::peekPhysical(PhysicalLine& out) {
    const std::size_t savedPos = pos_;
    const int savedLine = lineNumber_;
    const bool got = readPhysical(out);
    pos_ = savedPos;
    lineNumber_ = savedLine;
    return got;
}

bool VCardReader::readPhysical(PhysicalLine& out) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
    std::size_t next = end;
    if (next < text_.size()) {
        // CRLF, and CRs before one (CR CR LF: a CRLF file converted once
        // more), end one line; a CR alone ends one too.
        std::size_t crs = next;
        while (crs < text_.size() && text_[crs] == '\r') ++crs;
        if (crs < text_.size() && text_[crs] == '\n')
            next = crs + 1;
        else
            ++next;
    }
    out.content = text_.substr(pos_, end - pos_);
    out.raw = text_.substr(pos_, next - pos_);
    out.number = ++lineNumber_;
    pos_ = next;
    return true;
}

std::optional<VCardReader::Item> VCardReader::next() {
    PhysicalLine pl;
    // Whatever stands between cards is not part of any; but a line that
    // ends in BEGIN:VCARD after something else begins a card that is named
    // as skipped, never dropped without a word. A byte-order mark (at the
    // start of a file, or of a file joined on) is no such thing.
    std::string problem;
    for (;;) {
        if (!readPhysical(pl)) return std::nullopt;
        std::string_view content = pl.content;
        if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
        if (isCardStart(content)) break;
        if (endsWithCardStart(content)) {
            problem = "something stands before its BEGIN:VCARD";
            break;
        }
    }
    Item item;
    item.line = pl.number;
    item.card.line = pl.number;
    item.problem = std::move(problem);
    std::size_t bytes = pl.raw.size();
    int nested = 0;
    bool agentOpen = false;  // the last line was an AGENT whose card follows
    bool versionSeen = false;
    bool laterVersion = false;  // the card's first VERSION said 3.0 or 4.0
    std::string embedded;    // the lines of that card so far
    for (;;) {
        const std::size_t lineStart = pos_;
        const int lineNumberBefore = lineNumber_;
        PhysicalLine first;
        if (!readPhysical(first)) {
            if (item.problem.empty()) item.problem = "the card has no END:VCARD";
            return item;
        }
        if (nested == 0 && isMarker(first.content, "END:VCARD")) {
            item.ok = item.problem.empty();
            if (!item.ok) item.card = VCard{};
            if (item.ok && item.card.version() == "2.1")
                for (VCardProperty& p : item.card.properties) p.legacyText = true;
            return item;
        }
        if (nested == 0 && !agentOpen && isCardStart(first.content)) {
            // A card that never ended: it ends here, and the next one begins
            // with this line.
            pos_ = lineStart;
            lineNumber_ = lineNumberBefore;
            if (item.problem.empty())
                item.problem = "the card has no END:VCARD before the card at line " + std::to_string(first.number);
            item.card = VCard{};
            return item;
        }
        if (!item.problem.empty()) {
            // Skipping to its end; an embedded card's end is not the end.
            if (isMarker(first.content, "BEGIN:VCARD") && (nested > 0 || agentOpen)) ++nested;
            else if (nested > 0 && isMarker(first.content, "END:VCARD")) --nested;
            agentOpen = nested == 0 && introducesEmbeddedCard(first.content);
            continue;
        }

        std::string logical(first.content);
        std::string raw(first.raw);
        // A writer may fold the parameters themselves: the encoding is what
        // all of them declare, not the part on the first line (a fold
        // after "B" of "B=" is no bare BASE64).
        std::string_view parameters = first.content;
        std::string foldedParameters;
        bool quoted = false;
        if (!reachesValue(first.content, quoted)) {
            foldedParameters = first.content;
            const std::size_t savedPos = pos_;
            const int savedLine = lineNumber_;
            PhysicalLine folded;
            while (foldedParameters.size() <= kMaxCardBytes && readPhysical(folded) && !folded.content.empty() &&
                   (folded.content[0] == ' ' || folded.content[0] == '\t')) {
                const std::string_view piece = folded.content.substr(1);
                foldedParameters.append(piece);
                if (reachesValue(piece, quoted)) break;
            }
            pos_ = savedPos;
            lineNumber_ = savedLine;
            parameters = foldedParameters;
        }
        const bool quotedPrintable = declaresQuotedPrintable(parameters);
        // Only 2.1 (or a card that has not said its version yet) lets base64
        // data run on over unindented lines.
        const bool base64 = nested == 0 && !laterVersion && declaresBase64(parameters);
        // The next card's BEGIN ends this line, whatever it begins with,
        // unless an AGENT's card is on its way.
        const bool agentLine = introducesEmbeddedCard(first.content);
        PhysicalLine more;
        while (peekPhysical(more)) {
            if (nested == 0 && !agentOpen && !agentLine && isCardStart(more.content)) break;
            if (quotedPrintable && !logical.empty() && logical.back() == '=' &&
                !isMarker(more.content, "END:VCARD")) {
                logical.pop_back();
                logical.append(more.content);
            } else if (!more.content.empty() && (more.content[0] == ' ' || more.content[0] == '\t')) {
                logical.append(more.content.substr(1));
            } else if (base64 && isBase64Line(more.content)) {
                logical.append(more.content);
            } else {
                break;
            }
            readPhysical(more);
            raw.append(more.raw);
            if (bytes + raw.size() > kMaxCardBytes) break;
        }
        bytes += raw.size();
        if (bytes > kMaxCardBytes) {
            item.problem = "the card is larger than 16 MiB";
            continue;
        }
        if (logical.find('\0') != std::string::npos || raw.find('\0') != std::string::npos) {
            item.problem = "a NUL byte at line " + std::to_string(first.number);
            continue;
        }
        std::vector<VCardProperty>& props = item.card.properties;
        const bool begins = isMarker(logical, "BEGIN:VCARD");
        if (nested > 0 || (agentOpen && begins)) {
            // The card of a 2.1 AGENT: kept in the AGENT line, as the value
            // a 3.0 AGENT would hold.
            if (begins) ++nested;
            else if (isMarker(logical, "END:VCARD")) --nested;
            props.back().raw += raw;
            embedded += logical;
            embedded += '\n';
            if (nested == 0) {
                props.back().value = escapeVCardText(embedded);
                props.back().embeddedCard = true;
                embedded.clear();
                agentOpen = false;
            }
            continue;
        }
        if (props.size() >= kMaxProperties) {
            item.problem = "the card has more than 10000 lines";
            continue;
        }
        // A line that begins with a blank here follows BEGIN:VCARD, which
        // nothing continues: the blank is no part of it.
        std::size_t lead = 0;
        while (lead < logical.size() && (logical[lead] == ' ' || logical[lead] == '\t')) ++lead;
        VCardProperty p = parseVCardLine(std::string_view(logical).substr(lead));
        // In 3.0 and 4.0 every line is a property or a fold: one that is
        // neither is a fold that lost its blank, and goes on the line before
        // (but VERSION, and an AGENT's card, which take no more). A property
        // that lost its colon is no fold: it stays a line of its own, with
        // no name, which the card leaves out.
        if (p.name.empty() && laterVersion && lead == 0 && !trim(logical).empty() && !props.empty() &&
            !props.back().name.empty() && props.back().name != "VERSION" && !props.back().embeddedCard &&
            !isPropertyWithoutColon(logical)) {
            props.back().value += logical;
            props.back().raw += raw;
            agentOpen = false;
            continue;
        }
        p.raw = std::move(raw);
        p.line = first.number;
        agentOpen = introducesEmbeddedCard(std::string_view(logical).substr(lead));
        if (p.name == "VERSION" && !versionSeen) {
            versionSeen = true;
            laterVersion = trim(p.value) == "3.0" || trim(p.value) == "4.0";
        }
        props.push_back(std::move(p));
    }
}

}  // namespace pf::addressbook
