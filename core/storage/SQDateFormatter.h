#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

// Turns dates into text and back with a fixed pattern, for dates kept in a
// database as text. Always in UTC and the POSIX (en_US) conventions, so a
// stored text means the same instant on every machine and in every season.
//
// Pattern fields: yyyy (year, four digits) or y (year, as many digits as it
// has), MM or M (month), dd or d (day), HH or H (hour 0-23), mm or m (minute),
// ss or s (second), S... (fraction of a second, one digit per S). Two letters
// pad with a zero; one letter does not. Text in single quotes is literal ('' is
// a quote), and so is every character that is not a letter.
//
// Immutable once made; safe to share between threads.
class SQDateFormatter {
public:
    // Null when the pattern holds a field this formatter does not know
    // ("EEE", "yy", "a", ...): a formatter that silently dropped a field would
    // store dates that do not read back.
    static std::shared_ptr<SQDateFormatter> formatterWithPattern(const std::string& pattern);

    const std::string& dateFormat() const { return pattern_; }

    std::string stringFromDate(pf::Date date) const;
    // Nothing when the text does not match the pattern in full or names a day
    // that does not exist.
    std::optional<pf::Date> dateFromString(const std::string& text) const;

    struct Field {
        char letter = 0;    // 0 for literal text
        int width = 0;      // letter count
        std::string literal;
    };

private:
    SQDateFormatter(std::string pattern, std::vector<Field> fields)
        : pattern_(std::move(pattern)), fields_(std::move(fields)) {}

    std::string pattern_;
    std::vector<Field> fields_;
};
