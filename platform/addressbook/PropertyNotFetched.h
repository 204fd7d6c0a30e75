#pragma once

#include <stdexcept>
#include <string>

namespace pf::addressbook {

// Thrown when a contact's field is read whose key the fetch did not name: a
// programming error that the platform also raises, kept visible to tests.
class PropertyNotFetched : public std::logic_error {
public:
    explicit PropertyNotFetched(const std::string& key)
        : std::logic_error("A property was not requested when the contact was fetched: " + key), key_(key) {}
    const std::string& key() const { return key_; }

private:
    std::string key_;
};

}  // namespace pf::addressbook
