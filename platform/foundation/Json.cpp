#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Dates.h"

namespace pf {
namespace {

using nlohmann::json;

Error readError(const std::string& what) {
    return Error{kCocoaErrorDomain, Json::kJsonReadError, "The JSON text could not be read: " + what, {}};
}

Error writeError(const std::string& what) {
    return Error{kCocoaErrorDomain, Json::kJsonWriteError, "The JSON text could not be written: " + what, {}};
}

// Builds the value as the parser reads, with no document of the parser's own
// in between: each array or object is made once, in the program's values, so
// a reply costs its value alone and an array of many objects reads in time
// linear in its length. The nesting is counted as it grows and refused past
// kMaxDepth, before the conversions that walk a value recursively see it.
class ValueBuilder {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    bool null() { return put(Value()); }
    bool boolean(bool b) { return put(Value(b)); }
    bool number_integer(number_integer_t i) { return put(Value(static_cast<long long>(i))); }
    bool number_unsigned(number_unsigned_t u) {
        // Past the 64-bit signed range a whole number is kept as a real.
        if (u <= static_cast<number_unsigned_t>(INT64_MAX)) return put(Value(static_cast<long long>(u)));
        return put(Value(static_cast<double>(u)));
    }
    bool number_float(number_float_t d, const string_t&) { return put(Value(d)); }
    bool string(string_t& s) { return put(Value(std::move(s))); }
    bool binary(binary_t&) { return put(Value()); }  // JSON text has no binary values

    bool start_object(std::size_t) { return open(true); }
    bool key(string_t& k) {
        open_.back().key = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        // A malformed text, or a number past what a double holds ("1e999"):
        // both are text this reader cannot take.
        // The parser quotes the token it stopped at, which may be most of
        // the text (a string that never ends): the start says enough.
        constexpr std::size_t kMostQuoted = 300;
        const std::string_view what = e.what();
        error_.assign(what.substr(0, kMostQuoted));
        if (what.size() > kMostQuoted) error_ += "...";
        return false;
    }

    // The value read, once the parser has taken the whole text.
    std::optional<Value> take() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    struct Open {
        bool isObject = false;
        Array items;
        Dictionary entries;
        std::string key;  // the entry the next value is for, in an object
    };

    bool open(bool isObject) {
        if (open_.size() >= static_cast<std::size_t>(Json::kMaxDepth)) {
            error_ = "nested deeper than " + std::to_string(Json::kMaxDepth);
            return false;
        }
        open_.emplace_back();
        open_.back().isObject = isObject;
        return true;
    }

    bool close() {
        Open done = std::move(open_.back());
        open_.pop_back();
        return put(done.isObject ? Value(std::move(done.entries)) : Value(std::move(done.items)));
    }

    bool put(Value v) {
        if (open_.empty()) {
            root_ = std::move(v);
        } else if (open_.back().isObject) {
            // A key given twice keeps its last value.
            open_.back().entries[open_.back().key] = std::move(v);
        } else {
            open_.back().items.push_back(std::move(v));
        }
        return true;
    }

    std::vector<Open> open_;  // the arrays and objects begun and not yet ended, outermost first
    std::optional<Value> root_;
    std::string error_;
};

bool toJson(const Value& v, int depth, json& out, Error* error) {
    if (depth > Json::kMaxDepth) {
        if (error) *error = writeError("nested deeper than " + std::to_string(Json::kMaxDepth));
        return false;
    }
    switch (v.kind()) {
        case Value::Kind::Null: out = nullptr; return true;
        case Value::Kind::String: out = v.stringValue(); return true;
        case Value::Kind::Integer: out = v.integerValue(); return true;
        case Value::Kind::Real:
            if (!std::isfinite(v.doubleValue())) {
                if (error) *error = writeError("a real that is not finite");
                return false;
            }
            out = v.doubleValue();
            return true;
        case Value::Kind::Boolean: out = v.boolValue(); return true;
        case Value::Kind::Date: out = iso8601String(v.dateValue()); return true;
        case Value::Kind::Data: out = base64Encode(v.dataValue()); return true;
        case Value::Kind::Array:
            out = json::array();
            for (const auto& item : v.arrayValue()) {
                json j;
                if (!toJson(item, depth + 1, j, error)) return false;
                out.push_back(std::move(j));
            }
            return true;
        case Value::Kind::Dictionary:
            out = json::object();
            for (const auto& [key, item] : v.dictionaryValue()) {
                json j;
                if (!toJson(item, depth + 1, j, error)) return false;
                out[key] = std::move(j);
            }
            return true;
    }
    return false;
}

}  // namespace

std::optional<Value> Json::valueFromText(std::string_view text, Error* error) {
    ValueBuilder builder;
    bool read = false;
    try {
        read = json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const json::exception& e) {
        if (error) *error = readError(e.what());
        return std::nullopt;
    }
    std::optional<Value> value = builder.take();
    if (!read || !value) {
        if (error) *error = readError(builder.error().empty() ? "not a JSON text" : builder.error());
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> Json::textFromValue(const Value& value, bool pretty, Error* error) {
    json j;
    if (!toJson(value, 1, j, error)) return std::nullopt;
    // Text that is not UTF-8 is written with U+FFFD rather than refused.
    return j.dump(pretty ? 4 : -1, ' ', false, json::error_handler_t::replace);
}

}  // namespace pf
