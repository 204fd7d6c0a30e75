#pragma once

// Lends the shell the account screens it opens: the account chooser (the
// Settings tab's "Accounts" row and the send screens' "How to Send"), and
// gives the chooser the account editors of this program. The program calls
// it once at start, before the launch.
void registerSMSScreens();
