#pragma once

#include <string>

namespace pf {

// A random version 4 UUID as upper-case text
// ("6F9619FF-8B86-4D11-B42D-00C04FC964FF"). Safe from any thread.
std::string newUUIDString();

}  // namespace pf
