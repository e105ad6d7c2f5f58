#include "calls/CallPanes.h"

#include "calls/CallInfoPane.h"
#include "calls/CallListPane.h"
#include "calls/CallSearchDlg.h"

void RegisterCallPanes() {
    PaneFactory().callInfo = [](CMainDlg* main) { return new CCallInfoPane(main); };
    PaneFactory().callList = [](CMainDlg* main) { return new CCallListPane(main); };
    DialogFactory().callSearch = [](CMainDlg* main) { return new CCallSearchDlg(main); };
}
