#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pf::addressbook {

// The kinds of account a container stands for, with the platform's values.
enum class ContainerType { Unassigned = 0, Local = 1, Exchange = 2, CardDAV = 3 };

// "unassigned", "local", "exchange", "carddav": the names a container's
// description file uses.
std::string nameOfContainerType(ContainerType type);
std::optional<ContainerType> containerTypeNamed(std::string_view name);

// One account of the address book: a folder of the store.
struct Container {
    std::string identifier;  // the folder's name
    std::string name;        // may be empty
    ContainerType type = ContainerType::Local;

    friend bool operator==(const Container&, const Container&) = default;
};

}  // namespace pf::addressbook
