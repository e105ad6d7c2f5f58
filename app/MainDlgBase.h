#pragma once
// The foundation services of the main dialog that every component calls: settings, folders,
// the daily log, the main and backup databases with their relays, and the program's message box.
// CMainDlg (the main window) derives from this class.
#include "app/Common.h"
#include "app/DailyLog.h"
#include "app/MTDao.h"
#include "app/MainMessages.h"
#include "app/Registry.h"
#include "app/Settings.h"
#include "app/TextUtil.h"

#include <QDialog>
#include <QStringList>
#include <mutex>

// The statements of WM_DB_EXECUTE_BATCH and what became of them. A null database is the main one.
struct CDbBatch {
    CMTDaoDatabase* db = nullptr;
    std::vector<CDbStatement> statements;
    QString error;
    int affected = 0;
};

class CMainDlgBase : public QDialog, public CMsgTarget {
    Q_OBJECT
public:
    explicit CMainDlgBase(QWidget* parent = nullptr);
    ~CMainDlgBase() override;

    // Settings under HKEY_LOCAL_MACHINE\SOFTWARE\KSW (safe from any thread).
    QString GetRegString(const QString& name, const QString& def);
    int GetRegInt(const QString& name, int def);
    void SetRegString(const QString& name, const QString& value);
    BOOL SetRegInt(const QString& name, int value);
    // A value of the settings table, with the table's default.
    QString GetSetting(const TextSetting& s) { return GetRegString(s.name, s.def); }
    int GetSetting(const NumberSetting& s) { return GetRegInt(s.name, s.def); }
    QString GetWaveDir();
    QString GetBackupDir();

    void LogIfEnabled(const QString& text);
    QString StripFileNameChars(const QString& text) { return ::StripFileNameChars(text); }
    QString EscapeForDb(const QString& text) { return ::EscapeForDb(text); }
    QString UnescapeFromDb(const QString& text) { return ::UnescapeFromDb(text); }

    // Type 0 question (OK/Cancel), 1 error, 2 warning; TRUE only for OK.
    virtual BOOL ShowMessage(int type, const QString& caption, const QString& text);

    // Returns false when DIZAZ.mdb is missing (after the caution box); the caller ends the program.
    bool OpenDatabase();
    void CloseDatabase();
    // DIZAZ.mdb and the program folder where they cannot be written (new calls cannot be filed).
    QStringList ReadOnlyPlaces();
    // Single values. An engine error is logged and shown with the engine's text (the box only on
    // the window's thread); the value is then the default and *ok, when given, false.
    long GetQueryLong(const QString& sql, bool* ok = nullptr);
    long GetQueryCount(const QString& sql, bool* ok = nullptr) { return GetQueryLong(sql, ok); }
    long GetQueryFirstLong(const QString& sql, bool* ok = nullptr);
    QString GetQueryString(const QString& sql, bool* ok = nullptr);
    long GetQueryRecordCount(const QString& sql, bool* ok = nullptr);
    // Logs the engine's text and, on the window's thread, shows it in the error box.
    void ReportDbError(const QString& engineText);
    // Runs the statement on the main database, then reloads the address book.
    void ExecuteAndReloadAddressBook(const QString& sql);
    void OnCompactDatabase();

    // Relays (also reachable with SendMessage from workers).
    LRESULT OnDbExecute(WPARAM wParam, LPARAM lParam);
    LRESULT OnDbExecuteDirect(WPARAM wParam, LPARAM lParam);
    // wParam a CDbBatch: runs it in one transaction on the window's thread; 1 when committed,
    // 0 with the engine's text in the batch when nothing was changed.
    LRESULT OnDbExecuteBatch(WPARAM wParam, LPARAM lParam);
    LRESULT OnMainDbExecute(WPARAM wParam, LPARAM lParam);
    LRESULT OnBackupDbOpen(WPARAM wParam, LPARAM lParam);
    LRESULT OnBackupDbClose(WPARAM wParam, LPARAM lParam);

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Hooks for the main window.
    virtual void RefreshAddressBook() {}

    CMTDaoDatabase* m_pDB = nullptr;
    CMTDaoDatabase* m_pBackupDB = nullptr;
    int m_bBackupDBError = 0;
    CRegistry m_Registry;
    CDailyLog m_Log;
    CCommon m_Common;
    QString m_strLanguage = "English";

protected:
    // Swallow Enter and Escape, as every dialog of the program does.
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool OpenMainKey();
    std::recursive_mutex m_regLock;
};
