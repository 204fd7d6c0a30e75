#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pf::ui {
class ViewController;
}

// How the Files tab gets the spreadsheet message screen for a tapped file,
// so that it builds without that screen: the screen's part registers its
// maker from registerComposeScreens(). Until it does, a screen with the
// title that says this part is not available yet stands in.
//
// Thread safety: main thread only.
class VTSMSExcelScreens {
public:
    // The screen for the spreadsheet at `importFilePath` (a full path in the
    // documents folder), reading the mobile column under `mobileColumnHeader`
    // as well as "Mobile", with `navTitle` as its title.
    using Factory = std::function<std::shared_ptr<pf::ui::ViewController>(
        const std::string& importFilePath, const std::string& mobileColumnHeader, const std::string& navTitle)>;

    // An empty function brings the stand-in back.
    static void setSMSExcelViewController(Factory factory);
    static std::shared_ptr<pf::ui::ViewController> makeSMSExcelViewController(const std::string& importFilePath,
                                                                               const std::string& mobileColumnHeader,
                                                                               const std::string& navTitle);
};
