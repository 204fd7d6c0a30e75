#pragma once

#include <string>

// One of the maker's other products on the More apps screen: the name and
// description shown (both passed through the translation lookup), the icon's
// image name in the bundle, and the product's number in the application
// store. A plain record.
struct MoreAppsProduct {
    std::string name;
    std::string logo;
    std::string description;
    std::string storeId;
};
