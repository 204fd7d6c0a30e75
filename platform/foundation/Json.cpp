#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <cmath>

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

Value toValue(const json& j) {
    switch (j.type()) {
        case json::value_t::null: return Value();
        case json::value_t::boolean: return Value(j.get<bool>());
        case json::value_t::number_integer: return Value(static_cast<long long>(j.get<std::int64_t>()));
        case json::value_t::number_unsigned: {
            auto u = j.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<long long>(u));
            return Value(static_cast<double>(u));
        }
        case json::value_t::number_float: return Value(j.get<double>());
        case json::value_t::string: return Value(j.get<std::string>());
        case json::value_t::array: {
            Array items;
            items.reserve(j.size());
            for (const auto& item : j) items.push_back(toValue(item));
            return Value(std::move(items));
        }
        case json::value_t::object: {
            Dictionary dict;
            for (auto it = j.begin(); it != j.end(); ++it) dict[it.key()] = toValue(it.value());
            return Value(std::move(dict));
        }
        default: return Value();
    }
}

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
    // The parser itself keeps its own stack; the depth check stops a value
    // nested deep enough to exhaust the stack of the conversion below.
    bool tooDeep = false;
    json::parser_callback_t limit = [&tooDeep](int depth, json::parse_event_t, json&) {
        if (depth >= kMaxDepth) tooDeep = true;  // depth counts from 0 at the top
        return !tooDeep;
    };
    json j;
    try {
        j = json::parse(text.begin(), text.end(), limit);
    } catch (const json::exception& e) {
        // parse_error for malformed text, out_of_range for a number past what
        // a double holds ("1e999"): both are text this reader cannot take.
        if (error) *error = readError(e.what());
        return std::nullopt;
    }
    if (tooDeep) {
        if (error) *error = readError("nested deeper than " + std::to_string(kMaxDepth));
        return std::nullopt;
    }
    return toValue(j);
}

std::optional<std::string> Json::textFromValue(const Value& value, bool pretty, Error* error) {
    json j;
    if (!toJson(value, 1, j, error)) return std::nullopt;
    // Text that is not UTF-8 is written with U+FFFD rather than refused.
    return j.dump(pretty ? 4 : -1, ' ', false, json::error_handler_t::replace);
}

}  // namespace pf
