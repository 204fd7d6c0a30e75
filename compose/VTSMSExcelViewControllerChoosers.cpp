// The spreadsheet message screen's use of the account chooser and the file
// chooser.
#include "compose/VTSMSExcelViewController.h"

bool VTSMSExcelViewController::openAccountChooser() { return false; }

void VTSMSExcelViewController::openSaveChooser() {}
