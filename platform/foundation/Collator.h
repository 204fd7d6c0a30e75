#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pf {

// Orders texts as a language writes them (ICU's collation for a locale),
// without regard to case: "Émile" before "Zoë" in English, "Åsa" after "Zoë"
// in Swedish, "Łucja" between "Lars" and "Maja" in Polish. Accents still
// count where the letters are otherwise equal ("Zoe" before "Zoë").
//
// Opening a locale's collation costs far more than a comparison: each is
// opened once, at its first use, and kept for the life of the process.
//
// Thread safety: every function from any thread. Each thread compares with
// a copy of its own, so no comparison waits for another.
class Collator {
public:
    // The collation of `locale` ("de_DE", "sv_SE"); the root order (as
    // English sorts) for a locale ICU does not know.
    static const Collator& forLocale(const std::string& locale);
    // The collation of the user's locale (Device::locale()), read at each call.
    static const Collator& current();

    // <0, 0 or >0. Texts that are not valid UTF-8 compare by what ICU makes
    // of them, never failing.
    int compare(std::string_view a, std::string_view b) const;

    const std::string& locale() const { return locale_; }

    struct State;
    Collator(std::string locale, std::unique_ptr<State> state);
    ~Collator();
    Collator(const Collator&) = delete;
    Collator& operator=(const Collator&) = delete;

private:
    const std::string locale_;
    const std::unique_ptr<State> state_;
};

// Collator::current().compare(a, b): the user's name order, as every list
// of names the user sees is sorted.
int compareLocalized(std::string_view a, std::string_view b);

}  // namespace pf
