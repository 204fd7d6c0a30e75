#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/Value.h"

// One value handed to a statement for one "?" or ":name" parameter. It keeps
// the caller's type, so the database can bind it the way that type asks for:
// text as text, whole numbers as 64-bit integers, booleans as 1 or 0, reals as
// doubles, data as a blob, a date as text or seconds, nothing as NULL.
//
// Built implicitly from the values callers have at hand, so
// `db.executeUpdate(sql, "name", 42, pf::Data{...}, nullptr)` just works.
class SQArgument {
public:
    enum class Kind {
        Null,
        Text,
        Integer,          // signed 64-bit
        UnsignedInteger,  // unsigned 64-bit; stored with the same 64 bits as a signed integer
        Real,
        Boolean,
        Date,
        Data,
        Unbindable,  // a list or dictionary Value: SQL has no form for it
    };

    SQArgument() = default;
    SQArgument(std::nullptr_t) {}
    SQArgument(std::nullopt_t) {}
    SQArgument(const char* text) : v_(text ? Storage(std::string(text)) : Storage()) {}
    SQArgument(std::string text) : v_(std::move(text)) {}
    SQArgument(std::string_view text) : v_(std::string(text)) {}
    SQArgument(bool b) : v_(b) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !(std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)))
    SQArgument(T i) : v_(static_cast<std::int64_t>(i)) {}
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool> && sizeof(T) >= sizeof(std::int64_t))
    SQArgument(T i) : v_(static_cast<std::uint64_t>(i)) {}
    template <std::floating_point T>
    SQArgument(T d) : v_(static_cast<double>(d)) {}
    SQArgument(pf::Date date) : v_(date) {}
    SQArgument(pf::Data data) : v_(std::move(data)) {}
    SQArgument(const pf::Value& value) : v_(storageFor(value)) {}
    template <typename T>
    SQArgument(const std::optional<T>& value) : SQArgument(value ? SQArgument(*value) : SQArgument()) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Each gives the stored value when kind() matches, else an empty one.
    const std::string& text() const;
    std::int64_t integer() const;
    std::uint64_t unsignedInteger() const;
    double real() const;
    bool boolean() const;
    pf::Date date() const;
    const pf::Data& data() const;

    // For the execution trace: the value as readable text.
    std::string description() const;

private:
    struct UnbindableTag {};
    using Storage = std::variant<std::monostate, std::string, std::int64_t, std::uint64_t, double, bool, pf::Date,
                                 pf::Data, UnbindableTag>;
    static Storage storageFor(const pf::Value& value);

    Storage v_;
};

// Positional arguments: the first binds parameter 1.
using SQArguments = std::vector<SQArgument>;
// Named arguments: the key "name" binds the parameter ":name".
using SQParameterDictionary = std::map<std::string, SQArgument>;
