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
    // Workbooks: File > New > MS Excel, File > Export > Address Book (also the address book's
    // Export), File > Import > Address(MS Excel).
    std::function<void(CMainDlg*)> newExcel;
    std::function<void(CMainDlg*)> exportAddressBook;
    std::function<void(CMainDlg*)> importAddressExcel;
};
CExchangeFactory& ExchangeFactory();

// An object of the data exchange that runs workers for the main window (a child of it). The
// window deletes it, which stops and waits for its workers, before the database closes.
class CExchangeWorkerOwner : public QObject {
public:
    using QObject::QObject;
};
