#pragma once

#include "tests/support/ui/UiTest.h"

namespace tabulink::test {

// A UiTest with the shell's interface files registered.
class ShellUiTest : public UiTest {
protected:
    void SetUp() override;
};

}  // namespace tabulink::test
