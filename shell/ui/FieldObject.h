#pragma once

#include <optional>
#include <string>

// One value being edited by EditAFieldViewController, as text. The caller
// fills it, pushes the editor, and reads stringValue back when its own
// screen shows again; a fieldNo of 0 then means the edit was cancelled.
class FieldObject {
public:
    // The numbers a number field (type 11) takes.
    struct NumberRange {
        double minimum = 0;
        std::optional<double> maximum;  // none: no upper limit
        bool wholeNumbers = false;
    };

    // Which of the caller's values this is; the caller's own numbering.
    int fieldNo = 0;
    // How the value is edited (EditAFieldViewController's kType... constants).
    int fieldType = 0;
    // The value's name, a placeholder for some types.
    std::string fieldName;
    std::string stringValue;
    // Shown under the last section; empty shows nothing.
    std::string tipMessage;
    // For a number field: Save refuses text that is not a finite number in
    // this range. None: any finite number.
    std::optional<NumberRange> numberRange;
};
