// Reads arbitrary bytes as a vCard file and writes each card it takes as
// the store would. Every written card is one valid vCard 4.0 card (every
// line a property, folded, no 2.1 parameter form: no value of the input can
// start a line or a card), reading it gives the same contact, and writing
// that again gives the same text.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>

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
            if (second.unknown.size() != first.unknown.size())
                for (const auto* card : {&first, &second})
                    for (const VCardProperty& p : card->unknown) std::fprintf(stderr, "kept: %s\n", p.raw.c_str());
            WRITTEN_CHECK(second.unknown.size() == first.unknown.size());
            WRITTEN_CHECK(withoutPlaces(second.contact) == withoutPlaces(first.contact));
            WRITTEN_CHECK(second.keptTypes == first.keptTypes);
            const std::string again2 = second.toVCardText(order);
            if (again2 != written) std::fprintf(stderr, "written again:\n%s\n", again2.c_str());
            WRITTEN_CHECK(again2 == written);
        }
    }
    return 0;
}
