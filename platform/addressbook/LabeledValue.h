#pragma once

#include <string>
#include <utility>

namespace pf::addressbook {

// One value of a multi-valued field (a phone number, an address, ...) with
// its label: a standard one (Labels.h), one the user typed, or none (empty).
// `identifier` ties the value to its place in the card it came from (the
// card's item group, such as "item2", when it had one); a new value leaves
// it empty.
template <typename T>
struct LabeledValue {
    LabeledValue() = default;
    LabeledValue(std::string label_, T value_, std::string identifier_ = {})
        : label(std::move(label_)), value(std::move(value_)), identifier(std::move(identifier_)) {}

    std::string label;
    T value{};
    std::string identifier;

    friend bool operator==(const LabeledValue&, const LabeledValue&) = default;
};

}  // namespace pf::addressbook
