#pragma once

// Registers the interface files of the shell's own screens
// ("FAQViewController", "HelpViewController", "MoreAppsViewController"); the
// settings screens use the base's "SettingBaseViewController", which
// registerShellUiNibs() registers. The program calls both once at start;
// calling again changes nothing.
void registerShellNibs();
