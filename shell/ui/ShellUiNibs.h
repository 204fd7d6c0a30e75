#pragma once

// Registers the interface files of the base screens ("VTBaseViewController",
// "SettingBaseViewController"). The program calls it once at start, before
// any such screen loads its view; calling it again changes nothing.
void registerShellUiNibs();
