#include "compose/ComposeScreens.h"

#include "compose/ImportExcelViewController.h"
#include "compose/SheetPreviewReader.h"
#include "compose/VTChooseMessageTemplateViewController.h"
#include "compose/VTSMSExcelScreens.h"
#include "compose/VTSMSExcelViewController.h"
#include "shell/ShellPlugIns.h"

void registerComposeScreens() {
    // Opened from Settings there is no delegate: a tap on a template outside
    // edit mode does nothing.
    ShellPlugIns::setChooseMessageTemplateViewController([](const std::string& navTitle) {
        auto chooser = VTChooseMessageTemplateViewController::create();
        chooser->setNavTitle(navTitle);
        return std::static_pointer_cast<pf::ui::ViewController>(chooser);
    });
    // The Files tab's root.
    ShellPlugIns::setImportExcelViewController(
        [] { return std::static_pointer_cast<pf::ui::ViewController>(ImportExcelViewController::create()); });
    // What a tap on a spreadsheet in the Files tab opens.
    VTSMSExcelScreens::setSMSExcelViewController(
        [](const std::string& importFilePath, const std::string& mobileColumnHeader, const std::string& navTitle) {
            auto screen = VTSMSExcelViewController::create();
            screen->setImportFilePath(importFilePath);
            // Without a configured heading the column is "Mobile" alone.
            if (!mobileColumnHeader.empty()) screen->setMobileColumnHeader(mobileColumnHeader);
            screen->setNavTitle(navTitle);
            return std::static_pointer_cast<pf::ui::ViewController>(screen);
        });
    // The file preview reads spreadsheets through the program's own reader.
    registerSheetPreviewReader();
}
