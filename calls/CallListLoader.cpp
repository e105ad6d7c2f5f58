#include "calls/CallListLoader.h"

#include "app/DateText.h"
#include "app/MTDao.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <set>

void OpenPaneBackupDb(CMTDaoDatabase*& db, const QString& path, CUserNotice& notice) {
    if (db) return;
    db = new CMTDaoDatabase;
    try {
        db->Open(path, false, false, QString());
    } catch (const CDaoException&) {
        delete db;
        db = nullptr;
        notice.ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
    }
}

void ClosePaneBackupDb(CMTDaoDatabase*& db) {
    if (!db) return;
    db->Close();
    delete db;
    db = nullptr;
}

namespace {

// Rows handed to the list at a time: a small first batch so that the list fills at once.
constexpr size_t kFirstBatch = 100;
constexpr size_t kBatch = 2000;
// Rows read while the database lock is held: a stop waits for one group, never the whole read.
constexpr int kReadGroup = 256;

} // namespace

CCallListLoader::CCallListLoader(CFoundation& foundation, CUserNotice& notice, CSortListCtrl& list)
    : m_Foundation(foundation), m_Notice(notice), m_List(list) {}

CCallListLoader::~CCallListLoader() {
    StopLoad();
    ClosePaneBackupDb(m_pBackupDb);
}

void CCallListLoader::Load(const QString& user, bool mainDb, const QString& busyText) {
    StopLoad();
    m_nExpectedSeq = 0;
    // Batches of the stopped load still queued for the list go in now, so the emptying below is final.
    QCoreApplication::sendPostedEvents(&m_List, QEvent::MetaCall);
    m_List.DeleteItems(ITEM_ALL);

    const QString head = "select  list_seq, user_fname, user_lname, cfg_code, phone_num,call_subject, "
                         "write_date, rec_length, wave_name, call_memo from userlist_tbl\t";
    if (user == "All")
        m_strQuery = head + "order by write_date desc";
    else
        m_strQuery = head + "where " + PersonKeyMatch(user) + " order by write_date desc";
    const QString path = mainDb ? QString() : BackupDbPath(m_Foundation.GetBackupDir(), user);
    m_bStopLoad = false;
    m_bLoadDone = false;
    m_hLoadThread = std::thread([this, mainDb, query = m_strQuery, busyText, path] {
        LoadThread(mainDb, query, busyText, path);
        m_bLoadDone = true;
    });
}

void CCallListLoader::LoadThread(bool mainDb, QString query, QString busyText, QString path) {
    if (mainDb) {
        SendMessage(this, WM_CALLLIST_SHOW_WAIT, 0, LPARAM(TextParam(&busyText)));
        ReadRows(m_Foundation.m_pDB, query);
        SendMessage(this, WM_CALLLIST_CLOSE_WAIT, 0, 0);
        return;
    }
    // A person without a backup file: the list stays empty, without a word.
    if (!QFileInfo::exists(path)) return;
    SendMessage(this, WM_CALLLIST_OPEN_DB, TextParam(&path), 0);
    SendMessage(this, WM_CALLLIST_SHOW_WAIT, 0, LPARAM(TextParam(&busyText)));
    // Set and cleared only on the main thread through the relays; read after the relay returned.
    if (m_pBackupDb) ReadRows(m_pBackupDb, query);
    SendMessage(this, WM_CALLLIST_CLOSE_WAIT, 0, 0);
    SendMessage(this, WM_CALLLIST_CLOSE_DB, 0, 0);
}

void CCallListLoader::ReadRows(CMTDaoDatabase* db, const QString& query) {
    // The newest calls first, from a short query, so that the list shows rows at once; the full
    // query then brings the rest, leaving out the calls already handed over.
    std::set<long> shown;
    CCallDateFormat dates;
    // Walks one statement a group at a time, so that a new load or the loader's end stops it soon.
    const auto walk = [&](CMTDaoCursor& cursor, const auto& each) {
        while (!m_bStopLoad && cursor.Read(kReadGroup, each)) {
        }
    };
    try {
        CListRowFeeder feeder(&m_List, kFirstBatch);
        CMTDaoCursor cursor(db, query + QString(" limit %1").arg(kFirstBatch));
        size_t visited = 0;
        walk(cursor, [&](const CDbRowView& r) {
            ++visited;
            const long seq = long(std::int32_t(r.Int(0)));
            if (seq != 0 && seq == m_nExpectedSeq) return;
            shown.insert(seq);
            feeder.Add(CCallRecord::FromRow(r, kCallListColumns).ListRow(dates));
        });
        if (visited < kFirstBatch || m_bStopLoad) return;
    } catch (const CDaoException&) {
        // Not every statement takes a limit: the full query alone then.
        shown.clear();
    }
    CListRowFeeder feeder(&m_List, kBatch);
    try {
        CMTDaoCursor cursor(db, query);
        walk(cursor, [&](const CDbRowView& r) {
            const long seq = long(std::int32_t(r.Int(0)));
            if (seq != 0 && seq == m_nExpectedSeq) return;
            if (!shown.empty() && shown.erase(seq)) return;
            feeder.Add(CCallRecord::FromRow(r, kCallListColumns).ListRow(dates));
        });
    } catch (const CDaoException& e) {
        // The rows read so far stay, and the user learns that the list is not whole.
        QString text = e.m_strDescription;
        SendMessage(this, WM_CALLLIST_READ_ERROR, TextParam(&text), 0);
    }
}

void CCallListLoader::StopLoad() {
    if (!m_hLoadThread.joinable()) return;
    m_bStopLoad = true;
    // The load still sends its closing relays: they are served while it ends.
    JoinServingCalls(m_hLoadThread);
}

LRESULT CCallListLoader::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CALLLIST_SHOW_WAIT:
        m_Notice.ShowWaitPopup(ParamText(std::uintptr_t(lParam)));
        emit Busy(true);
        return 0;
    case WM_CALLLIST_CLOSE_WAIT:
        emit Busy(false);
        m_Notice.CloseWaitPopup();
        return 0;
    case WM_CALLLIST_OPEN_DB:
        OpenPaneBackupDb(m_pBackupDb, ParamText(wParam), m_Notice);
        return 0;
    case WM_CALLLIST_CLOSE_DB:
        ClosePaneBackupDb(m_pBackupDb);
        return 0;
    case WM_CALLLIST_READ_ERROR:
        m_Foundation.ReportDbError(ParamText(wParam));
        return 0;
    default:
        return 0;
    }
}
