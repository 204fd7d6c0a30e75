#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pf::net {

// Header fields in the order they were added, each name with the case it was
// given; names compare without regard to case. A value type.
//
// Values holding CR, LF or NUL, and names that are not HTTP tokens, are
// refused: a value taken from outside can never add a header line of its own.
class HTTPHeaderFields {
public:
    using Field = std::pair<std::string, std::string>;

    // Sets `name` to `value`: the first field of that name takes the value
    // (and keeps its place), later ones go; a new name is appended. Returns
    // false, changing nothing, for an invalid name or value.
    bool set(std::string_view name, std::string_view value);
    // Appends a field even when the name is present (Set-Cookie lines).
    bool add(std::string_view name, std::string_view value);
    void remove(std::string_view name);

    // The values of `name` joined by ", " (nullopt when absent).
    std::optional<std::string> value(std::string_view name) const;
    // Each value of `name` on its own, in order.
    std::vector<std::string> values(std::string_view name) const;
    bool contains(std::string_view name) const;

    const std::vector<Field>& fields() const { return fields_; }
    // One field per name, values of repeated names joined by ", ", in the
    // order of each name's first appearance.
    std::vector<Field> combined() const;
    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }

    static bool isValidName(std::string_view name);
    static bool isValidValue(std::string_view value);

private:
    std::vector<Field> fields_;
};

}  // namespace pf::net
