#pragma once

#include <stdexcept>
#include <string>

// A fault in how the library is used or set up (an object that is not a
// request handed to a request queue, a cache folder that cannot be made),
// raised as an exception with a name callers tell it by and a reason that
// says what was wrong.
class HCException : public std::runtime_error {
public:
    HCException(std::string name, const std::string& reason) : std::runtime_error(reason), name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    std::string reason() const { return what(); }

private:
    std::string name_;
};
