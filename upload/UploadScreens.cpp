/*
 * Registers with the shell a factory that builds the Wi-Fi upload screen from a title and the
 * accepted file extensions, handing it back as a plain view controller.
 */
#include "upload/UploadScreens.h"

#include "shell/ShellPlugIns.h"
#include "upload/VTWiFiUploadFileViewController.h"

void registerUploadScreens() {
    ShellPlugIns::setWiFiUploadFileViewController(
        [](const std::string& title, const std::vector<std::string>& acceptedFileExtensions) {
            auto screen = std::make_shared<VTWiFiUploadFileViewController>();
            screen->setNavTitle(title);
            screen->setAcceptedFileExtensions(acceptedFileExtensions);
            return std::static_pointer_cast<pf::ui::ViewController>(screen);
        });
}
