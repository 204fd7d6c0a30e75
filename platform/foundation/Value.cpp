/*
 * Implements Value, a variant whose alternatives are in the same order as Kind, so kind() is just
 * the variant's index. Arrays and dictionaries are held behind shared_ptr, but the copy
 * constructor clones them, so no two Values share a container, while a move hands the pointer
 * over. The scalar readers convert between string, number and boolean. The data and container
 * accessors return references to static empty objects when the kind differs.
 */
#include "platform/foundation/Value.h"

#include <cassert>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "platform/foundation/Strings.h"

namespace pf {
namespace {

// These are returned by reference from the accessors and from operator[], so they must outlive
// every call.
const Value kNull;
const Data kEmptyData;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;

// std::to_chars with no precision writes the shortest text that reads back to the same double, for
// example 0.1 as "0.1" and 1e300 as "1e+300". 64 bytes is enough for any double.
std::string realText(double d) {
    // Shortest text that reads back to the same double.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

}  // namespace

// Cloning one container copies each element Value through this same constructor, so nested arrays
// and dictionaries are copied deeply too.
Value::Value(const Value& o) {
    switch (o.kind()) {
        case Kind::Array: v_ = std::make_shared<pf::Array>(*std::get<std::shared_ptr<pf::Array>>(o.v_)); break;
        case Kind::Dictionary:
            v_ = std::make_shared<pf::Dictionary>(*std::get<std::shared_ptr<pf::Dictionary>>(o.v_));
            break;
        default: v_ = o.v_; break;
    }
}

// The copy is made before v_ is replaced, so o stays valid even when it lives inside this value's
// own array or dictionary, as in v = v["k"].
Value& Value::operator=(const Value& o) {
    if (this != &o) {
        Value copy(o);
        v_ = std::move(copy.v_);
    }
    return *this;
}

// A boolean reads as "1" or "0". Dates, data, containers and null give "".
std::string Value::stringValue() const {
    switch (kind()) {
        case Kind::String: return std::get<std::string>(v_);
        case Kind::Integer: return std::to_string(std::get<std::int64_t>(v_));
        case Kind::Real: return realText(std::get<double>(v_));
        case Kind::Boolean: return std::get<bool>(v_) ? "1" : "0";
        default: return {};
    }
}

std::int64_t Value::integerValue() const {
    switch (kind()) {
        case Kind::String: return pf::integerValue(std::get<std::string>(v_));
        case Kind::Integer: return std::get<std::int64_t>(v_);
        // NaN gives 0, and values at or beyond ±2^63 saturate instead of overflowing the cast.
        // Anything else truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
        case Kind::Real: {
            double d = std::get<double>(v_);
            if (std::isnan(d)) return 0;
            if (d >= 9.2233720368547758e18) return INT64_MAX;
            if (d <= -9.2233720368547758e18) return INT64_MIN;
            return static_cast<std::int64_t>(d);
        }
        case Kind::Boolean: return std::get<bool>(v_) ? 1 : 0;
        default: return 0;
    }
}

// Example: a Real of 3e9 gives 3000000000 from integerValue, which is clamped here to INT_MAX.
int Value::intValue() const {
    std::int64_t i = integerValue();
    if (i > INT_MAX) return INT_MAX;
    if (i < INT_MIN) return INT_MIN;
    return static_cast<int>(i);
}

double Value::doubleValue() const {
    switch (kind()) {
        case Kind::String: return pf::doubleValue(std::get<std::string>(v_));
        case Kind::Integer: return static_cast<double>(std::get<std::int64_t>(v_));
        case Kind::Real: return std::get<double>(v_);
        case Kind::Boolean: return std::get<bool>(v_) ? 1.0 : 0.0;
        // Only doubleValue reads a date, as its seconds; integerValue and boolValue give 0 and
        // false for one.
        case Kind::Date: return std::get<pf::Date>(v_).secondsSince1970;
        default: return 0;
    }
}

bool Value::boolValue() const {
    switch (kind()) {
        case Kind::String: return pf::boolValue(std::get<std::string>(v_));
        case Kind::Integer: return std::get<std::int64_t>(v_) != 0;
        case Kind::Real: return std::get<double>(v_) != 0;
        case Kind::Boolean: return std::get<bool>(v_);
        default: return false;
    }
}

// A non-date gives Date{}, which is 0 seconds.
pf::Date Value::dateValue() const { return isDate() ? std::get<pf::Date>(v_) : pf::Date{}; }

const pf::Data& Value::dataValue() const { return isData() ? std::get<pf::Data>(v_) : kEmptyData; }

const pf::Array& Value::arrayValue() const {
    return isArray() ? *std::get<std::shared_ptr<pf::Array>>(v_) : kEmptyArray;
}

const pf::Dictionary& Value::dictionaryValue() const {
    return isDictionary() ? *std::get<std::shared_ptr<pf::Dictionary>>(v_) : kEmptyDictionary;
}

// A null value becomes an empty array in place. Because copies never share containers, edits reach
// only this Value.
pf::Array& Value::mutableArray() {
    if (isNull()) v_ = std::make_shared<pf::Array>();
    assert(isArray());
    return *std::get<std::shared_ptr<pf::Array>>(v_);
}

pf::Dictionary& Value::mutableDictionary() {
    if (isNull()) v_ = std::make_shared<pf::Dictionary>();
    assert(isDictionary());
    return *std::get<std::shared_ptr<pf::Dictionary>>(v_);
}

// The returned reference stays valid only until this dictionary is changed or destroyed.
const Value& Value::operator[](const std::string& key) const {
    if (!isDictionary()) return kNull;
    const auto& d = dictionaryValue();
    auto it = d.find(key);
    return it == d.end() ? kNull : it->second;
}

bool Value::has(const std::string& key) const { return isDictionary() && dictionaryValue().count(key) > 0; }

// Containers are compared by content rather than by pointer. Scalars compare as variants, so
// Integer 1 and Real 1.0 are unequal, as is a NaN with itself.
bool operator==(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Value::Kind::Array: return a.arrayValue() == b.arrayValue();
        case Value::Kind::Dictionary: return a.dictionaryValue() == b.dictionaryValue();
        default: return a.v_ == b.v_;
    }
}

}  // namespace pf
