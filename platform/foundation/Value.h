#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace pf {

// Seconds since 1970-01-01 00:00:00 UTC. A distinct type so that a date and a
// plain number stay apart inside a Value.
struct Date {
    double secondsSince1970 = 0;
    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

// Raw bytes, kept apart from text.
struct Data {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Data&, const Data&) = default;
};

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

// The property-list value: what user defaults, notification user info,
// property-list files, keyed archives and JSON carry. Null stands for an
// absent value (nil). Values are copied deeply; they are cheap for the small
// settings and records the system keeps in them.
class Value {
public:
    enum class Kind { Null, String, Integer, Real, Boolean, Date, Data, Array, Dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(bool b) : v_(b) {}
    Value(pf::Date d) : v_(d) {}
    Value(pf::Data d) : v_(std::move(d)) {}
    Value(pf::Array a) : v_(std::make_shared<pf::Array>(std::move(a))) {}
    Value(pf::Dictionary d) : v_(std::make_shared<pf::Dictionary>(std::move(d))) {}

    Value(const Value& o);
    Value& operator=(const Value& o);
    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isString() const { return kind() == Kind::String; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isReal() const { return kind() == Kind::Real; }
    bool isNumber() const { return isInteger() || isReal() || isBoolean(); }
    bool isBoolean() const { return kind() == Kind::Boolean; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isData() const { return kind() == Kind::Data; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }

    // Lenient readers with the platform's conversions: a number read as text
    // gives its decimal form, text read as a number is prefix-parsed ("3abc"
    // is 3), a boolean is true for a non-zero number or text whose first
    // significant character is Y, y, T, t or 1-9. Anything else gives the
    // empty value of the asked type.
    std::string stringValue() const;
    std::int64_t integerValue() const;
    int intValue() const;  // clamped to the int range
    double doubleValue() const;
    bool boolValue() const;
    pf::Date dateValue() const;                 // Date, or 0 when not a date
    const pf::Data& dataValue() const;          // empty when not data
    const pf::Array& arrayValue() const;        // empty when not an array
    const pf::Dictionary& dictionaryValue() const;  // empty when not a dictionary

    // Mutable access; turns a null value into an empty array or dictionary,
    // and asserts on any other kind.
    pf::Array& mutableArray();
    pf::Dictionary& mutableDictionary();

    // Dictionary lookup; a missing key or a non-dictionary gives null.
    const Value& operator[](const std::string& key) const;
    bool has(const std::string& key) const;

    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, std::string, std::int64_t, double, bool, pf::Date, pf::Data,
                 std::shared_ptr<pf::Array>, std::shared_ptr<pf::Dictionary>>
        v_;
};

}  // namespace pf
