#pragma once

#include <filesystem>

namespace tabulink::bench {

// A user's exported address book as one vCard 3.0 file, as a phone or a
// mail program writes it: `count` people, each with a UID, a name, one to
// three phone numbers, and, for some, e-mail addresses, a company and job
// title, a home address with its city, a birthday, and one or two of twenty
// CATEGORIES (which an import with groups from categories turns into
// groups). The same count always gives the same file.
//
// Aborts the program when the file cannot be written: a benchmark without
// its input measures nothing.
void writeContactsFile(const std::filesystem::path& file, int count);

}  // namespace tabulink::bench
