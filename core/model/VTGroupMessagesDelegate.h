#pragma once

#include <memory>

class VTGroupMessages;

// Told of the progress of an import or a save. Both calls come on the thread
// that runs the import or the save, not necessarily the main thread.
// `fraction` runs from 0 to 1. Implement only what is of interest.
class VTGroupMessagesDelegate {
public:
    virtual ~VTGroupMessagesDelegate();

    virtual void vtGroupMessages_importProgress(const std::shared_ptr<VTGroupMessages>& /*list*/,
                                                float /*fraction*/) {}
    virtual void vtGroupMessages_saveProgress(const std::shared_ptr<VTGroupMessages>& /*list*/,
                                              float /*fraction*/) {}
};
