#pragma once
// The Importing dialog: the user picks a folder of vCard files (or types its path) and presses
// Start Importing; its contacts are added to the address book or update those of the same name.
#include "exchange/OutlookHelper.h"

#include <QDialog>
#include <atomic>
#include <thread>

class CMainDlg;
class CFlatButton;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

class COutlookImportDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDC_FOLDER_TREE = 1007, IDC_FOLDER_PATH = 1009, IDC_FOLDER_LABEL = 1151, IDC_START_IMPORT = 1152 };

    explicit COutlookImportDlg(CMainDlg* parent);
    ~COutlookImportDlg() override;

    void FillTree();
    void SetLanguage(int language);
    void OnStartImport();
    void OnBrowse();
    // The folder the tree starts at: the setting CONTACT_FOLDER, else the home folder.
    QString RootFolder() const;

    COutlookHelper m_Outlook;
    CMainDlg* m_pMainDlg;
    QTreeWidget* m_treeFolders;
    QLineEdit* m_edtPath;
    QLabel* m_stcFolder;
    CFlatButton* m_btnStart;
    CFlatButton* m_btnBrowse;
    QString m_strPath;
    QString m_strShownLanguage;
    bool IsImporting() const { return m_thread.joinable(); }

signals:
    // After Start Importing, once the user has been told how it went.
    void ImportFinished(bool ok);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnSelChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void SetItemImage(QTreeWidgetItem* item, bool selected);
    void OnCardsRead(const COutlookHelper::CFolderRead& read);
    QIcon m_images[3];
    // Reads the card files while the window stays free; joined before the dialog goes.
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
};

// Sets the main window's factory for File > Import > Address(MS Outlook).
void RegisterOutlookImportDlg();
