#pragma once
// What the main window calls of the panes and dialogs that later subsystems build. The main
// window owns them; it creates them through the factories below, which the program (and tests)
// set before the main window is built. A factory that is not set leaves its page empty.
#include "app/CallRecord.h"
#include "app/Common.h"
#include "mainwnd/AddressPanes.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "mainwnd/PasswordGate.h"

class CMainDlg;

// Controls of the call-details page; the window addresses them through the page's item calls.
constexpr int IDC_CALL_SUBJECT = 1003;
constexpr int IDC_CALL_ISSUE = 1007;
constexpr int IDC_CALL_SAVE = 1013;
constexpr int IDC_CALL_DELETE = 1014;
constexpr int IDC_CALL_MEMO_LABEL = 1028;
constexpr int IDC_CALL_SUBJECT_LABEL = 1030;
constexpr int IDC_CALL_MEMO = 1071;

// Page 0 of the upper tab control: the selected call's subject, memo and issue flag.
class CCallInfoPaneBase : public QDialog {
public:
    using QDialog::QDialog;
    // After a recording: writes the call record through the window's filer, which then files the
    // recording for it, and returns the recording's file name.
    virtual QString InsertNewCall() = 0;
    virtual void Clear() = 0;
    virtual void SetLanguage(int language) = 0;
    virtual QString GetItemText(int id) = 0;
    virtual void SetItemText(int id, const QString& text, int enable) = 0;
    virtual void SetCheck(int id, int state) = 0;
    virtual void OnDelete() = 0;
};

// Page 0 of the lower tab control: the call list.
class CCallListPaneBase : public QDialog {
public:
    using QDialog::QDialog;
    virtual void Refresh(const QString& user) = 0;
    // True while a load thread fills the list.
    virtual bool IsLoading() const = 0;
    virtual void ShowCall(int row) = 0;
    virtual void SelectRow(int row) = 0;
    // The row of a call just filed, at the top.
    virtual void AddRow(const CCallRecord& call) = 0;
    virtual void SaveColumnWidths() = 0;
    virtual void SetLanguage(int language) = 0;
    virtual void OnEMail() {}
    // The transport is idle again (Play enabled): the details catch up with the current row.
    virtual void OnTransportIdle() {}
    virtual int GetItemCount() const = 0;
    // Cell text of a row by the column's fixed name ("SEQ", "First Name", ...).
    virtual QString GetCellByColumnName(int row, const QString& name) const = 0;
    // The recording file name of a row (kept with the row, not shown).
    virtual QString GetWaveName(int row) const = 0;
    int m_nCurRow = 0;
    int m_nShownRow = -1;
    int m_bMainDb = 1;
    QString m_strUser;
};

// The backup worker with its schedule (data exchange); the main window owns it.
class CBackupBase {
public:
    virtual ~CBackupBase() = default;
    // From the start of a backup until its end has been reported on the window's thread.
    virtual bool IsRunning() const = 0;
    // The tick of the backup timer: runs a backup that has fallen due.
    virtual void CheckSchedule() = 0;
    // Queues every contact and starts the worker.
    virtual void RunAutoBackup() = 0;
    // Starts the worker over the queue; false while one runs.
    virtual bool StartBackupThread() = 0;
    // Waits for a running backup, serving its messages meanwhile.
    virtual void Wait() = 0;
    // At the start: finishes a backup that was cut off (the program was killed while it ran)
    // before the user sees its calls; its failures are shown as a backup's are. A move of files
    // to a changed folder that was cut off is finished the same way.
    virtual void ResumeInterrupted() {}
    // The files of calls that lie in a changed folder's old place: how many backup databases
    // and how many recordings would move along.
    virtual void CountFilesToMove(const CFolderChange& change, int* databases, int* recordings) {
        *databases = *recordings = 0;
        (void)change;
    }
    // Moves them to the new folders under the busy popup, never over another file, and tells the
    // user what stayed; false while a backup or another move runs or when the move cannot begin.
    // IsRunning holds until its end is reported.
    virtual bool MoveFilesAlong(const std::vector<CFolderChange>& changes) {
        (void)changes;
        return false;
    }
    virtual bool IsMovingFiles() const { return false; }
};

struct CPaneFactory {
    std::function<CCallInfoPaneBase*(CMainDlg*)> callInfo;
    std::function<CCallListPaneBase*(CMainDlg*)> callList;
    std::function<CAddressEntryPaneBase*(CMainDlg*)> addressEntry;
    std::function<CAddressBookPaneBase*(CMainDlg*)> addressBook;
    std::function<QDialog*(CMainDlg*)> addressAppend;
    std::function<CUserTreeBase*(CMainDlg*, QWidget* parent, UserTreeKind kind)> userTree;
    // Backup and disk information.
    std::function<CBackupBase*(CMainDlg*)> backup;
    std::function<QDialog*(CMainDlg*)> autoBackupDlg;
    std::function<QDialog*(CMainDlg*)> manualBackupDlg;
    std::function<QDialog*(CMainDlg*)> diskInfoDlg;
};
// Set by the program's main() (and by tests) before a main window is built.
CPaneFactory& PaneFactory();
// A user tree of the kind under parent, filled by the caller; an empty tree when no factory is set.
CUserTreeBase* CreateUserTree(CMainDlg* main, QWidget* parent, UserTreeKind kind);
