// Names in the order their language writes them: each locale's own
// letters, case left out, accents counting only between otherwise equal
// names; and a collator used from many threads at once.
#include "platform/foundation/Collator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Device.h"

namespace {

int sign(int n) { return (n > 0) - (n < 0); }

// Orders the languages themselves give (their alphabets), not ICU's output.
TEST(Collator, EachLocaleOrdersNamesAsItsLanguageDoes) {
    const struct {
        const char* locale;
        const char* first;
        const char* second;
        int order;  // -1: first before second
    } cases[] = {
        // Code points would put every one of these after Z.
        {"en_US", "Émile", "Zoë", -1},
        {"en_US", "Ólafur", "Zygmunt", -1},
        {"en_US", "Łucja", "Maja", -1},
        {"de_DE", "Åsa", "Zoë", -1},
        {"de_DE", "Öberg", "Olsen", -1},  // Ö is an O with its dots: with Oberg, before Olsen
        {"de_DE", "Öberg", "Ozon", -1},
        {"sv_SE", "Åsa", "Zoë", 1},       // Å, Ä, Ö are the last three letters
        {"sv_SE", "Åsa", "Ängla", -1},
        {"sv_SE", "Ängla", "Öberg", -1},
        {"sv_SE", "Øystein", "Zygmunt", 1},
        {"pl_PL", "Lars", "Łucja", -1},   // Ł follows L
        {"pl_PL", "Łucja", "Maja", -1},
        {"pl_PL", "Lucja", "Łucja", -1},
        {"pl_PL", "Ósemka", "Oskar", 1},  // Ó follows O
        // Case is no difference; accents are one only between equal names.
        {"en_US", "anna", "Anna", 0},
        {"en_US", "ZOË", "zoë", 0},
        {"en_US", "Zoe", "Zoë", -1},
        {"en_US", "Zoë", "Zoey", -1},
        {"en_US", "", "a", -1},
        {"xx_NOWHERE", "Émile", "Zoë", -1},  // an unknown locale orders as English does
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.first + " / " + c.second);
        const pf::Collator& collator = pf::Collator::forLocale(c.locale);
        EXPECT_EQ(sign(collator.compare(c.first, c.second)), c.order);
        EXPECT_EQ(sign(collator.compare(c.second, c.first)), -c.order);
    }
    // One collator per locale, kept.
    EXPECT_EQ(&pf::Collator::forLocale("sv_SE"), &pf::Collator::forLocale("sv_SE"));
}

TEST(Collator, TheUsersLocaleDecides) {
    pf::Device& device = pf::Device::shared();
    const std::string saved = device.locale();
    device.setLocale("sv_SE");
    EXPECT_GT(pf::compareLocalized("Åsa", "Zoë"), 0);
    device.setLocale("de_DE");
    EXPECT_LT(pf::compareLocalized("Åsa", "Zoë"), 0);
    EXPECT_EQ(&pf::Collator::current(), &pf::Collator::forLocale("de_DE"));
    device.setLocale(saved);
}

TEST(Collator, ThreadsSortAtOnceAndAgree) {
    std::vector<std::string> names = {"Zoë", "Åsa", "émile", "Lars", "Łucja", "Øystein", "Ängla", "adam", "Émile"};
    const pf::Collator& collator = pf::Collator::forLocale("sv_SE");
    std::vector<std::string> expected = names;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const auto& a, const auto& b) { return collator.compare(a, b) < 0; });
    std::atomic<int> disagreements{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                std::vector<std::string> mine = names;
                std::stable_sort(mine.begin(), mine.end(),
                                 [&](const auto& a, const auto& b) { return collator.compare(a, b) < 0; });
                if (mine != expected) ++disagreements;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(disagreements, 0);
    EXPECT_EQ(expected.front(), "adam");
    EXPECT_EQ(expected.back(), "Øystein");
}

}  // namespace
