/*
 * Sets up shell UI tests, registering the shell's interface files after the base setup.
 */
#include "ShellUiTest.h"

#include "shell/ui/ShellUiNibs.h"

namespace tabulink::test {

void ShellUiTest::SetUp() {
    UiTest::SetUp();
    registerShellUiNibs();
}

}  // namespace tabulink::test
