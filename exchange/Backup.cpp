#include "exchange/Backup.h"

#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "exchange/AutoBackupDlg.h"
#include "exchange/BackupSchedule.h"
#include "exchange/DiskInfoDlg.h"
#include "exchange/ManualBackupDlg.h"
#include "mainwnd/MainDlg.h"

#include <QCoreApplication>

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

bool CBackup::Execute(CDbBatch& batch) {
    bool ok = false;
    RunOnThreadOf(&m_Foundation, [&] { ok = m_Foundation.ExecuteBatch(batch); });
    return ok;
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
    if (m_bRunning || m_Worker.IsRunning()) return false;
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
    if (m_bRunning || m_Worker.IsRunning()) return;
    if (m_pMain->m_btnPlay && !m_pMain->m_btnPlay->isEnabled()) return;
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
    if (m_bRunning || m_Worker.IsRunning() || !m_Worker.LoadJournal()) return;
    m_Foundation.LogIfEnabled("KSW : A backup was cut off; it is finished now");
    if (!StartBackupThread()) return;
    m_Worker.Wait();
    // Its end, queued by the worker, is handled before the start goes on.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void CBackup::Wait() {
    if (!m_bRunning && !m_Worker.IsRunning()) return;
    m_bWaiting = true;
    m_Worker.Wait();
    // The end of the run, queued by the worker, is handled now.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_bRunning = false;
    m_bWaiting = false;
}

void CBackup::OnFinished(const CBackupReport& report) {
    m_Worker.Wait();
    m_bRunning = false;
    for (const CBackupFailure& f : report.failures)
        m_Foundation.LogIfEnabled("KSW : Backup of " + f.user + " not complete: " + f.reason);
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
    if (CCallListPaneBase* list = m_pMain->m_pCallListPage)
        list->Refresh(list->m_strUser.isEmpty() ? QStringLiteral("All") : list->m_strUser);
    if (m_pMain->m_pCallInfoPage) m_pMain->m_pCallInfoPage->Clear();
    if (m_pMain->m_pAddressPage) m_pMain->m_pAddressPage->ClearFields();
    if (!report.failures.empty()) {
        CLangFile lang(m_Foundation.LanguageNumber());
        QString text = lang.GetText("#:backup_failed_message");
        for (const CBackupFailure& f : report.failures)
            text += "\n" + f.user + ": " + f.reason;
        m_Notice.ShowMessage(2, theApp.Msg("#:CAUTION"), text);
    }
    emit BackupEnded();
}

void RegisterBackupPanes() {
    CPaneFactory& f = PaneFactory();
    f.backup = [](CMainDlg* main) -> CBackupBase* { return new CBackup(main, main->m_Foundation, *main); };
    f.autoBackupDlg = [](CMainDlg* main) -> QDialog* { return new CAutoBackupDlg(main); };
    f.manualBackupDlg = [](CMainDlg* main) -> QDialog* { return new CManualBackupDlg(main); };
    f.diskInfoDlg = [](CMainDlg* main) -> QDialog* { return new CDiskInfoDlg(main); };
}
