#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace pf {

// Turns dates into text and back, with an explicit pattern or a locale's
// date and time styles.
//
// Pattern letters as the platform's formatters read them: yyyy (year), yy,
// y, MM (month 01-12), MMM ("Mar"), MMMM, dd, d, EEE ("Sun"), EEEE, HH (00-23),
// H, hh, a, mm, ss, SSS, z ("GMT", "PST"), Z, and text in single quotes
// ("'GMT'") taken as it stands. Patterns use the POSIX locale (English names,
// Western digits) unless a locale is given.
//
// Parsing is strict: the whole text must match the pattern; anything else
// gives nullopt.
//
// Time zones are IANA names ("UTC", "GMT", "Europe/Oslo"); empty means the
// machine's local zone. A formatter serves one thread at a time.
class DateFormatter {
public:
    enum class Style { None, Short, Medium, Long, Full };

    static constexpr const char* kPosixLocale = "en_US_POSIX";

    explicit DateFormatter(std::string_view pattern, std::string_view timeZone = {},
                           std::string_view locale = kPosixLocale);
    // The locale's own forms; `locale` empty means the user's (Device).
    static DateFormatter withStyles(Style dateStyle, Style timeStyle, std::string_view locale = {},
                                    std::string_view timeZone = {});
    // The locale's own form of the fields a skeleton names, in the
    // locale's order and words: "MMMd" gives "Mar 12" in English, "12. März"
    // in German. `locale` empty means the user's (Device).
    static DateFormatter withSkeleton(std::string_view skeleton, std::string_view locale = {},
                                      std::string_view timeZone = {});

    // The zone a formatter made without one names takes: the machine's,
    // unless the program set another default.
    static std::string defaultTimeZone();

    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    ~DateFormatter();

    // False when ICU refused the pattern, locale or zone; such a formatter
    // gives empty text and parses nothing.
    bool isValid() const { return format_ != nullptr; }

    std::string stringFromDate(Date date) const;
    std::optional<Date> dateFromString(std::string_view text) const;

private:
    DateFormatter() = default;
    struct Close {
        void operator()(void* f) const;
    };
    std::unique_ptr<void, Close> format_;  // the ICU date format; null when refused
};

}  // namespace pf
