#pragma once
// The User's Print dialog: chooses whose calls are printed (All List, a user, or a user's backup),
// refills the print table from a worker's reading and starts the print program with "/Process@1".
#include "app/PrintTable.h"

#include <QDialog>
#include <atomic>
#include <memory>
#include <thread>

class CMainDlg;
class CMTDaoDatabase;
class CFlatButton;
class CUserTreeBase;

class CUserPrintDlg : public QDialog {
    Q_OBJECT
public:
    explicit CUserPrintDlg(CMainDlg* parent);
    ~CUserPrintDlg() override;

    void OnOK();
    void SetLanguage(int language);
    bool IsFeedRunning() const { return m_bFeedRunning; }
    // Cancel and the close box: refused while a feed runs.
    void reject() override;

    CMainDlg* m_pMainDlg;
    CUserTreeBase* m_treeUsers = nullptr;
    CFlatButton* m_btnOk = nullptr;
    CFlatButton* m_btnCancel = nullptr;
    // The backup database a backup feed reads, opened by OnOK on this thread.
    std::unique_ptr<CMTDaoDatabase> m_pBackupDB;
    QString m_strQuery;

signals:
    // A feed ended: printed (the print program was started) or not.
    void FeedFinished(bool printed);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Worker: reads the chosen calls from the database.
    void PrintFeedThread(CMTDaoDatabase* db, QString query);
    // Main thread: writes the print table and starts the print program.
    void OnFeedRead(std::vector<CPrintTableRow> rows, QString error);

    std::thread m_hFeedThread;
    std::atomic<bool> m_bFeedRunning{false};
};

// Sets the main window's factory for File > Print > Call List.
void RegisterUserPrintDlg();
