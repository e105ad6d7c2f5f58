#pragma once
// What the main window calls of the options' dialogs. The options register the factories (in
// main.cpp); a factory that is not set leaves its command without effect.
#include <functional>

class CMainDlg;

struct COptionFactory {
    // Tools > Option...: the options dialog, run modally; it clears m_bOptionDlgOpen when it ends.
    std::function<void(CMainDlg*)> runOptions;
    // Tools > Setting...: the settings dialog (e-mail route, start with the session), run modally.
    std::function<void(CMainDlg*)> runSettings;
};
COptionFactory& OptionFactory();
