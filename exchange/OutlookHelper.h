#pragma once
// The link to the desktop's mail program and contact folders. Mail goes to the mail program
// through xdg-email; a contact folder is a folder of vCard files, its sub-folders are its child
// folders and each card is a contact.
#include "exchange/VCardReader.h"
#include "platform/winmsg.h"

#include <QString>

class CMainDlg;
class QTreeWidget;
class QTreeWidgetItem;

// Set once a connection found the mail program.
extern int g_bOutlookConnected;

class COutlookHelper {
public:
    COutlookHelper() = default;
    virtual ~COutlookHelper() = default;

    // True when the mail program can be reached (checked once a process).
    BOOL ConnectOutlook();
    // A new mail in the mail program, the attachment added when the path is not empty.
    void ComposeMailInOutlook(const QString& to, const QString& subject, const QString& body,
                              const QString& attachment);
    void SetOwner(CMainDlg* owner) { m_pOwner = owner; }
    CMainDlg* GetOwner() const { return m_pOwner; }

    // The folder tree below the root folder; with item type 2 folders holding cards get the
    // contact images (1, and 2 while selected), others image 0. Children are added on expansion.
    void FillFolderTree(QTreeWidget* tree, const QString& rootFolder, int itemType);
    void GetChlidFolderList(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& folder);
    // Imports every card of the folder into the address book. False when a card file or the
    // database failed: nothing was written and the user has been told.
    BOOL OutlookToAddr(const QString& path);
    // The cards of a folder as a worker read them (CVCardReader::ReadFolder), written on the
    // main thread in one transaction; the user is told what was imported and what was not.
    struct CFolderRead {
        QString path;
        bool ok = false;
        QString error;
        std::vector<CVCardContact> cards;
        QStringList refused; // files not read: no regular file, or too large
        QStringList empty;   // files that hold no card
        int files = 0;
    };
    static CFolderRead ReadCards(const QString& path, const std::atomic<bool>* stop = nullptr);
    BOOL ImportCards(const CFolderRead& read);

    // The folder path an item of the tree stands for.
    static QString FolderOf(const QTreeWidgetItem* item);

    QString m_strFolderName;
    int m_nFolderType = 0;

private:
    CMainDlg* m_pOwner = nullptr;
};
