#pragma once

#include <optional>
#include <string>
#include <vector>

// E-mail address parsing for recipient cells and edited fields: the "EmailAddress",
// "Cc" and "Bcc" columns of a recipient row. Pure functions, safe from any
// thread.
class VTGroupMails {
public:
    // Splits `text` at every blank, comma and line feed, trims each piece of
    // tabs, Unicode spaces and carriage returns, and drops empty pieces; no
    // other check is made (a piece need not hold an at sign). `emailAddress`
    // gets the first address and `otherEmailAddresses` the rest in order (an
    // empty list when there is only one). Both are reset first and stay
    // absent when the text holds no address; the result says whether one was
    // found. An absent text holds none.
    static bool parseEmailAddress(const std::optional<std::string>& text, std::optional<std::string>& emailAddress,
                                  std::optional<std::vector<std::string>>& otherEmailAddresses);

    // The same split, every address in one list; absent and false when there
    // is none.
    static bool parseEmailAddress_emailAddresses(const std::optional<std::string>& text,
                                                 std::optional<std::vector<std::string>>& emailAddresses);
};
