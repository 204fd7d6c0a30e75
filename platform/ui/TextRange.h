#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pf::ui {

// A stretch of text in UTF-16 units, as the platform's text inputs count
// their selection and their changes.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Length of `text` in UTF-16 units.
std::size_t utf16Length(std::string_view text);

// `range` cut to fit a text of `length` units.
TextRange clampRange(TextRange range, std::size_t length);

// The range of the whole character that ends at UTF-16 position `cursor`
// (both halves of a surrogate pair); empty at the start of the text.
TextRange characterBefore(std::string_view text, std::size_t cursor);

// `text` with the units of `range` (cut to fit) replaced by `replacement`.
std::string replaceRange(std::string_view text, TextRange range, std::string_view replacement);

}  // namespace pf::ui
