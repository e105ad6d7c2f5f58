#pragma once
// The window side of the backup: the queue of every contact, the worker's relays and reports on
// the main window's thread, the schedule check of the backup timer, and the factories of the
// backup and disk information dialogs.
#include "app/Foundation.h"
#include "exchange/BackupWorker.h"
#include "exchange/FolderMove.h"
#include "mainwnd/Panes.h"

#include <QObject>
#include <QPointer>

class CMainDlg;
class CManualBackupDlg;

class CBackup : public QObject, public CBackupBase, public CBackupHost {
    Q_OBJECT
public:
    // The services and boxes come from the foundation and the notice; the window only for its panes.
    CBackup(CMainDlg* main, CFoundation& foundation, CUserNotice& notice);
    ~CBackup() override;

    bool IsRunning() const override { return m_bRunning || m_bMoving; }
    void CheckSchedule() override;
    void RunAutoBackup() override;
    bool StartBackupThread() override;
    void Wait() override;
    void ResumeInterrupted() override;
    void CountFilesToMove(const CFolderChange& change, int* databases, int* recordings) override;
    bool MoveFilesAlong(const std::vector<CFolderChange>& changes) override;
    bool IsMovingFiles() const override { return m_bMoving; }

    // Queues every contact of the address book but the "All" entry; a database error ends the
    // reading and keeps what was read.
    void QueueAllContacts();

    CBackupWorker m_Worker{this};
    CFolderMover m_Mover;

    // The worker's side.
    QString GetBackupDir() override;
    QString GetProgramDir() override;
    void GetUsedBackupFolder(QString* folder, QString* id) override;
    void SetUsedBackupFolder(const QString& folder, const QString& id) override;
    void Progress(int n, int i) override;
    void Finished(const CBackupReport& report) override;

signals:
    // After the end of a run has been handled on the window's thread.
    void BackupEnded();
    // After the end of a move of files to changed folders has been handled.
    void FilesMoved();

private:
    void OnFinished(const CBackupReport& report);
    // Says that a cut-off run's journal was kept aside, and why.
    void TellJournalKept(const CJournalNote& note);
    void TellFolderAway(const char* key, const QString& folder);
    // At the start: a cut-off backup, then a cut-off move of files to changed folders.
    void ResumeBackup();
    void ResumeFolderMove();
    void OnMoveFinished(const CFolderMoveReport& report);
    // The call list again for the user it shows.
    void RefreshCallList();
    // The text of key with one line per failure, when there is one.
    void ShowFailures(const char* key, const std::vector<CBackupFailure>& failures);

    // The queue asked for while a cut-off run is finished first, and that run's failures.
    bool m_bAskedWaits = false;
    std::vector<CBackupUser> m_Asked;
    std::vector<CBackupFailure> m_EarlierFailures;

    CMainDlg* m_pMain;
    CFoundation& m_Foundation;
    CUserNotice& m_Notice;
    bool m_bRunning = false;
    bool m_bMoving = false;
    bool m_bWaiting = false;
    QPointer<CManualBackupDlg> m_pReportDlg;
    QString m_strBusyText;
};

// Sets the factories of the backup, the two backup dialogs and the disk information dialog.
void RegisterBackupPanes();
