#pragma once

// Makes the service accounts' classes (Twilio, Nexmo, Telapi, Google Voice)
// known to the keyed unarchiver, so that the account store reads a stored
// account of any of them, even one whose class nothing else in the program
// names. The program calls it once at start (ProgramSetup), before the
// store is first read; tests that read stored accounts call it too.
//
// Thread safety: any thread; registering again changes nothing.
void registerSMSAccountClasses();
