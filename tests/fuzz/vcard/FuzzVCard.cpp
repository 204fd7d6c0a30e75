// Reads arbitrary bytes as a vCard file and writes each card it takes as
// the store would. Every written card is one valid card of its version (3.0
// and 4.0 stay, 2.1 becomes 3.0 (a group 4.0) without a 2.1 parameter form;
// every line a property python3-vobject reads, folded: no value of the
// input can start a line or a card),
// reading it gives the same contact and the same value in every line kept,
// and writing that again gives the same text. A card with one field
// changed reads the same in every other field and kept line.
#include <cstddef>
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/addressbook/CardLines.h"
#include "platform/addressbook/ContactCard.h"
#include "platform/addressbook/VCardReader.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/platform/addressbook/VCardCheck.h"

namespace {

using namespace pf::addressbook;
using tabulink::test::withoutPlaces;

// What a kept line says, as its kind of value reads: its components, its
// list, its text, or the bytes of its inline data. The same after a save,
// whatever escapes the save had to write (a 2.1 line's "," is "\," in 3.0).
// Line breaks are LF in a card's text, however the value wrote them. A name
// or an address says nothing more with empty parts at its end.
// Inline data of no bytes is the text it is, as the writer writes it.
std::vector<std::string> meaning(const VCardProperty& p) {
    // Control characters are no part of inline data, nor of its data: form.
    VCardProperty clean = p;
    clean.value = cleanText(p.value);
    if (auto text = clean.inlineBase64())
        if (auto data = ContactImage::fromBase64(*text).data(); data && !data->bytes.empty())
            return {"inline data", std::string(data->bytes.begin(), data->bytes.end())};
    std::vector<std::string> pieces;
    switch (valueKindOf(p.name)) {
        case VCardValueKind::Compound:
            pieces = p.components();
            // A converted name or address has all its parts: the empty ones
            // at its end say nothing.
            if (p.name == "N" || p.name == "ADR")
                while (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
            break;
        case VCardValueKind::List: pieces = p.listValues(); break;
        default: pieces = {p.text()};
    }
    for (std::string& piece : pieces) {
        std::string lf;
        for (std::size_t i = 0; i < piece.size(); ++i) {
            if (piece[i] == '\r' && i + 1 < piece.size() && piece[i + 1] == '\n') continue;
            lf += piece[i] == '\r' ? '\n' : piece[i];
        }
        piece.swap(lf);
    }
    return pieces;
}

// Says what was written before a property of it fails.
#define WRITTEN_CHECK(condition)                                          \
    do {                                                                  \
        if (!(condition)) std::fprintf(stderr, "written:\n%s\n", written.c_str()); \
        FUZZ_CHECK(condition);                                            \
    } while (0)

// The one card of `written`; a failed property when there is not one.
ContactCard readBack(const std::string& written) {
    VCardReader again(written);
    auto back = again.next();
    WRITTEN_CHECK(back && back->ok && !again.next());
    return ContactCard::fromVCard(back->card);
}

std::vector<std::vector<std::string>> keptMeanings(const ContactCard& card) {
    std::vector<std::vector<std::string>> out;
    for (const VCardProperty* p : card.keptLines()) out.push_back(meaning(*p));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const pf::Date now{1e9};
    VCardReader reader(input);
    int items = 0;
    while (auto item = reader.next()) {
        FUZZ_CHECK(++items <= static_cast<int>(size));  // every item moves the reader on
        if (!item->ok) continue;
        const ContactCard first = ContactCard::fromVCard(item->card);
        const std::string version = first.asRead->version;
        const bool converted = version != "3.0" && version != "4.0";
        const std::string written = first.toVCardText(now);
        const std::string fault = tabulink::test::invalidVCard(written, first.writtenVersion(), converted);
        if (!fault.empty()) std::fprintf(stderr, "%s\n%s\n", fault.c_str(), written.c_str());
        FUZZ_CHECK(fault.empty());

        const ContactCard second = readBack(written);
        WRITTEN_CHECK(second.isGroup == first.isGroup);
        WRITTEN_CHECK(second.identifier() == first.identifier());
        WRITTEN_CHECK(second.group == first.group);
        WRITTEN_CHECK(second.members == first.members);
        WRITTEN_CHECK(second.categories == first.categories);
        // Every kept line again, saying the same.
        if (keptMeanings(first) != keptMeanings(second)) {
            const auto a = keptMeanings(first), b = keptMeanings(second);
            std::fprintf(stderr, "kept lines: %zu, then %zu\n", a.size(), b.size());
            for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k)
                if (a[k] != b[k]) {
                    std::fprintf(stderr, "kept line %zu differs:\n%s\n%s\n", k, first.keptLines()[k]->raw.c_str(),
                                 second.keptLines()[k]->raw.c_str());
                    break;
                }
        }
        WRITTEN_CHECK(keptMeanings(first) == keptMeanings(second));
        WRITTEN_CHECK(withoutPlaces(second.contact) == withoutPlaces(first.contact));
        const std::string again = second.toVCardText(now);
        if (again != written) std::fprintf(stderr, "written again:\n%s\n", again.c_str());
        WRITTEN_CHECK(again == written);

        // An edit of one field changes that field alone: the rest of the
        // card, its kept lines included, reads as before.
        if (first.isGroup) continue;
        ContactCard edited = second;
        edited.contact.jobTitle = "Fuzzed\\title, with; all \"of\" it";
        const std::string editedText = edited.toVCardText(now);
        const std::string editFault = tabulink::test::invalidVCard(editedText, second.writtenVersion(), false);
        if (!editFault.empty()) std::fprintf(stderr, "%s\n%s\n", editFault.c_str(), editedText.c_str());
        FUZZ_CHECK(editFault.empty());
        ContactCard third = readBack(editedText);
        WRITTEN_CHECK(third.contact.jobTitle == edited.contact.jobTitle);
        third.contact.jobTitle = second.contact.jobTitle;
        if (!(withoutPlaces(third.contact) == withoutPlaces(second.contact)) || keptMeanings(third) != keptMeanings(second))
            std::fprintf(stderr, "edited:\n%s\n", editedText.c_str());
        WRITTEN_CHECK(withoutPlaces(third.contact) == withoutPlaces(second.contact));
        WRITTEN_CHECK(third.categories == second.categories);
        WRITTEN_CHECK(keptMeanings(third) == keptMeanings(second));
    }
    return 0;
}
