/*
 * Calls each subsystem's registration function in turn, so one call to RegisterSubsystems sets up
 * all seven; nothing is passed in or returned.
 */
#include "Subsystems.h"

#include "address/AddressPanes.h"
#include "calls/CallPanes.h"
#include "exchange/Backup.h"
#include "exchange/OutlookImportDlg.h"
#include "exchange/UserPrintDlg.h"
#include "exchange/WorkbookExchange.h"
#include "options/Options.h"

void RegisterSubsystems() {
    RegisterCallPanes();
    RegisterUserPrintDlg();
    RegisterOutlookImportDlg();
    RegisterOptions();
    RegisterAddressPanes();
    RegisterBackupPanes();
    RegisterWorkbookExchange();
}
