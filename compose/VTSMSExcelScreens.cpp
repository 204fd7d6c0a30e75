/*
 * Keeps one maker of the spreadsheet message screen in a function-local static. Screens are built
 * through it, and an UnavailableViewController titled navTitle stands in when no maker is set or
 * the maker returns null.
 */
#include "compose/VTSMSExcelScreens.h"

#include <cassert>

#include "platform/foundation/Threads.h"
#include "shell/UnavailableViewController.h"

namespace {

// Being a function-local static, it is built on first use whatever order statics initialise in.
VTSMSExcelScreens::Factory& factory() {
    static VTSMSExcelScreens::Factory f;
    return f;
}

}  // namespace

void VTSMSExcelScreens::setSMSExcelViewController(Factory f) {
    assert(pf::isMainThread());
    factory() = std::move(f);
}

std::shared_ptr<pf::ui::ViewController> VTSMSExcelScreens::makeSMSExcelViewController(
    const std::string& importFilePath, const std::string& mobileColumnHeader, const std::string& navTitle) {
    assert(pf::isMainThread());
    if (const auto& f = factory())
        if (auto screen = f(importFilePath, mobileColumnHeader, navTitle)) return screen;
    return std::make_shared<UnavailableViewController>(navTitle);
}
