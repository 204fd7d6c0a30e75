#pragma once

// Lends the shell the composing screens it opens: the Settings tab's
// "Templates" row gets the template chooser. The program calls it once at
// start, before the launch.
void registerComposeScreens();
