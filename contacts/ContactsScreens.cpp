/*
 * Gives the shell two contacts callbacks: whether a reload is under way, and saving the selection.
 */
#include "contacts/ContactsScreens.h"

#include "contacts/VTContactsDB.h"
#include "shell/ShellPlugIns.h"

void registerContactsScreens() {
    ShellPlugIns::setContactsSelection({
        [] { return VTContactsDB::isUpdating(); },
        [] { VTContactsDB::saveSelectedContacts(); },
    });
}
