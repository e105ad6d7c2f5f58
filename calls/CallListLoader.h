#pragma once
// The call list's load without its window: the calls of one person, or of everyone, read on a
// worker from the main database or from the person's backup database and handed to a list in
// batches, newest first. It takes its services from the foundation and shows the busy popup and
// boxes through a user notice; the busy popup and the backup database's opening and closing are
// relays on the main thread, so they keep their order with the window's messages.
#include "app/CallRecord.h"
#include "app/Foundation.h"
#include "app/UserNotice.h"
#include "controls/SortListCtrl.h"
#include "platform/winmsg.h"

#include <QHash>
#include <QLocale>
#include <QObject>
#include <atomic>
#include <thread>

class CMTDaoDatabase;

enum : UINT {
    WM_CALLLIST_OPEN_DB = 0x43D,
    WM_CALLLIST_CLOSE_DB = 0x43E,
    WM_CALLLIST_READ_ERROR = 0x43F, // wParam: the engine's text
    WM_CALLLIST_SHOW_WAIT = 0xB24,
    WM_CALLLIST_CLOSE_WAIT = 0xB25,
};

// The panes' relays for a backup database: open it into db unless one is open (a failure says
// "#:DBMESSAGE" through the notice and leaves db null), and close it.
void OpenPaneBackupDb(CMTDaoDatabase*& db, const QString& path, CUserNotice& notice);
void ClosePaneBackupDb(CMTDaoDatabase*& db);

class CCallListLoader : public QObject, public CMsgTarget {
    Q_OBJECT
public:
    // Lives on the main thread, as the list does; the list outlives it.
    CCallListLoader(CFoundation& foundation, CUserNotice& notice, CSortListCtrl& list);
    // Waits for a running load; closes the backup database.
    ~CCallListLoader() override;

    // Stops a running load, empties the list and loads the user's calls ("All": everyone's) from
    // the main database, or from the person's backup database in the backup folder (a person
    // without one: an empty list, without a word). busyText is the busy popup's text.
    void Load(const QString& user, bool mainDb, const QString& busyText);
    bool IsLoading() const { return !m_bLoadDone; }
    // The call being filed: loads running now or started before its row is written leave it out,
    // since the list puts it at the top itself.
    void ExpectNewRow(int listSeq) { m_nExpectedSeq = listSeq; }
    // Waits until the running load has ended, serving its relays meanwhile.
    void StopLoad();

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The statement of the last load.
    QString m_strQuery;
    // The person's backup database while a load reads it; set and cleared on the main thread.
    CMTDaoDatabase* m_pBackupDb = nullptr;

signals:
    // The busy popup was shown (true) or closed (false): the list's window takes no input meanwhile.
    void Busy(bool busy);

private:
    void LoadThread(bool mainDb, QString query, QString busyText, QString path);
    void ReadRows(CMTDaoDatabase* db, const QString& query);

    CFoundation& m_Foundation;
    CUserNotice& m_Notice;
    CSortListCtrl& m_List;
    std::thread m_hLoadThread;
    std::atomic<bool> m_bStopLoad{false};
    std::atomic<int> m_nExpectedSeq{0};
    std::atomic<bool> m_bLoadDone{true};
};
