#include "contacts/ContactsScreens.h"

#include "contacts/SendSMSViewController.h"
#include "contacts/VTContactsDB.h"
#include "shell/ShellPlugIns.h"

void registerContactsScreens() {
    ShellPlugIns::setSendSMSViewController([] { return std::make_shared<SendSMSViewController>(); });
    ShellPlugIns::setContactsSelection({
        [] { return VTContactsDB::isUpdating(); },
        [] { VTContactsDB::saveSelectedContacts(); },
    });
}
