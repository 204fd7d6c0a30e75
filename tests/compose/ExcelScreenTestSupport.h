#pragma once

#include <memory>
#include <string>

#include "compose/VTSMSExcelViewController.h"
#include "tests/compose/ComposeTestSupport.h"
#include "tests/support/TestSupport.h"

namespace tabulink::test {

// The spreadsheet message screen over a plain root screen, with sheets
// written into a folder of the case's own, the class-wide sending settings
// at known values and no photos left from another case.
class ExcelScreenTest : public ComposeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes `text` into the case's folder; its path.
    std::string writeSheet(const std::string& name, const std::string& text);
    // Pushes the screen for `path` over `host` and waits until the import
    // overlay has gone.
    std::shared_ptr<VTSMSExcelViewController> open(const std::string& path);
    std::string dump() { return act("dump"); }

    TempDir dir;
    std::shared_ptr<pf::ui::ViewController> host;
};

}  // namespace tabulink::test
