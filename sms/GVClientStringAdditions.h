#pragma once

#include <string>
#include <string_view>

// `text` as it goes into a form body of the Google Voice web client: its
// UTF-8 bytes percent-encoded, with the URL delimiters
// !*'"();:@&=+$,/?%#[] and the blank escaped as well, so a value can never
// start another field.
std::string urlEncoded(std::string_view text);
