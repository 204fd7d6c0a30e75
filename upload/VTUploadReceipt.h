#pragma once

#include <string>

// What the observer of "WiFiAFileUploaded" made of an upload, for the reply
// the browser gets: it travels as the notification's object, and the
// observer fills it in. Untouched (not handled) means nobody took the file.
struct VTUploadReceipt {
    bool handled = false;
    int status = 0;           // the reply's HTTP status: 2xx taken, else why not
    std::string message;      // shown on the page, in the user's language
    std::string storedName;   // the name in the documents folder when taken
};
