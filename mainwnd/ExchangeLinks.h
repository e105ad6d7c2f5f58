#pragma once
// What the main window calls of the data exchange's dialogs. The data exchange registers the
// factories (in main.cpp); a factory that is not set leaves its command without effect.
#include <QDialog>
#include <functional>

class CMainDlg;

struct CExchangeFactory {
    // File > Print > Call List: the User's Print dialog, run modally.
    std::function<QDialog*(CMainDlg*)> userPrint;
    // File > Import > Address(MS Outlook): the contact import dialog, kept for the window's life.
    std::function<QDialog*(CMainDlg*)> contactImport;
};
CExchangeFactory& ExchangeFactory();
