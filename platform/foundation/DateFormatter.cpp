/*
 * Wraps one ICU date format, owned through format_ and closed by Close. Three routes build it, and
 * all end in open: an explicit pattern, the locale's date and time styles, or a skeleton that the
 * locale's pattern generator turns into a pattern. A refusal by ICU is logged and leaves format_
 * null; stringFromDate then gives empty text and dateFromString gives nullopt. Formats are made
 * non-lenient, and parsing must also consume the whole text.
 */
#include "platform/foundation/DateFormatter.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/udatpg.h>

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Unicode.h"

namespace pf {
namespace {

UDateFormatStyle icuStyle(DateFormatter::Style s) {
    switch (s) {
        case DateFormatter::Style::None: return UDAT_NONE;
        case DateFormatter::Style::Short: return UDAT_SHORT;
        case DateFormatter::Style::Medium: return UDAT_MEDIUM;
        case DateFormatter::Style::Long: return UDAT_LONG;
        case DateFormatter::Style::Full: return UDAT_FULL;
    }
    return UDAT_NONE;
}

UDateFormat* open(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle, std::string_view locale,
                  std::string_view timeZone, std::string_view pattern) {
    const std::string loc(locale);
    const std::u16string zone = utf8ToUtf16(timeZone);
    const std::u16string pat = utf8ToUtf16(pattern);
    UErrorCode status = U_ZERO_ERROR;
    // An empty zone is passed as nullptr, so ICU uses its default zone. The pattern is passed only
    // with UDAT_PATTERN styles, the only case in which ICU reads it. udat_open takes the time
    // style before the date style.
    UDateFormat* f = udat_open(timeStyle, dateStyle, loc.c_str(), zone.empty() ? nullptr : zone.data(),
                               zone.empty() ? -1 : static_cast<int32_t>(zone.size()),
                               timeStyle == UDAT_PATTERN ? pat.data() : nullptr,
                               timeStyle == UDAT_PATTERN ? static_cast<int32_t>(pat.size()) : 0, &status);
    if (U_FAILURE(status)) {
        if (f) udat_close(f);
        log(LogLevel::Warning, "date formatter for \"" + std::string(pattern) + "\" refused: " + u_errorName(status));
        return nullptr;
    }
    // Strict parsing: texts that only roughly match the pattern are refused.
    udat_setLenient(f, false);
    return f;
}

}  // namespace

void DateFormatter::Close::operator()(void* f) const { udat_close(static_cast<UDateFormat*>(f)); }

DateFormatter::DateFormatter(std::string_view pattern, std::string_view timeZone, std::string_view locale)
    : format_(open(UDAT_PATTERN, UDAT_PATTERN, locale, timeZone, pattern)) {}

DateFormatter DateFormatter::withStyles(Style dateStyle, Style timeStyle, std::string_view locale,
                                        std::string_view timeZone) {
    DateFormatter f;
    // When neither style is asked for, no ICU format is opened and the result is invalid.
    if (dateStyle == Style::None && timeStyle == Style::None) return f;
    const std::string userLocale = locale.empty() ? Device::shared().locale() : std::string(locale);
    // The styles are swapped from this function's own order because open, like udat_open, takes
    // the time style first.
    f.format_.reset(open(icuStyle(timeStyle), icuStyle(dateStyle), userLocale, timeZone, {}));
    return f;
}

DateFormatter DateFormatter::withSkeleton(std::string_view skeleton, std::string_view locale,
                                          std::string_view timeZone) {
    DateFormatter f;
    const std::string userLocale = locale.empty() ? Device::shared().locale() : std::string(locale);
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator* generator = udatpg_open(userLocale.c_str(), &status);
    if (U_FAILURE(status) || !generator) {
        if (generator) udatpg_close(generator);
        log(LogLevel::Warning, "date patterns of \"" + userLocale + "\" refused: " + u_errorName(status));
        return f;
    }
    const std::u16string wanted = utf8ToUtf16(skeleton);
    UChar pattern[128];
    const int32_t n = udatpg_getBestPattern(generator, wanted.data(), static_cast<int32_t>(wanted.size()), pattern,
                                            128, &status);
    udatpg_close(generator);
    // The best pattern must fit in 128 units with room for a terminator. An n of 128 or more means
    // it did not fit, and the formatter stays invalid.
    if (U_FAILURE(status) || n <= 0 || n >= 128) {
        log(LogLevel::Warning, "no date pattern for \"" + std::string(skeleton) + "\": " + u_errorName(status));
        return f;
    }
    const std::string text =
        utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(pattern), static_cast<std::size_t>(n)));
    f.format_.reset(open(UDAT_PATTERN, UDAT_PATTERN, userLocale, timeZone, text));
    return f;
}

std::string DateFormatter::defaultTimeZone() {
    UChar zone[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucal_getDefaultTimeZone(zone, 128, &status);
    // On failure, including a zone name too long for the buffer, the result is empty, which open
    // treats as the default zone.
    if (U_FAILURE(status) || n < 0 || n > 128) return {};
    return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(zone), static_cast<std::size_t>(n)));
}

DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

std::string DateFormatter::stringFromDate(Date date) const {
    if (!format_) return {};
    // ICU counts milliseconds: 1.5 s since 1970 becomes 1500.
    const UDate ms = date.secondsSince1970 * 1000.0;
    UErrorCode status = U_ZERO_ERROR;
    // This first call, with no buffer, only measures. ICU reports the length together with
    // U_BUFFER_OVERFLOW_ERROR, which is expected here and is not a failure.
    int32_t n = udat_format(static_cast<UDateFormat*>(format_.get()), ms, nullptr, 0, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    // One unit more than measured leaves room for the terminator ICU writes. "Mar 12" measures 6
    // and gets 7, then is cut back to 6.
    std::u16string out(static_cast<std::size_t>(n) + 1, u'\0');
    status = U_ZERO_ERROR;
    n = udat_format(static_cast<UDateFormat*>(format_.get()), ms, out.data(), static_cast<int32_t>(out.size()), nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(n));
    return utf16ToUtf8(out);
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
    if (!format_ || text.empty()) return std::nullopt;
    const std::u16string units = utf8ToUtf16(text);
    if (units.size() > 4096) return std::nullopt;
    int32_t position = 0;
    UErrorCode status = U_ZERO_ERROR;
    UDate ms = udat_parse(static_cast<const UDateFormat*>(format_.get()), units.data(), static_cast<int32_t>(units.size()), &position, &status);
    // position stops where parsing stopped, so text left over after a match, such as "12:30 x"
    // against "HH:mm", is rejected.
    if (U_FAILURE(status) || position != static_cast<int32_t>(units.size())) return std::nullopt;
    return Date{ms / 1000.0};
}

}  // namespace pf
