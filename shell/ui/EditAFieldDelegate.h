#pragma once

#include <string>

// What a screen that presents the one-value editor modally answers. Only a
// modal editor (isModal) consults it.
class EditAFieldDelegate {
public:
    virtual ~EditAFieldDelegate() = default;

    // The editor's field holds the new value. Answers kInvalid (the editor
    // shows `message` and stays), kValid, or kAskUser (the editor asks with
    // `message` whether to go on).
    static constexpr int kInvalid = 0;
    static constexpr int kValid = 1;
    static constexpr int kAskUser = 2;
    virtual int fieldValueIsValid(std::string& message) = 0;
    virtual void editAFieldDone() = 0;
    virtual void editAFieldCancel() = 0;
};
