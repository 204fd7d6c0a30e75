#pragma once

#include <string>
#include <utility>

// One option of a setting with a fixed set of values: the value stored and
// the text shown for it.
class SelectionObject {
public:
    SelectionObject(std::string value, std::string valueForDisplay)
        : value(std::move(value)), valueForDisplay(std::move(valueForDisplay)) {}

    std::string value;
    std::string valueForDisplay;
};
