#pragma once

#include <string>

#include "platform/ui/ScrollViewDelegate.h"
#include "platform/ui/TextRange.h"

namespace pf::ui {

class TextView;

// What a screen answers for a text view it looks after. Every operation has
// a default: allow everything, note nothing.
class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    // The user is about to replace `range` (UTF-16 units) by `replacement`;
    // false refuses the change.
    virtual bool textViewShouldChangeText(TextView&, TextRange range, const std::string& replacement) {
        (void)range;
        (void)replacement;
        return true;
    }
    // After every change the user made (not after changes made in code).
    virtual void textViewDidChange(TextView&) {}
};

}  // namespace pf::ui
