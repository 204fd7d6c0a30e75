#pragma once

// Lends the shell what it uses of the contacts: the selection store that
// going to the background saves, unless a reload of the address book is at
// work. The program calls it once at start, before the launch.
void registerContactsScreens();
