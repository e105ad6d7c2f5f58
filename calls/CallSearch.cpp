#include "calls/CallSearch.h"

#include "app/CallRecord.h"
#include "app/JetSql.h"
#include "app/MTDao.h"
#include "app/RecordRules.h"
#include "app/RowTexts.h"
#include "app/TextUtil.h"
#include "calls/CallListLoader.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdint>

namespace {

// The SQL expression of a stored text column as the user reads it: the stored escape of "|" back
// to "|", so that a pattern matches what the user sees.
QString ShownColumn(const QString& column) {
    return "replace(" + column + ",'@()@!@','|')";
}

// Rows handed on at first, so that the list shows some at once.
constexpr int kFirstPage = 200;
constexpr size_t kBatch = 2000;
constexpr qint64 kFlushMs = 50;

QString NoNull(QString text) {
    if (text.contains(QLatin1String("(null)"))) text.remove(QStringLiteral("(null)"));
    return text;
}

// Collects rows and hands them on in batches: the first ones soon, then in larger groups.
class CBatcher {
public:
    explicit CBatcher(const CCallSearchJob& job) : m_job(job) {
        m_rows.reserve(kFirstPage);
        m_clock.start();
    }
    ~CBatcher() { Flush(); }
    void Add(CListRowData&& row) {
        m_rows.push_back(std::move(row));
        if (m_rows.size() >= (m_bFirst ? size_t(kFirstPage) : kBatch)) Flush();
    }
    // Between two reads: what waited long enough goes now.
    void Tick() {
        if (!m_rows.empty() && (m_bFirst || m_clock.elapsed() >= kFlushMs)) Flush();
    }
    void Flush() {
        if (m_rows.empty() || (m_job.stop && m_job.stop->load())) return;
        if (m_job.onRows) m_job.onRows(std::move(m_rows));
        m_rows.clear();
        // A batch grows to its size without moving its rows.
        m_rows.reserve(kBatch);
        m_bFirst = false;
        m_clock.restart();
    }

private:
    const CCallSearchJob& m_job;
    std::vector<CListRowData> m_rows;
    QElapsedTimer m_clock;
    bool m_bFirst = true;
};

// Rows read while the database lock is held; other threads wait at most for one group.
constexpr int kReadGroup = 256;

// Reads one statement; returns the rows the result held (listed or not).
long ReadRows(CMTDaoDatabase* db, const QString& sql, bool leaveOutUnknown, const std::atomic<bool>* stop,
              CBatcher& batcher, CCallDateFormat& dates, CRowTexts& texts) {
    CMTDaoCursor cursor(db, sql);
    long count = 0;
    bool more = true;
    while (more) {
        if (stop && stop->load(std::memory_order_relaxed)) break;
        more = cursor.Read(kReadGroup, [&](const CDbRowView& r) {
            ++count;
            // The placeholder rows of unknown callers with list number 0 are no calls.
            if (leaveOutUnknown && std::int32_t(r.Int(kCallSearchColumns.seq)) == 0 &&
                r.Utf8(kCallSearchColumns.first) >= QByteArrayView("Unknown"))
                return;
            batcher.Add(CCallRecord::ListRowFrom(r, kCallSearchColumns, dates, texts));
        });
        batcher.Tick();
    }
    return count;
}

} // namespace

QString BuildCallSearchQuery(const CCallSearchInput& in, bool backup) {
    // The text is matched against what the user sees, so only the quote is escaped.
    const QString t = QString(in.text).replace("'", "''");
    auto like = [&](const char* column) { return ShownColumn(column) + " like '*" + t + "*'"; };
    QString sql = "Select user_fname, user_lname, cfg_code, call_subject,call_memo,write_date,phone_num , "
                  "rec_length, list_seq from userlist_tbl ";
    sql += " WHERE  date(write_date) >= date('" + in.start.toString("yyyy-MM-dd") + "')";
    sql += " and date(write_date) <= date('" + in.end.toString("yyyy-MM-dd") + "')";
    switch (in.field) {
    case CallSearchField::All:
        sql += " and ( " + like("user_fname") + " or " + like("user_lname") + " or " + like("call_subject") +
               " or " + like("phone_num") + " or " + like("call_memo") + ")";
        break;
    case CallSearchField::Subject:
        sql += " and " + like("call_subject");
        break;
    case CallSearchField::Memo:
        sql += " and " + like("call_memo") + " ";
        break;
    case CallSearchField::None:
        break;
    }
    Q_UNUSED(backup);
    if (!in.allUsers) sql += " and " + PersonKeyMatch(in.user);
    sql += " order by write_date desc";
    return sql;
}

QString CallSearchStatement(const QString& query, int dbChoice) {
    // Newest first: with the date index the rows stream in that order, so the first ones reach the
    // list at once; ties of the date keep one order.
    return dbChoice == 0 ? query + ", rowid desc" : query;
}

bool CallSearchTextValid(const QString& text) {
    bool ok = true;
    JetLike(QString(), "*" + text + "*", &ok);
    return ok;
}

CSearchOutcome RunCallSearch(const CCallSearchJob& job) {
    CDaoCancelScope cancel(job.stop);
    CCallDateFormat dates;
    // The rows of every database visited share their texts' blocks.
    CRowTexts texts;
    CBatcher batcher(job);
    auto stopped = [&] { return job.stop && job.stop->load(); };
    if (job.dbChoice == 0) {
        try {
            const long rows = ReadRows(job.mainDb, CallSearchStatement(job.query, 0), true, job.stop, batcher,
                                       dates, texts);
            if (stopped()) return {};
            if (rows == 0) return {"#:NOTIFY", "#:SEARCHEMPTYMESSAGE"};
        } catch (const CDaoException&) {
            if (stopped()) return {};
            batcher.Flush();
            return {"#:CAUTION", "#:DBMESSAGE"};
        }
        return {};
    }
    const CBackupFiles files(job.backupDir);
    for (const QString& person : job.persons) {
        if (stopped()) return {};
        const QString path = files.PathOf(person);
        if (job.backupDir.isEmpty() || !QFileInfo::exists(path)) continue;
        try {
            CMTDaoDatabase db;
            // The connection is the worker's alone, opened and read on its thread.
            db.SetSingleThread();
            db.Open(path, false, false, QString());
            ReadRows(&db, CallSearchStatement(job.query, 1), false, job.stop, batcher, dates, texts);
        } catch (const CDaoException&) {
            if (stopped()) return {};
            batcher.Flush();
            if (job.onWarning) job.onWarning({"#:CAUTION", "#:DBMESSAGE"});
        }
        batcher.Tick();
    }
    return {};
}

std::pair<QString, QString> RunCallSearchJob(CCallSearchJob job, const std::atomic<bool>* stop,
                                             const std::function<void(std::vector<CListRowData>&&)>& onRows) {
    job.stop = stop;
    job.onRows = onRows;
    bool backupFailed = false;
    job.onWarning = [&backupFailed](const CSearchOutcome&) { backupFailed = true; };
    CSearchOutcome outcome = RunCallSearch(job);
    // One warning for all backup databases that could not be read.
    if (backupFailed && outcome.textKey.isEmpty()) outcome = {"#:CAUTION", "#:DBMESSAGE"};
    return std::pair(outcome.captionKey, outcome.textKey);
}

QStringList CallSearchPersons(CMTDaoDatabase* db, const QString& person, bool all, bool* error) {
    QStringList names;
    if (error) *error = false;
    const QString sql = all ? QString("select user_fname,user_lname from address_tbl")
                            : "select user_fname,user_lname from address_tbl where " + PersonKeyMatch(person);
    try {
        CMTDaoRecordset rs(db);
        rs.Open(dbOpenDynaset, sql, 0);
        for (; !rs.IsEOF(); rs.MoveNext())
            names << NoNull(rs.GetFieldString(0)) + NoNull(rs.GetFieldString(1));
    } catch (const CDaoException&) {
        if (error) *error = true;
    }
    return names;
}
