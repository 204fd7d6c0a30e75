// Reads arbitrary bytes as a vCard file and writes each card it takes as
// the store would. Every written card is one valid vCard 4.0 card (every
// line a property, folded, no 2.1 parameter form: no value of the input can
// start a line or a card), reading it gives the same contact and the same
// value in every line kept, and writing that again gives the same text.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/addressbook/ContactCard.h"
#include "platform/addressbook/VCardReader.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/platform/addressbook/VCard4Check.h"

namespace {

using namespace pf::addressbook;

// The contact with the values' places in their card (item groups) left
// out: the writer may give a value a group of its own.
ContactFields withoutPlaces(ContactFields f) {
    auto clear = [](auto& list) {
        for (auto& v : list) v.identifier.clear();
    };
    clear(f.phoneNumbers);
    clear(f.emailAddresses);
    clear(f.postalAddresses);
    clear(f.dates);
    clear(f.urlAddresses);
    clear(f.contactRelations);
    clear(f.socialProfiles);
    clear(f.instantMessageAddresses);
    return f;
}

// What a kept line says, as its kind of value reads: its components, its
// list, its text, or the bytes of its inline data. The same after a save,
// whatever escapes the save had to write (a 2.1 line's "," is "\," in 4.0).
// Line breaks are LF in a card's text, however the value wrote them.
std::vector<std::string> meaning(const VCardProperty& p) {
    if (auto text = p.inlineBase64())
        if (auto data = ContactImage::fromBase64(*text).data())
            return {"inline data", std::string(data->bytes.begin(), data->bytes.end())};
    std::vector<std::string> pieces;
    switch (valueKindOf(p.name)) {
        case VCardValueKind::Compound: pieces = p.components(); break;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    VCardReader reader(input);
    int items = 0;
    while (auto item = reader.next()) {
        FUZZ_CHECK(++items <= static_cast<int>(size));  // every item moves the reader on
        if (!item->ok) continue;
        const ContactCard first = ContactCard::fromVCard(item->card);
        for (const ContactSortOrder order : {ContactSortOrder::GivenName, ContactSortOrder::FamilyName}) {
            const std::string written = first.toVCardText(order);
            const std::string fault = tabulink::test::invalidVCard4(written);
            if (!fault.empty()) std::fprintf(stderr, "%s\n%s\n", fault.c_str(), written.c_str());
            FUZZ_CHECK(fault.empty());

            VCardReader again(written);
            auto back = again.next();
            WRITTEN_CHECK(back && back->ok && !again.next());
            const ContactCard second = ContactCard::fromVCard(back->card);
            WRITTEN_CHECK(second.isGroup == first.isGroup);
            WRITTEN_CHECK(second.identifier() == first.identifier());
            WRITTEN_CHECK(second.group == first.group);
            WRITTEN_CHECK(second.members == first.members);
            WRITTEN_CHECK(second.categories == first.categories);
            // Every kept line again, saying the same.
            std::vector<std::vector<std::string>> keptBefore, keptAfter;
            for (const VCardProperty& p : first.unknown) keptBefore.push_back(meaning(p));
            for (const VCardProperty& p : second.unknown) keptAfter.push_back(meaning(p));
            if (keptBefore != keptAfter)
                for (const auto* card : {&first, &second})
                    for (const VCardProperty& p : card->unknown) std::fprintf(stderr, "kept: %s\n", p.raw.c_str());
            WRITTEN_CHECK(keptBefore == keptAfter);
            WRITTEN_CHECK(withoutPlaces(second.contact) == withoutPlaces(first.contact));
            WRITTEN_CHECK(second.keptTypes == first.keptTypes);
            const std::string again2 = second.toVCardText(order);
            if (again2 != written) std::fprintf(stderr, "written again:\n%s\n", again2.c_str());
            WRITTEN_CHECK(again2 == written);
        }
    }
    return 0;
}
