#pragma once

// The composition root's one step before the launch: each part of the
// program lends the parts below it what they open or ask for (the interface
// files, the screens behind the shell's placeholders, the account editors),
// the stored account classes are made known to the readers of the account
// store, the HTTP client gets the login dialog and the network activity
// indicator, and the upload server's leftovers of a killed run are removed. Nothing below app/ knows what the program is made of; this is
// where it is said.
//
// Thread safety: main thread only; once, before the application launches.
void setUpProgram();
