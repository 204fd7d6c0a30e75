#pragma once

#include <memory>

class VTGroupMails;

// Told of the progress of a mail sheet's import or save. Both calls come on
// the thread that runs the import or the save, not necessarily the main
// thread. `fraction` runs from 0 to 1. Implement only what is of interest.
class VTGroupMailsDelegate {
public:
    virtual ~VTGroupMailsDelegate();

    virtual void vtGroupMails_importProgress(const std::shared_ptr<VTGroupMails>& /*list*/, float /*fraction*/) {}
    virtual void vtGroupMails_saveProgress(const std::shared_ptr<VTGroupMails>& /*list*/, float /*fraction*/) {}
};
