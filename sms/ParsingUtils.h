#pragma once

#include <string>
#include <string_view>

// Small text helpers of the Google Voice web client.
class ParsingUtils {
public:
    // The text between the first `start` and the first `end` (with both
    // tokens when `includingTokens`); the text unchanged when either token is
    // missing or the end comes before the start.
    static std::string removeTextSurrounding(std::string_view text, std::string_view start, std::string_view end,
                                             bool includingTokens);
};
