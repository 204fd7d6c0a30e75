#pragma once

#include <string>

#include "platform/ui/TextRange.h"

namespace pf::ui {

class TextField;

// What a screen answers for a text field it looks after. Every operation has
// a default: allow everything, note nothing.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;

    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // The user is about to replace `range` (UTF-16 units) by `replacement`;
    // false refuses the change.
    virtual bool textFieldShouldChangeCharacters(TextField&, TextRange range, const std::string& replacement) {
        (void)range;
        (void)replacement;
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

}  // namespace pf::ui
