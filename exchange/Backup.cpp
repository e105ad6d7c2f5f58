#include "exchange/Backup.h"

#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "app/Settings.h"
#include "exchange/AutoBackupDlg.h"
#include "exchange/BackupSchedule.h"
#include "exchange/DiskInfoDlg.h"
#include "exchange/ManualBackupDlg.h"
#include "mainwnd/MainDlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

CBackup::CBackup(CMainDlg* main, CFoundation& foundation, CUserNotice& notice)
    : m_pMain(main), m_Foundation(foundation), m_Notice(notice) {}

CBackup::~CBackup() {
    Wait();
}

QString CBackup::GetBackupDir() {
    return m_Foundation.GetBackupDir();
}

QString CBackup::GetProgramDir() {
    return m_Foundation.m_Common.GetProgramDir();
}

void CBackup::GetUsedBackupFolder(QString* folder, QString* id) {
    *folder = m_Foundation.GetRegString(Setting::BackupDirUsed.name, Setting::BackupDirUsed.def);
    *id = m_Foundation.GetRegString(Setting::BackupDirId.name, Setting::BackupDirId.def);
}

void CBackup::SetUsedBackupFolder(const QString& folder, const QString& id) {
    m_Foundation.SetRegString(Setting::BackupDirUsed.name, folder);
    m_Foundation.SetRegString(Setting::BackupDirId.name, id);
}

void CBackup::Progress(int n, int i) {
    QueueOnThreadOf(this, [this, n, i] {
        if (m_pReportDlg) m_pReportDlg->OnBackupProgress(n, i);
    });
}

void CBackup::Finished(const CBackupReport& report) {
    QueueOnThreadOf(this, [this, report] { OnFinished(report); });
}

void CBackup::QueueAllContacts() {
    const QString all = theApp.Msg("#:main_tree_alllist");
    CMTDaoRecordset rs(m_Foundation.m_pDB);
    try {
        rs.Open(dbOpenDynaset, "select user_seq, user_fname, user_lname from  address_tbl", 0);
        for (; !rs.IsEOF(); rs.MoveNext()) {
            const QString key = BackupKey(rs.GetFieldString(1) + rs.GetFieldString(2));
            // A contact without any name has no calls of its own.
            if (key == all || key.isEmpty()) continue;
            m_Worker.Enqueue(key, BackupFileName(key));
        }
    } catch (CDaoException& e) {
        e.Delete();
    }
}

bool CBackup::StartBackupThread() {
    if (m_bRunning || m_Worker.IsRunning() || m_bMoving) return false;
    // A cut-off run whose folder was away at the start is finished first, the one asked for after
    // it. Where its folder is still away, the worker refuses the one asked for and says so.
    if (!m_Worker.IsResuming() && QFileInfo::exists(CBackupWorker::JournalPath(GetProgramDir()))) {
        const std::vector<CBackupUser> asked = m_Worker.Queue();
        CJournalNote note;
        const CJournalState state = m_Worker.LoadJournal(m_Foundation.m_pDB, &note);
        if (state == CJournalState::Loaded) {
            m_Foundation.LogIfEnabled("KSW : A backup was cut off; it is finished before this one");
            m_Asked = asked;
            m_bAskedWaits = true;
        } else if (state == CJournalState::KeptAside) {
            TellJournalKept(note);
        }
    }
    // Whether the manual dialog is open is decided once, here; the worker keeps to it.
    auto* dlg = qobject_cast<CManualBackupDlg*>(m_pMain->m_pManualBackupDlg);
    m_pReportDlg = dlg && dlg->isVisible() ? dlg : nullptr;
    if (m_pReportDlg) {
        m_pReportDlg->OnWorkerStarted();
    } else {
        m_strBusyText = theApp.Msg("#:autobackup_now_doing");
        m_Notice.ShowWaitPopup(m_strBusyText);
    }
    m_bRunning = true;
    m_Worker.Start(m_Foundation.m_pDB, m_Foundation.GetWaveDir());
    return true;
}

void CBackup::RunAutoBackup() {
    // The date has moved on already; without the folders nothing runs until the next date.
    if (!m_pMain->CheckFolders()) return;
    m_Worker.ClearQueue();
    QueueAllContacts();
    StartBackupThread();
}

void CBackup::CheckSchedule() {
    // Recordings on their way to a new folder would stay behind their calls.
    if (m_bRunning || m_Worker.IsRunning() || m_bMoving) return;
    if (m_pMain->m_btnPlay && !m_pMain->m_btnPlay->isEnabled()) return;
    // The options may change the folders a backup works in; a backup due meanwhile runs after.
    if (m_pMain->m_bOptionDlgOpen) return;
    const QDateTime now = QDateTime::currentDateTime();
    CRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.SetKey("SOFTWARE\\KSW", TRUE)) return;
    const int type = reg.ReadInt("Backup_Type", 0);
    const COleDateTime current = COleDateTime::FromDateTime(now);
    QDateTime next;
    const char* name;
    if (type == 0) {
        name = "Next_Backup";
        next = WeeklyBackupDue(now, reg.ReadDateTime(name, current).ToDateTime(),
                               reg.ReadInt("Backup_period", 7));
    } else {
        name = "Next_Month_Backup";
        next = MonthlyBackupDue(now, reg.ReadDateTime(name, current).ToDateTime(),
                                reg.ReadInt("Backup_period", 0));
    }
    if (!next.isValid()) return;
    // The date moves on before the backup starts, so a failing backup is not retried every tick.
    if (!reg.WriteDateTime(name, COleDateTime::FromDateTime(next))) return;
    RunAutoBackup();
}

void CBackup::ResumeInterrupted() {
    if (m_bRunning || m_Worker.IsRunning() || m_bMoving) return;
    ResumeBackup();
    ResumeFolderMove();
}

void CBackup::ResumeBackup() {
    CJournalNote note;
    switch (m_Worker.LoadJournal(m_Foundation.m_pDB, &note)) {
    case CJournalState::None:
        return;
    case CJournalState::FolderAway:
        // Its calls stay as they are until the folder is back; nothing goes anywhere else.
        m_Foundation.LogIfEnabled("KSW : A backup was cut off; its backup folder is away: " + note.folder);
        TellFolderAway("#:backup_journal_waits", note.folder);
        return;
    case CJournalState::KeptAside:
        // The calls it guarded may be half backed up: a backup of everyone, run to its end before
        // the user sees them, settles each (a copy already made is not made twice).
        TellJournalKept(note);
        m_Worker.ClearQueue();
        QueueAllContacts();
        m_Worker.Enqueue("Unknown", BackupFileName("Unknown"));
        break;
    case CJournalState::Loaded:
        m_Foundation.LogIfEnabled("KSW : A backup was cut off; it is finished now");
        break;
    }
    if (!StartBackupThread()) return;
    m_Worker.Wait();
    // Its end, queued by the worker, is handled before the start goes on.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void CBackup::TellJournalKept(const CJournalNote& note) {
    CLangFile lang(m_Foundation.LanguageNumber());
    QString why = lang.GetText(note.reason);
    if (!note.writtenFor.isEmpty()) why = why.arg(QDir::toNativeSeparators(note.writtenFor));
    m_Foundation.LogIfEnabled("KSW : A cut-off backup's journal was kept as " + note.kept + ": " + why);
    m_Notice.ShowMessage(2, theApp.Msg("#:CAUTION"),
                         lang.GetText("#:backup_journal_kept").arg(QDir::toNativeSeparators(note.kept), why));
}

void CBackup::TellFolderAway(const char* key, const QString& folder) {
    CLangFile lang(m_Foundation.LanguageNumber());
    m_Notice.ShowMessage(2, theApp.Msg("#:CAUTION"), lang.GetText(key).arg(QDir::toNativeSeparators(folder)));
}

void CBackup::ResumeFolderMove() {
    const std::vector<CFolderChange> moves = CFolderMover::LoadJournal(GetProgramDir());
    if (moves.empty()) return;
    m_Foundation.LogIfEnabled("KSW : A move of files to a new folder was cut off; it is finished now");
    if (!MoveFilesAlong(moves)) return;
    m_Mover.Wait();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void CBackup::CountFilesToMove(const CFolderChange& change, int* databases, int* recordings) {
    const QStringList files = FilesToMove(change, m_Foundation.m_pDB);
    *databases = change.backup ? BackupDatabasesIn(files) : 0;
    *recordings = int(std::count_if(files.begin(), files.end(), [&](const QString& f) {
        return change.backup ? f.startsWith("Wave/") : true;
    }));
}

bool CBackup::MoveFilesAlong(const std::vector<CFolderChange>& changes) {
    if (m_bRunning || m_Worker.IsRunning() || m_bMoving || m_Mover.IsRunning()) return false;
    CLangFile lang(m_Foundation.LanguageNumber());
    // A cut-off backup that waits for its folder finishes from the folders it names: moved away
    // from under it, recordings would lose their calls.
    if (QFileInfo::exists(CBackupWorker::JournalPath(GetProgramDir()))) {
        m_Foundation.LogIfEnabled("KSW : The files of calls stay in their folders: a cut-off backup waits");
        m_Notice.ShowMessage(2, theApp.Msg("#:CAUTION"), lang.GetText("#:folder_move_backup_waits"));
        return false;
    }
    m_strBusyText = lang.GetText("#:folder_move_doing");
    m_Notice.ShowWaitPopup(m_strBusyText);
    m_bMoving = true;
    QString why;
    const bool started = m_Mover.Start(
        changes, GetProgramDir(), m_Foundation.m_pDB,
        [this](const CFolderMoveReport& report) {
            QueueOnThreadOf(this, [this, report] { OnMoveFinished(report); });
        },
        &why);
    if (started) return true;
    m_bMoving = false;
    m_Notice.CloseWaitPopup();
    m_Notice.ShowMessage(2, theApp.Msg("#:CAUTION"),
                         lang.GetText("#:folder_move_failed_message") + "\n" + why);
    return false;
}

void CBackup::OnMoveFinished(const CFolderMoveReport& report) {
    m_Mover.Wait();
    m_bMoving = false;
    m_Foundation.LogIfEnabled(QString("KSW : %1 files moved to the new folder").arg(report.moved));
    for (const CBackupFailure& f : report.failures)
        m_Foundation.LogIfEnabled("KSW : " + f.user + " not moved: " + f.reason);
    if (m_bWaiting) return;
    m_Notice.CloseWaitPopup();
    RefreshCallList();
    ShowFailures("#:folder_move_failed_message", report.failures);
    emit FilesMoved();
}

void CBackup::RefreshCallList() {
    if (CCallListPaneBase* list = m_pMain->m_pCallListPage)
        list->Refresh(list->m_strUser.isEmpty() ? QStringLiteral("All") : list->m_strUser);
}

void CBackup::ShowFailures(const char* key, const std::vector<CBackupFailure>& failures) {
    if (failures.empty()) return;
    CLangFile lang(m_Foundation.LanguageNumber());
    QString text = lang.GetText(key);
    // A box taller than the screen hides its OK button: the rest are counted.
    constexpr size_t kShown = 10;
    for (size_t i = 0; i < failures.size() && i < kShown; ++i)
        text += "\n" + failures[i].user + ": " + failures[i].reason;
    if (failures.size() > kShown)
        text += "\n" + lang.GetText("#:failures_more").arg(failures.size() - kShown);
    m_Notice.ShowMessage(2, theApp.Msg("#:CAUTION"), text);
}

void CBackup::Wait() {
    if (m_bMoving || m_Mover.IsRunning()) {
        m_bWaiting = true;
        m_Mover.Wait();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        m_bMoving = false;
        m_bWaiting = false;
    }
    if (!m_bRunning && !m_Worker.IsRunning()) return;
    m_bWaiting = true;
    m_Worker.Wait();
    // The end of the run, queued by the worker, is handled now.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_bRunning = false;
    m_bWaiting = false;
}

void CBackup::OnFinished(const CBackupReport& finished) {
    m_Worker.Wait();
    m_bRunning = false;
    for (const CBackupFailure& f : finished.failures)
        m_Foundation.LogIfEnabled("KSW : Backup of " + f.user + " not complete: " + f.reason);
    if (!finished.folderAway.isEmpty())
        m_Foundation.LogIfEnabled("KSW : The backup did not run: the backup folder is away: " +
                                  finished.folderAway);
    CBackupReport report = finished;
    report.failures.insert(report.failures.begin(), m_EarlierFailures.begin(), m_EarlierFailures.end());
    m_EarlierFailures.clear();
    if (m_bAskedWaits) {
        // The cut-off run is finished; the one asked for runs now, reported as one.
        m_bAskedWaits = false;
        m_EarlierFailures = report.failures;
        m_Worker.ClearQueue();
        for (const CBackupUser& u : m_Asked)
            for (const QString& key : u.keys)
                m_Worker.Enqueue(key, u.file);
        m_Asked.clear();
        if (!m_bWaiting) {
            m_bRunning = true;
            m_Worker.Start(m_Foundation.m_pDB, m_Foundation.GetWaveDir());
            return;
        }
        m_EarlierFailures.clear();
    }
    // While the program ends, only the log hears of it.
    if (m_bWaiting) return;
    const int n = report.users;
    if (m_pReportDlg) {
        m_pReportDlg->OnBackupProgress(n, n);
        m_pReportDlg->OnBackupDone();
        m_pReportDlg->OnBackupProgress(n, n);
        m_pReportDlg->OnWorkerEnded();
    } else {
        m_Notice.CloseWaitPopup();
    }
    m_pReportDlg = nullptr;
    RefreshCallList();
    if (m_pMain->m_pCallInfoPage) m_pMain->m_pCallInfoPage->Clear();
    if (m_pMain->m_pAddressPage) m_pMain->m_pAddressPage->ClearFields();
    if (!report.folderAway.isEmpty()) TellFolderAway("#:backup_folder_away", report.folderAway);
    ShowFailures("#:backup_failed_message", report.failures);
    emit BackupEnded();
}

void RegisterBackupPanes() {
    CPaneFactory& f = PaneFactory();
    f.backup = [](CMainDlg* main) -> CBackupBase* { return new CBackup(main, main->m_Foundation, *main); };
    f.autoBackupDlg = [](CMainDlg* main) -> QDialog* { return new CAutoBackupDlg(main); };
    f.manualBackupDlg = [](CMainDlg* main) -> QDialog* { return new CManualBackupDlg(main); };
    f.diskInfoDlg = [](CMainDlg* main) -> QDialog* { return new CDiskInfoDlg(main); };
}
