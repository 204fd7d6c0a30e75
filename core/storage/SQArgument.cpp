/*
 * Maps a pf::Value onto SQArgument's variant storage and gives typed accessors that fall back to
 * an empty value when the stored kind differs. It also gives the text form used in the execution
 * trace.
 */
#include "core/storage/SQArgument.h"

#include "platform/foundation/NumberText.h"

namespace {

// Returned by reference from text() and data() on a kind mismatch, so those accessors can hand out
// a reference when no such value is stored.
const std::string kNoText;
const pf::Data kNoData;

}  // namespace

// Integers from a Value always take the signed alternative. Arrays and dictionaries become
// UnbindableTag, which the database refuses to bind.
SQArgument::Storage SQArgument::storageFor(const pf::Value& value) {
    switch (value.kind()) {
        case pf::Value::Kind::Null: return Storage();
        case pf::Value::Kind::String: return value.stringValue();
        case pf::Value::Kind::Integer: return value.integerValue();
        case pf::Value::Kind::Real: return value.doubleValue();
        case pf::Value::Kind::Boolean: return value.boolValue();
        case pf::Value::Kind::Date: return value.dateValue();
        case pf::Value::Kind::Data: return value.dataValue();
        case pf::Value::Kind::Array:
        case pf::Value::Kind::Dictionary: return UnbindableTag{};
    }
    // Reached only for a kind outside the enumerators; the result is treated as NULL.
    return Storage();
}

const std::string& SQArgument::text() const {
    const auto* s = std::get_if<std::string>(&v_);
    return s ? *s : kNoText;
}

std::int64_t SQArgument::integer() const {
    const auto* i = std::get_if<std::int64_t>(&v_);
    return i ? *i : 0;
}

std::uint64_t SQArgument::unsignedInteger() const {
    const auto* u = std::get_if<std::uint64_t>(&v_);
    return u ? *u : 0;
}

double SQArgument::real() const {
    const auto* d = std::get_if<double>(&v_);
    return d ? *d : 0;
}

bool SQArgument::boolean() const {
    const auto* b = std::get_if<bool>(&v_);
    return b ? *b : false;
}

pf::Date SQArgument::date() const {
    const auto* d = std::get_if<pf::Date>(&v_);
    return d ? *d : pf::Date{};
}

const pf::Data& SQArgument::data() const {
    const auto* d = std::get_if<pf::Data>(&v_);
    return d ? *d : kNoData;
}

std::string SQArgument::description() const {
    switch (kind()) {
        case Kind::Null: return "<null>";
        case Kind::Text: return text();
        case Kind::Integer: return std::to_string(integer());
        case Kind::UnsignedInteger: return std::to_string(unsignedInteger());
        case Kind::Real: return pf::shortestNumberText(real());
        // Booleans show as 1 or 0, the form they are bound in.
        case Kind::Boolean: return boolean() ? "1" : "0";
        case Kind::Date: return "date " + pf::shortestNumberText(date().secondsSince1970);
        // Data shows only its size, for example "<3 bytes>", never its bytes.
        case Kind::Data: return "<" + std::to_string(data().bytes.size()) + " bytes>";
        case Kind::Unbindable: return "<list or dictionary>";
    }
    return {};
}
