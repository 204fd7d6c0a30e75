#pragma once

#include <string>
#include <vector>

// Reader of the template database that older versions of the application
// kept ("tabulink.db" in the ".database/" folder of the documents folder,
// table `smstemplates` with the columns `templateid` and `template`). The
// launch reads its bodies once, on the first start, into the message
// templates.
//
// The file is only read: it is opened read-only, never created, and the
// connection is closed again before getAllTemplates returns.
//
// Thread safety: no state; any thread.
class MyDatabase {
public:
    static MyDatabase& shared();

    // "<documents>/.database/tabulink.db".
    static std::string dataFilePath();

    // The body of every row, in the table's order, with each "&@''" (the
    // old form of a stored double quote) turned back into '"'. Rows whose
    // body is NULL are passed over. Empty when there is no such file or
    // table, or the file cannot be read.
    std::vector<std::string> getAllTemplates() const;
};
