#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pf {

// "file:" URLs, the form in which one program hands a local file to another.
// Stateless; safe from any thread.

// "file://" and the absolute path, every byte outside the unreserved
// characters and "/" percent-encoded ("/a/my list.csv" gives
// "file:///a/my%20list.csv").
std::string fileURLWithPath(const std::filesystem::path& absolutePath);

// The local path of a "file:" URL ("file:///a/b%20c", "file://localhost/a",
// "file:/a"), percent-decoded, without a query or fragment. nullopt for any
// other scheme, a host other than localhost, a path that is not absolute, or
// one that decodes to a NUL byte.
std::optional<std::string> pathFromFileURL(std::string_view url);

}  // namespace pf
