#pragma once
// A call record of userlist_tbl: its statements (values bound, texts stored as the old escaping
// stored them), its recording's file name and its row in the call lists. Every list of calls (the
// call list, a new call's row, the call search) builds its rows here, so that one call reads the
// same in each.
#include "app/ListRow.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <vector>

class CMTDaoDatabase;
class CDbRowView;
class CRowTexts;

// A call-list row: the nine shown columns (SEQ, !, First Name, Last Name, Phone Number, Date,
// Length, Subject, Memo), then two never shown: the recording's file name and the stored
// write_date, which the Date column sorts by. The issue flag is the data word.
constexpr int kCallShownColumns = 9;
constexpr int kCallIssueColumn = 1;
constexpr int kCallWaveColumn = 9;
constexpr int kCallDateKeyColumn = 10;
constexpr int kCallRowColumns = 11;

// Formats stored write_dates in the user's default locale date-time format (CallDateTimeFormat).
class CCallDateFormat {
public:
    explicit CCallDateFormat(const QLocale& locale = QLocale::system());
    QString Format(QStringView stored);
    QString Format(const QString& stored) { return Format(QStringView(stored)); }
    // The same into out, whose memory it reuses.
    void FormatInto(QStringView stored, QString& out);

private:
    QLocale m_Locale;
    QString m_strFormat, m_strDateFormat, m_strTimeFormat;
    bool m_bSplit = false;
    // The time format ends with two-digit seconds: the rest is formatted once per minute.
    bool m_bSecondsLast = false;
    // Texts formatted once and kept end to end in one pool, found by day or minute through flat
    // tables: a list of many calls asks for one of each per row, and a hash of separate texts
    // costs a wait on memory for each.
    struct CPooled {
        std::int32_t at = -1; // -1: not formatted yet
        std::int32_t size = 0;
    };
    std::vector<char16_t> m_pool;
    std::vector<CPooled> m_days;    // by day, from m_nFirstDay on
    std::vector<CPooled> m_minutes; // by minute of the day
    qint64 m_nFirstDay = 0;
    QHash<int, QString> m_Times; // by second, where the seconds are not last
    // The pooled text of a day (of a minute), formatted on its first use; false for a day the
    // table does not reach.
    bool PooledDay(const QDate& date, CPooled* text);
    CPooled PooledMinute(int hour, int minute);
    CPooled Pool(const QString& text);
    QStringView View(CPooled text) const { return QStringView(m_pool.data() + text.at, text.size); }
};
// A stored write_date ("%Y-%m-%d %H:%M:%S") in the user's default locale date-time format
// (CallDateTimeFormat).
QString FormatCallDate(const QString& stored);

// Where a statement's result holds each column of a call (-1: not selected).
struct CCallColumns {
    int seq, first, last, cfg, phone, subject, memo, wave, date, length;
};
// "list_seq, user_fname, user_lname, cfg_code, phone_num, call_subject, write_date, rec_length,
// wave_name, call_memo", as the call list selects them.
constexpr CCallColumns kCallListColumns{0, 1, 2, 3, 4, 5, 9, 8, 6, 7};
// "user_fname, user_lname, cfg_code, call_subject, call_memo, write_date, phone_num, rec_length,
// list_seq", as the call search selects them.
constexpr CCallColumns kCallSearchColumns{8, 0, 1, 2, 6, 3, 4, -1, 5, 7};

// Room a recording's name leaves for what filing may add to it: "_N" to make it unique and
// "Unfiled_" before it.
constexpr int kRecordingNameRoom = 20;
// A recording's file name, "<name>_<yyyyMMddHHmmss>.wav", without the characters a file name
// cannot hold. A name too long for a folder whose names hold limit bytes is cut (the date, which
// makes it unique, is kept), so that the whole fits with kRecordingNameRoom to spare.
QString RecordingFileName(const QString& name, const QDateTime& when, int limit = 255);

// The texts as the user reads them (not escaped; the memo with CR LF line ends), the moment as
// stored ("yyyy-MM-dd HH:mm:ss"), the recording's file name as stored (it names the file).
struct CCallRecord {
    int listSeq = 0;
    QString firstName, lastName, cfgCode, phone, subject, memo, waveName, writeDate, length;

    bool IsIssue() const { return cfgCode == QLatin1String("01"); }

    // The record of a statement's row, the columns where cols says.
    static CCallRecord FromRow(const CDbRowView& row, const CCallColumns& cols);
    // The row in a call list: an unknown number ("Unknown") shows empty, each CR LF of the memo
    // as one blank, the date in the user's format; the issue flag in the data word and as the
    // "!" column's image.
    CListRowData ListRow(CCallDateFormat& dates) const;
    CListRowData ListRow() const;
    // The same row straight from a statement's row (FromRow(row, cols).ListRow(dates)), its texts
    // in one block: lists of many calls make their rows so.
    static CListRowData ListRowFrom(const CDbRowView& row, const CCallColumns& cols, CCallDateFormat& dates,
                                    CRowTexts& texts);

    // The recording's file name of a call of this person at that moment: first and last name
    // joined, trailing blanks removed, "|" as stored, in a folder whose names hold limit bytes.
    static QString FileNameFor(const QString& firstName, const QString& lastName, const QDateTime& when,
                               int limit = 255);
    // The file name of a recording that has no call record to be named after.
    static QString UnnamedFileName(const QDateTime& when);

    // The statements. Each throws CDaoException when the engine fails; the changes return
    // whether exactly one record changed.
    void Insert(CMTDaoDatabase* db) const;
    static bool SetWaveName(CMTDaoDatabase* db, int listSeq, const QString& waveName);
    static bool SetLength(CMTDaoDatabase* db, int listSeq, const QString& length);
    static bool Delete(CMTDaoDatabase* db, int listSeq);
    // False when there is no such record.
    static bool Read(CMTDaoDatabase* db, int listSeq, CCallRecord* record);
};
