/*
 * Escapes UTF-8 text into HTML character references and turns references back into text, working
 * on UTF-16 units throughout. Escaping converts the text to units and looks each unit up by
 * bisection in a table sorted by unit. It writes that unit's reference, or, in the ASCII variant,
 * a decimal number for units from 128, and converts runs of untouched units back together.
 * Unescaping makes one forward pass, bounds each candidate reference by its ';' within ten units,
 * and resolves it through referenceValue, which matches names against the full table and reads
 * numbers through numericValue. The two constant tables are the only shared data.
 */
#include "sms/HTMLEntityAdditions.h"

#include <algorithm>

#include "platform/foundation/Format.h"
#include "platform/foundation/Unicode.h"

namespace {

// Sorted by unit, for the search by bisection.
constexpr HTMLEscapeMap kMarkupTable[] = {
    {"&quot;", 34}, {"&amp;", 38}, {"&apos;", 39}, {"&lt;", 60}, {"&gt;", 62}, {"&OElig;", 338},
    {"&oelig;", 339}, {"&Scaron;", 352}, {"&scaron;", 353}, {"&Yuml;", 376}, {"&circ;", 710}, {"&tilde;", 732},
    {"&ensp;", 8194}, {"&emsp;", 8195}, {"&thinsp;", 8201}, {"&zwnj;", 8204}, {"&zwj;", 8205}, {"&lrm;", 8206},
    {"&rlm;", 8207}, {"&ndash;", 8211}, {"&mdash;", 8212}, {"&lsquo;", 8216}, {"&rsquo;", 8217},
    {"&sbquo;", 8218}, {"&ldquo;", 8220}, {"&rdquo;", 8221}, {"&bdquo;", 8222}, {"&dagger;", 8224},
    {"&Dagger;", 8225}, {"&permil;", 8240}, {"&lsaquo;", 8249}, {"&rsaquo;", 8250}, {"&euro;", 8364},
};

// Holds every name the unescaper accepts, matched there by a linear scan in referenceValue. It is
// also the table of the ASCII escape, where bisection needs the same strict order by unit: an
// entry out of order would simply never be found.
constexpr HTMLEscapeMap kUnicodeTable[] = {
    {"&quot;", 34}, {"&amp;", 38}, {"&apos;", 39}, {"&lt;", 60}, {"&gt;", 62}, {"&nbsp;", 160},
    {"&iexcl;", 161}, {"&cent;", 162}, {"&pound;", 163}, {"&curren;", 164}, {"&yen;", 165}, {"&brvbar;", 166},
    {"&sect;", 167}, {"&uml;", 168}, {"&copy;", 169}, {"&ordf;", 170}, {"&laquo;", 171}, {"&not;", 172},
    {"&shy;", 173}, {"&reg;", 174}, {"&macr;", 175}, {"&deg;", 176}, {"&plusmn;", 177}, {"&sup2;", 178},
    {"&sup3;", 179}, {"&acute;", 180}, {"&micro;", 181}, {"&para;", 182}, {"&middot;", 183}, {"&cedil;", 184},
    {"&sup1;", 185}, {"&ordm;", 186}, {"&raquo;", 187}, {"&frac14;", 188}, {"&frac12;", 189}, {"&frac34;", 190},
    {"&iquest;", 191}, {"&Agrave;", 192}, {"&Aacute;", 193}, {"&Acirc;", 194}, {"&Atilde;", 195},
    {"&Auml;", 196}, {"&Aring;", 197}, {"&AElig;", 198}, {"&Ccedil;", 199}, {"&Egrave;", 200},
    {"&Eacute;", 201}, {"&Ecirc;", 202}, {"&Euml;", 203}, {"&Igrave;", 204}, {"&Iacute;", 205},
    {"&Icirc;", 206}, {"&Iuml;", 207}, {"&ETH;", 208}, {"&Ntilde;", 209}, {"&Ograve;", 210}, {"&Oacute;", 211},
    {"&Ocirc;", 212}, {"&Otilde;", 213}, {"&Ouml;", 214}, {"&times;", 215}, {"&Oslash;", 216},
    {"&Ugrave;", 217}, {"&Uacute;", 218}, {"&Ucirc;", 219}, {"&Uuml;", 220}, {"&Yacute;", 221},
    {"&THORN;", 222}, {"&szlig;", 223}, {"&agrave;", 224}, {"&aacute;", 225}, {"&acirc;", 226},
    {"&atilde;", 227}, {"&auml;", 228}, {"&aring;", 229}, {"&aelig;", 230}, {"&ccedil;", 231},
    {"&egrave;", 232}, {"&eacute;", 233}, {"&ecirc;", 234}, {"&euml;", 235}, {"&igrave;", 236},
    {"&iacute;", 237}, {"&icirc;", 238}, {"&iuml;", 239}, {"&eth;", 240}, {"&ntilde;", 241}, {"&ograve;", 242},
    {"&oacute;", 243}, {"&ocirc;", 244}, {"&otilde;", 245}, {"&ouml;", 246}, {"&divide;", 247},
    {"&oslash;", 248}, {"&ugrave;", 249}, {"&uacute;", 250}, {"&ucirc;", 251}, {"&uuml;", 252},
    {"&yacute;", 253}, {"&thorn;", 254}, {"&yuml;", 255}, {"&OElig;", 338}, {"&oelig;", 339}, {"&Scaron;", 352},
    {"&scaron;", 353}, {"&Yuml;", 376}, {"&fnof;", 402}, {"&circ;", 710}, {"&tilde;", 732}, {"&Alpha;", 913},
    {"&Beta;", 914}, {"&Gamma;", 915}, {"&Delta;", 916}, {"&Epsilon;", 917}, {"&Zeta;", 918}, {"&Eta;", 919},
    {"&Theta;", 920}, {"&Iota;", 921}, {"&Kappa;", 922}, {"&Lambda;", 923}, {"&Mu;", 924}, {"&Nu;", 925},
    {"&Xi;", 926}, {"&Omicron;", 927}, {"&Pi;", 928}, {"&Rho;", 929}, {"&Sigma;", 931}, {"&Tau;", 932},
    {"&Upsilon;", 933}, {"&Phi;", 934}, {"&Chi;", 935}, {"&Psi;", 936}, {"&Omega;", 937}, {"&alpha;", 945},
    {"&beta;", 946}, {"&gamma;", 947}, {"&delta;", 948}, {"&epsilon;", 949}, {"&zeta;", 950}, {"&eta;", 951},
    {"&theta;", 952}, {"&iota;", 953}, {"&kappa;", 954}, {"&lambda;", 955}, {"&mu;", 956}, {"&nu;", 957},
    {"&xi;", 958}, {"&omicron;", 959}, {"&pi;", 960}, {"&rho;", 961}, {"&sigmaf;", 962}, {"&sigma;", 963},
    {"&tau;", 964}, {"&upsilon;", 965}, {"&phi;", 966}, {"&chi;", 967}, {"&psi;", 968}, {"&omega;", 969},
    {"&thetasym;", 977}, {"&upsih;", 978}, {"&piv;", 982}, {"&ensp;", 8194}, {"&emsp;", 8195},
    {"&thinsp;", 8201}, {"&zwnj;", 8204}, {"&zwj;", 8205}, {"&lrm;", 8206}, {"&rlm;", 8207}, {"&ndash;", 8211},
    {"&mdash;", 8212}, {"&lsquo;", 8216}, {"&rsquo;", 8217}, {"&sbquo;", 8218}, {"&ldquo;", 8220},
    {"&rdquo;", 8221}, {"&bdquo;", 8222}, {"&dagger;", 8224}, {"&Dagger;", 8225}, {"&bull;", 8226},
    {"&hellip;", 8230}, {"&permil;", 8240}, {"&prime;", 8242}, {"&Prime;", 8243}, {"&lsaquo;", 8249},
    {"&rsaquo;", 8250}, {"&oline;", 8254}, {"&frasl;", 8260}, {"&euro;", 8364}, {"&image;", 8465},
    {"&weierp;", 8472}, {"&real;", 8476}, {"&trade;", 8482}, {"&alefsym;", 8501}, {"&larr;", 8592},
    {"&uarr;", 8593}, {"&rarr;", 8594}, {"&darr;", 8595}, {"&harr;", 8596}, {"&crarr;", 8629}, {"&lArr;", 8656},
    {"&uArr;", 8657}, {"&rArr;", 8658}, {"&dArr;", 8659}, {"&hArr;", 8660}, {"&forall;", 8704},
    {"&part;", 8706}, {"&exist;", 8707}, {"&empty;", 8709}, {"&nabla;", 8711}, {"&isin;", 8712},
    {"&notin;", 8713}, {"&ni;", 8715}, {"&prod;", 8719}, {"&sum;", 8721}, {"&minus;", 8722}, {"&lowast;", 8727},
    {"&radic;", 8730}, {"&prop;", 8733}, {"&infin;", 8734}, {"&ang;", 8736}, {"&and;", 8743}, {"&or;", 8744},
    {"&cap;", 8745}, {"&cup;", 8746}, {"&int;", 8747}, {"&there4;", 8756}, {"&sim;", 8764}, {"&cong;", 8773},
    {"&asymp;", 8776}, {"&ne;", 8800}, {"&equiv;", 8801}, {"&le;", 8804}, {"&ge;", 8805}, {"&sub;", 8834},
    {"&sup;", 8835}, {"&nsub;", 8836}, {"&sube;", 8838}, {"&supe;", 8839}, {"&oplus;", 8853},
    {"&otimes;", 8855}, {"&perp;", 8869}, {"&sdot;", 8901}, {"&lceil;", 8968}, {"&rceil;", 8969},
    {"&lfloor;", 8970}, {"&rfloor;", 8971}, {"&lang;", 9001}, {"&rang;", 9002}, {"&loz;", 9674},
    {"&spades;", 9824}, {"&clubs;", 9827}, {"&hearts;", 9829}, {"&diams;", 9830},
};

// Pins the entry counts the header states; changing either table breaks the build until these and
// the header agree.
static_assert(std::size(kMarkupTable) == 33);
static_assert(std::size(kUnicodeTable) == 253);

// Whether `units` spell the ASCII text `ascii`.
bool spells(std::u16string_view units, const char* ascii) {
    // Each ASCII byte is widened to one unit and compared; running out of units first fails, and
    // the final test rejects units left over, so a match needs equal length as well as equal
    // units.
    std::size_t i = 0;
    for (; ascii[i] != '\0'; ++i)
        if (i >= units.size() || units[i] != static_cast<char16_t>(static_cast<unsigned char>(ascii[i]))) return false;
    return i == units.size();
}

// The reference's value when `digits` are all digits of `base` (at least
// one) and it lies from 1 up to 65534 and is no surrogate (half of a pair
// is no character, and two such references would make one character of
// text that held none); nullopt otherwise.
std::optional<char16_t> numericValue(std::u16string_view digits, int base) {
    // Covers "&#x;": four units long, so it passes the size check, but it leaves no digits.
    if (digits.empty()) return std::nullopt;
    long value = 0;
    for (char16_t c : digits) {
        int d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else return std::nullopt;
        // Within ten units, "&#" and ";" leave seven decimal digits and "&#x" and ";" six hex
        // ones, far inside the range of long.
        value = value * base + d;  // at most 7 digits: no overflow
    }
    // Example: "&#0;" and "&#xFFFF;" (65535) are refused, while "&#65;" gives 65.
    if (value < 1 || value >= 65535) return std::nullopt;
    if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
    return static_cast<char16_t>(value);
}

// The unit `reference` (from "&" to ";") stands for, or nullopt.
std::optional<char16_t> referenceValue(std::u16string_view reference) {
    // The shortest names, such as "&lt;", have four units and the longest, "&thetasym;", ten, both
    // counting the ';'; this bound also makes reading reference[2] below safe.
    if (reference.size() < 4 || reference.size() > 10) return std::nullopt;
    if (reference[1] != u'#') {
        for (const HTMLEscapeMap& e : kUnicodeTable)
            if (spells(reference, e.escapeSequence)) return e.unit;
        return std::nullopt;
    }
    // Example: "&#x41;" (six units) passes "41" in base 16 and "&#65;" (five units) passes "65" in
    // base 10; both give 65.
    if (reference[2] == u'x' || reference[2] == u'X') return numericValue(reference.substr(3, reference.size() - 4), 16);
    return numericValue(reference.substr(2, reference.size() - 3), 10);
}

}  // namespace

// Spans over arrays of static storage, so they stay valid for the whole run of the program.
std::span<const HTMLEscapeMap> gHTMLMarkupEscapeTable() { return kMarkupTable; }
std::span<const HTMLEscapeMap> gHTMLUnicodeEscapeTable() { return kUnicodeTable; }

std::optional<std::string> he_stringByEscapingHTMLUsingTable(std::string_view text,
                                                            std::span<const HTMLEscapeMap> table,
                                                            bool escapingUnicode) {
    if (text.empty()) return std::string();
    // Invalid UTF-8 yields nullopt with nothing written, rather than a partial result.
    if (!pf::isValidUtf8(text)) return std::nullopt;
    const std::u16string units = pf::utf8ToUtf16(text);
    std::string out;
    std::u16string run;  // unchanged units waiting to be appended
    // Untouched units are converted to UTF-8 a run at a time, so both halves of a surrogate pair
    // left unescaped reach utf16ToUtf8 together rather than one by one.
    auto flush = [&] {
        out += pf::utf16ToUtf8(run);
        run.clear();
    };
    for (char16_t unit : units) {
        // lower_bound gives the first entry whose unit is not below `unit`, and the equality test
        // below tells a hit from a neighbour; '<' (60) lands on "&lt;".
        auto it = std::lower_bound(table.begin(), table.end(), unit,
                                   [](const HTMLEscapeMap& e, char16_t u) { return e.unit < u; });
        if (it != table.end() && it->unit == unit) {
            flush();
            out += it->escapeSequence;
        } else if (escapingUnicode && unit >= 128) {
            flush();
            out += pf::format("&#%d;", static_cast<int>(unit));
        } else {
            run += unit;
        }
    }
    // The last run has no escaped unit after it to trigger a flush.
    flush();
    return out;
}

std::optional<std::string> he_stringByEscapingForHTML(std::string_view text) {
    return he_stringByEscapingHTMLUsingTable(text, kMarkupTable, false);
}

std::optional<std::string> he_stringByEscapingForAsciiHTML(std::string_view text) {
    return he_stringByEscapingHTMLUsingTable(text, kUnicodeTable, true);
}

std::string he_stringByUnescapingFromHTML(std::string_view text) {
    // Without any '&' there is no reference, and the text comes back without a round trip through
    // UTF-16.
    if (text.find('&') == std::string_view::npos) return std::string(text);
    const std::u16string units = pf::utf8ToUtf16(text);
    std::u16string out;
    out.reserve(units.size());
    // One pass from the start, in time linear in the text. A reference runs
    // from its "&" to the first ";" before the next "&": the same one a
    // reading from the end finds, where each "&" bounds the one before it.
    // A reference is at most kMaxReference units long, so only that far is
    // looked at for its ";"; a replacement is never read again.
    constexpr std::size_t kMaxReference = 10;
    std::size_t from = 0;  // units[from, ...) is not yet copied
    // Each search starts at `from`, just after the last '&' looked at or after the last replaced
    // reference, so the loop always moves forward.
    for (std::size_t amp = units.find(u'&'); amp != std::u16string::npos; amp = units.find(u'&', from)) {
        out.append(units, from, amp - from);
        from = amp + 1;
        // The '&' goes out as written first and is overwritten by the reference's unit only when
        // one resolves.
        out.push_back(u'&');
        // `end` lets `semi` reach at most amp + 9, a reference of ten units with its ';'.
        const std::size_t end = std::min(units.size(), amp + kMaxReference);
        std::size_t semi = amp + 1;
        while (semi < end && units[semi] != u';' && units[semi] != u'&') ++semi;
        // No ';' within reach, or another '&' before it: this '&' stays literal and the next
        // search starts right after it. Example: in "&amp &lt;" the first '&' is kept and "&lt;"
        // becomes '<'.
        if (semi >= end || units[semi] != u';') continue;
        const std::u16string_view reference(units.data() + amp, semi - amp + 1);
        if (auto unit = referenceValue(reference)) {
            out.back() = *unit;
            // Skipping past the ';' keeps the replacement from being read again: "&amp;lt;"
            // becomes "&lt;", not '<'.
            from = semi + 1;
        }
    }
    // The text after the last '&' or resolved reference.
    out.append(units, from, std::u16string::npos);
    return pf::utf16ToUtf8(out);
}
