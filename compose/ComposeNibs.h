#pragma once

// Registers the interface files of the composing screens
// ("VTEditSMSBodyViewController", "VTSelectATagViewController"). The
// program calls it once at start, after registerShellUiNibs(); calling it
// again changes nothing.
void registerComposeNibs();
