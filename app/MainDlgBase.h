#pragma once
// The main dialog's side of the program's services: every name that components call on the main
// dialog forwards to the foundation it holds (settings, folders, the daily log, the main and
// backup databases with their relays). The dialog shows the foundation's boxes.
// CMainDlg (the main window) derives from this class.
#include "app/Foundation.h"
#include "app/TextUtil.h"
#include "app/UserNotice.h"

#include <QDialog>
#include <QStringList>

class CMainDlgBase : public QDialog, public CMsgTarget, public CUserNotice {
    Q_OBJECT
public:
    explicit CMainDlgBase(QWidget* parent = nullptr);
    ~CMainDlgBase() override;

    // The services; declared first, so that the names below can refer into it.
    CFoundation m_Foundation;

    // Settings under HKEY_LOCAL_MACHINE\SOFTWARE\KSW (safe from any thread).
    QString GetRegString(const QString& name, const QString& def) {
        return m_Foundation.GetRegString(name, def);
    }
    int GetRegInt(const QString& name, int def) { return m_Foundation.GetRegInt(name, def); }
    void SetRegString(const QString& name, const QString& value) { m_Foundation.SetRegString(name, value); }
    BOOL SetRegInt(const QString& name, int value) { return m_Foundation.SetRegInt(name, value); }
    // A value of the settings table, with the table's default.
    QString GetSetting(const TextSetting& s) { return GetRegString(s.name, s.def); }
    int GetSetting(const NumberSetting& s) { return GetRegInt(s.name, s.def); }
    QString GetWaveDir() { return m_Foundation.GetWaveDir(); }
    QString GetBackupDir() { return m_Foundation.GetBackupDir(); }

    void LogIfEnabled(const QString& text) { m_Foundation.LogIfEnabled(text); }
    QString StripFileNameChars(const QString& text) { return ::StripFileNameChars(text); }
    QString EscapeForDb(const QString& text) { return ::EscapeForDb(text); }
    QString UnescapeFromDb(const QString& text) { return ::UnescapeFromDb(text); }

    // The boxes of the services and workers (CUserNotice). Type 0 question (OK/Cancel), 1 error,
    // 2 warning; TRUE only for OK.
    BOOL ShowMessage(int type, const QString& caption, const QString& text) override;
    // This dialog has no busy popup; the main window shows one.
    void ShowWaitPopup(const QString&) override {}
    void CloseWaitPopup() override {}

    // Returns false when DIZAZ.mdb is missing (after the caution box); the caller ends the program.
    bool OpenDatabase() { return m_Foundation.OpenDatabase(); }
    void CloseDatabase() { m_Foundation.CloseDatabase(); }
    QStringList ReadOnlyPlaces() { return m_Foundation.ReadOnlyPlaces(); }
    long GetQueryLong(const QString& sql, bool* ok = nullptr) { return m_Foundation.GetQueryLong(sql, ok); }
    long GetQueryCount(const QString& sql, bool* ok = nullptr) { return m_Foundation.GetQueryLong(sql, ok); }
    long GetQueryFirstLong(const QString& sql, bool* ok = nullptr) {
        return m_Foundation.GetQueryFirstLong(sql, ok);
    }
    QString GetQueryString(const QString& sql, bool* ok = nullptr) {
        return m_Foundation.GetQueryString(sql, ok);
    }
    long GetQueryRecordCount(const QString& sql, bool* ok = nullptr) {
        return m_Foundation.GetQueryRecordCount(sql, ok);
    }
    void ReportDbError(const QString& engineText) { m_Foundation.ReportDbError(engineText); }
    // Runs the statement on the main database, then reloads the address book.
    void ExecuteAndReloadAddressBook(const QString& sql) { m_Foundation.ExecuteAndReloadAddressBook(sql); }
    void OnCompactDatabase() { m_Foundation.CompactDatabase(); }

    // Relays (also reachable with SendMessage from workers); the foundation unpacks them.
    LRESULT OnDbExecute(WPARAM wParam, LPARAM lParam) {
        return m_Foundation.WindowProc(WM_DB_EXECUTE, wParam, lParam);
    }
    LRESULT OnDbExecuteDirect(WPARAM wParam, LPARAM lParam) {
        return m_Foundation.WindowProc(WM_DB_EXECUTE_DIRECT, wParam, lParam);
    }
    // wParam a CDbBatch: runs it in one transaction; 1 when committed, 0 with the engine's text
    // in the batch when nothing was changed.
    LRESULT OnDbExecuteBatch(WPARAM wParam, LPARAM lParam) {
        return m_Foundation.WindowProc(WM_DB_EXECUTE_BATCH, wParam, lParam);
    }
    LRESULT OnMainDbExecute(WPARAM wParam, LPARAM lParam) {
        return m_Foundation.WindowProc(WM_MAINDB_EXECUTE, wParam, lParam);
    }
    LRESULT OnBackupDbOpen(WPARAM wParam, LPARAM lParam) {
        return m_Foundation.WindowProc(WM_BACKUPDB_OPEN, wParam, lParam);
    }
    LRESULT OnBackupDbClose(WPARAM wParam, LPARAM lParam) {
        return m_Foundation.WindowProc(WM_BACKUPDB_CLOSE, wParam, lParam);
    }

    // The database messages go to the foundation.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        return m_Foundation.WindowProc(msg, wParam, lParam);
    }

    // Hooks for the main window.
    virtual void RefreshAddressBook() {}

    // The foundation's state under the names components use.
    CMTDaoDatabase*& m_pDB = m_Foundation.m_pDB;
    CMTDaoDatabase*& m_pBackupDB = m_Foundation.m_pBackupDB;
    int& m_bBackupDBError = m_Foundation.m_bBackupDBError;
    CRegistry& m_Registry = m_Foundation.m_Registry;
    CDailyLog& m_Log = m_Foundation.m_Log;
    CCommon& m_Common = m_Foundation.m_Common;
    QString& m_strLanguage = m_Foundation.m_strLanguage;

protected:
    // Swallow Enter and Escape, as every dialog of the program does.
    void keyPressEvent(QKeyEvent* e) override;
};
