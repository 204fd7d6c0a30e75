/*
 * Keeps header fields as an ordered list of name and value pairs. set and add refuse invalid names
 * and values before changing anything. Lookups scan the whole list comparing names without regard
 * to case, so repeated names stay separate until value or combined joins them.
 */
#include "platform/net/HTTPHeaderFields.h"

#include <cstring>

#include "platform/foundation/Strings.h"

namespace pf::net {

bool HTTPHeaderFields::isValidName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        // Refuses NUL, other controls, space, DEL and every non-ASCII byte. Refusing NUL here also
        // matters for the strchr below, which would otherwise match its terminator.
        if (u <= 32 || u >= 127) return false;
        if (std::strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
    }
    return true;
}

bool HTTPHeaderFields::isValidValue(std::string_view value) {
    for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

bool HTTPHeaderFields::set(std::string_view name, std::string_view value) {
    if (!isValidName(name) || !isValidValue(value)) return false;
    bool found = false;
    // For example, fields A=1, a=2, B=3 followed by set("A","x") leave A=x, B=3.
    for (auto it = fields_.begin(); it != fields_.end();) {
        if (equalsIgnoringCase(it->first, name)) {
            if (!found) {
                it->second = std::string(value);
                found = true;
                ++it;
            } else {
                it = fields_.erase(it);
            }
        } else {
            ++it;
        }
    }
    if (!found) fields_.emplace_back(std::string(name), std::string(value));
    return true;
}

bool HTTPHeaderFields::add(std::string_view name, std::string_view value) {
    if (!isValidName(name) || !isValidValue(value)) return false;
    fields_.emplace_back(std::string(name), std::string(value));
    return true;
}

void HTTPHeaderFields::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return equalsIgnoringCase(f.first, name); });
}

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const {
    std::optional<std::string> out;
    for (const auto& f : fields_) {
        if (!equalsIgnoringCase(f.first, name)) continue;
        // Joined in list order, so "a" then "b" gives "a, b".
        if (out) {
            *out += ", " + f.second;
        } else {
            out = f.second;
        }
    }
    return out;
}

std::vector<std::string> HTTPHeaderFields::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& f : fields_)
        if (equalsIgnoringCase(f.first, name)) out.push_back(f.second);
    return out;
}

bool HTTPHeaderFields::contains(std::string_view name) const {
    for (const auto& f : fields_)
        if (equalsIgnoringCase(f.first, name)) return true;
    return false;
}

// Quadratic in the number of names, since each field is matched against every field already
// collected.
std::vector<HTTPHeaderFields::Field> HTTPHeaderFields::combined() const {
    std::vector<Field> out;
    for (const auto& f : fields_) {
        bool merged = false;
        for (auto& o : out) {
            if (equalsIgnoringCase(o.first, f.first)) {
                o.second += ", " + f.second;
                merged = true;
                break;
            }
        }
        if (!merged) out.push_back(f);
    }
    return out;
}

}  // namespace pf::net
