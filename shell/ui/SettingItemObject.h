#pragma once

#include <memory>
#include <string>

// One row of a settings table: what it shows and how. A plain record the
// screen fills in its row list and may change in onReloadRow.
class SettingItemObject {
public:
    static constexpr int kTypePlain = 0;   // a label, usually with a disclosure indicator
    static constexpr int kTypeSwitch = 1;  // a label and a switch
    static constexpr int kTypeValue = 2;   // a label and a value at the right

    SettingItemObject(int type, std::string title, std::string subTitle, int itemId, bool showIndicator)
        : title(std::move(title)), subTitle(std::move(subTitle)), type(type), itemId(itemId),
          showIndicator(showIndicator) {}

    static std::shared_ptr<SettingItemObject> itemWithType(int type, std::string title, std::string subTitle,
                                                           int itemId, bool showIndicator) {
        return std::make_shared<SettingItemObject>(type, std::move(title), std::move(subTitle), itemId,
                                                   showIndicator);
    }

    std::string title;
    // The value of a value row; for a switch row its state as text ("Yes" or
    // "No", read as a boolean).
    std::string subTitle;
    int type = kTypePlain;
    // Unique within a screen: the hooks and the switch's tag find the row by it.
    int itemId = 0;
    bool showIndicator = false;
    // A disabled row is drawn disabled but still answers taps.
    bool enabled = true;
};
