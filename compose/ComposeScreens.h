#pragma once

// Lends the shell the composing screens it opens: the Settings tab's
// "Templates" row gets the template chooser, the Files tab its root screen
// (ImportExcelViewController). The screens the Files tab opens in turn
// register here too (VTSMSExcelScreens), and the file preview gets its sheet
// reader. The program calls it once at start, before the launch.
void registerComposeScreens();
