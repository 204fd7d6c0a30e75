/*
 * Converts container types to their description-file names and back through one shared table, so
 * both directions always agree.
 */
#include "platform/addressbook/Container.h"

#include "platform/foundation/Strings.h"

namespace pf::addressbook {

namespace {
constexpr std::pair<ContainerType, const char*> kNames[] = {
    {ContainerType::Unassigned, "unassigned"},
    {ContainerType::Local, "local"},
    {ContainerType::Exchange, "exchange"},
    {ContainerType::CardDAV, "carddav"},
};
}  // namespace

std::string nameOfContainerType(ContainerType type) {
    for (const auto& [t, name] : kNames)
        if (t == type) return name;
    // Reached only by a value outside the enum's four members, such as a cast integer.
    return "unassigned";
}

std::optional<ContainerType> containerTypeNamed(std::string_view name) {
    for (const auto& [t, known] : kNames)
        if (equalsIgnoringCase(name, known)) return t;
    // Includes the empty string, which matches no table name.
    return std::nullopt;
}

}  // namespace pf::addressbook
