#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/addressbook/LabeledValue.h"

namespace pf::addressbook {

// Which value of a multi-valued field (the phone numbers, ...) stands where
// a value of an earlier version of it stood: equal values first, in order,
// then the others by label and place, by label, and at last in order. So a
// value changed in place pairs with the value it was, and a value added or
// removed with none.
struct ValueAlignment {
    std::vector<long> newOfOld;  // per earlier value: the value now in its place, or -1: gone
    std::vector<long> oldOfNew;  // per value now: the earlier one it takes the place of, or -1: new
};

// Pairs the values of `before` and `after` in passes: each pass pairs, in
// order, the values left whose pair `same` accepts.
template <typename T>
ValueAlignment alignInPasses(const std::vector<T>& before, const std::vector<T>& after,
                             const std::vector<std::function<bool(const T&, const T&)>>& passes) {
    ValueAlignment a{std::vector<long>(before.size(), -1), std::vector<long>(after.size(), -1)};
    for (const auto& same : passes)
        for (std::size_t n = 0; n < after.size(); ++n) {
            if (a.oldOfNew[n] >= 0) continue;
            for (std::size_t o = 0; o < before.size(); ++o)
                if (a.newOfOld[o] < 0 && same(before[o], after[n])) {
                    a.newOfOld[o] = static_cast<long>(n);
                    a.oldOfNew[n] = static_cast<long>(o);
                    break;
                }
        }
    return a;
}

template <typename T>
ValueAlignment alignValues(const std::vector<LabeledValue<T>>& before, const std::vector<LabeledValue<T>>& after) {
    using V = LabeledValue<T>;
    return alignInPasses<V>(before, after,
                            {[](const V& a, const V& b) { return a == b; },
                             [](const V& a, const V& b) { return a.label == b.label && a.identifier == b.identifier; },
                             [](const V& a, const V& b) { return a.label == b.label; },
                             [](const V&, const V&) { return true; }});
}

}  // namespace pf::addressbook
