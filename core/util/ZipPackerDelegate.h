#pragma once

#include <string>

// Told by a ZipPacker what went wrong while it unpacks, and asked before it
// replaces a file. Calls come on the thread that uses the packer. Implement
// only what is of interest.
class ZipPackerDelegate {
public:
    virtual ~ZipPackerDelegate();

    // A step failed ("Failed", "Error occurs", ...) or an archive was
    // refused (the message then says why).
    virtual void ErrorMessage(const std::string& message) { (void)message; }
    // Whether to replace the file at `filePath` with an entry of the same
    // name; asked only when unpacking without the overwrite flag. Replaces
    // unless told otherwise.
    virtual bool OverWriteOperation(const std::string& filePath) {
        (void)filePath;
        return true;
    }
};
