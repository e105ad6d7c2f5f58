#include "app/CallRecord.h"

#include "app/DateText.h"
#include "app/MTDao.h"
#include "app/RecordRules.h"
#include "app/RowTexts.h"
#include "app/TextUtil.h"

#include <QVariantList>
#include <algorithm>
#include <charconv>
#include <cstdint>

CCallDateFormat::CCallDateFormat(const QLocale& locale) : m_Locale(locale) {
    m_strFormat = CallDateTimeFormat(m_Locale);
    m_strDateFormat = CallDateFormat(m_Locale);
    m_strTimeFormat = CallTimeFormat(m_Locale);
    // Where the locale writes the date and then the time, the two halves are formatted once each
    // per day and per time of day: a list of many calls repeats them.
    m_bSplit = m_strFormat == m_strDateFormat + " " + m_strTimeFormat;
    m_bSecondsLast =
        m_strTimeFormat.endsWith(QLatin1String("ss")) && !m_strTimeFormat.endsWith(QLatin1String("sss"));
}

QString CCallDateFormat::Format(QStringView stored) {
    QString text;
    text.reserve(32);
    FormatInto(stored, text);
    return text;
}

void CCallDateFormat::FormatInto(QStringView stored, QString& out) {
    out.resize(0);
    const QStringView s = stored.trimmed();
    if (s.size() < 10) {
        out.append(s);
        return;
    }
    // Fixed-width digits; any other character makes the text no date.
    bool ok[6] = {true, true, true, true, true, true};
    auto number = [&s](int at, int width, bool* good) {
        int n = 0;
        for (int i = at; i < at + width; ++i) {
            const char16_t c = s[i].unicode();
            if (c < u'0' || c > u'9') {
                *good = false;
                return 0;
            }
            n = n * 10 + (c - u'0');
        }
        return n;
    };
    const int y = number(0, 4, &ok[0]), mo = number(5, 2, &ok[1]), d = number(8, 2, &ok[2]);
    int h = 0, mi = 0, se = 0;
    if (s.size() >= 19) {
        h = number(11, 2, &ok[3]);
        mi = number(14, 2, &ok[4]);
        se = number(17, 2, &ok[5]);
    }
    const QDate date(y, mo, d);
    const QTime time(h, mi, se);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || !ok[4] || !ok[5] || !date.isValid() || !time.isValid()) {
        out.append(s);
        return;
    }
    if (!m_bSplit) {
        out.append(m_Locale.toString(QDateTime(date, time), m_strFormat));
        return;
    }
    CPooled day;
    QString unpooled;
    if (!PooledDay(date, &day)) unpooled = m_Locale.toString(date, m_strDateFormat);
    const CPooled clock = m_bSecondsLast ? PooledMinute(h, mi) : CPooled{};
    // Views into the pool only now that nothing more is added to it.
    const QStringView dayText = day.at >= 0 ? View(day) : QStringView(unpooled);
    if (m_bSecondsLast) {
        // Written in place: out keeps its memory from row to row.
        const QStringView clockText = View(clock);
        const qsizetype dayChars = dayText.size(), clockChars = clockText.size();
        out.resize(dayChars + 1 + clockChars + 2);
        QChar* at = out.data();
        std::copy_n(dayText.data(), dayChars, at);
        at[dayChars] = QLatin1Char(' ');
        std::copy_n(clockText.data(), clockChars, at + dayChars + 1);
        at[dayChars + 1 + clockChars] = QChar(u'0' + se / 10);
        at[dayChars + 2 + clockChars] = QChar(u'0' + se % 10);
        return;
    }
    const int second = time.msecsSinceStartOfDay() / 1000;
    auto withSeconds = m_Times.find(second);
    if (withSeconds == m_Times.end())
        withSeconds = m_Times.insert(second, m_Locale.toString(time, m_strTimeFormat));
    out += dayText;
    out += QLatin1Char(' ');
    out += *withSeconds;
}

CCallDateFormat::CPooled CCallDateFormat::Pool(const QString& text) {
    const CPooled pooled{std::int32_t(m_pool.size()), std::int32_t(text.size())};
    m_pool.insert(m_pool.end(), text.utf16(), text.utf16() + text.size());
    return pooled;
}

bool CCallDateFormat::PooledDay(const QDate& date, CPooled* text) {
    // Some decades either side of the first day asked for; a day beyond is formatted each time.
    constexpr qint64 kDays = 16384;
    const qint64 julian = date.toJulianDay();
    if (m_days.empty()) {
        m_days.resize(size_t(kDays));
        m_nFirstDay = julian - kDays / 2;
    }
    const qint64 index = julian - m_nFirstDay;
    if (index < 0 || index >= kDays) return false;
    CPooled& day = m_days[size_t(index)];
    if (day.at < 0) day = Pool(m_Locale.toString(date, m_strDateFormat));
    *text = day;
    return true;
}

CCallDateFormat::CPooled CCallDateFormat::PooledMinute(int hour, int minute) {
    if (m_minutes.empty()) m_minutes.resize(24 * 60);
    CPooled& clock = m_minutes[size_t(hour * 60 + minute)];
    if (clock.at < 0) {
        QString text = m_Locale.toString(QTime(hour, minute, 0), m_strTimeFormat);
        // Only where the seconds close the text can they be written after it.
        if (!text.endsWith(QLatin1String("00"))) {
            m_bSecondsLast = false;
            return {};
        }
        text.chop(2);
        clock = Pool(text);
    }
    return clock;
}

QString FormatCallDate(const QString& stored) {
    CCallDateFormat format;
    return format.Format(stored);
}

QString RecordingFileName(const QString& name, const QDateTime& when, int limit) {
    const QString tail = "_" + when.toString("yyyyMMddHHmmss") + ".wav";
    const int room = limit - kRecordingNameRoom - int(tail.toUtf8().size());
    return CutToUtf8Bytes(StripFileNameChars(name), std::max(room, 0)) + tail;
}

// ---------------------------------------------------------------------------------------------
// The record

namespace {

// A text column as the lists read it: NULL and the stored "(null)" as nothing, "|" back.
QString ShownText(const CDbRowView& r, int column) {
    return column < 0 || r.IsNull(column) ? QString() : UnescapeFromDb(r.Text(column));
}

// Runs one statement of ours with its values bound; the records it changed.
int Run(CMTDaoDatabase* db, const QString& sql, const QVariantList& values) {
    if (!db) throw CDaoException{21, "Database is not open"};
    const auto lock = db->Lock();
    CDbPrepared statement(db, sql);
    return statement.Run(values);
}

} // namespace

CCallRecord CCallRecord::FromRow(const CDbRowView& r, const CCallColumns& cols) {
    CCallRecord call;
    call.listSeq = int(std::int32_t(r.Int(cols.seq)));
    call.firstName = ShownText(r, cols.first);
    call.lastName = ShownText(r, cols.last);
    call.cfgCode = ShownText(r, cols.cfg);
    call.phone = ShownText(r, cols.phone);
    call.subject = ShownText(r, cols.subject);
    call.memo = ShownText(r, cols.memo);
    // The file's own name: never unescaped.
    call.waveName = cols.wave < 0 || r.IsNull(cols.wave) ? QString() : r.Text(cols.wave);
    call.writeDate = r.IsNull(cols.date) ? QString() : r.Text(cols.date);
    call.length = ShownText(r, cols.length);
    return call;
}

CListRowData CCallRecord::ListRow(CCallDateFormat& dates) const {
    CListRowData row;
    row.texts.reserve(kCallRowColumns);
    row.texts << QString::number(listSeq) << QString() << firstName << lastName
              << (phone == QLatin1String("Unknown") ? QString() : phone)
              << (writeDate.isEmpty() ? QString() : dates.Format(writeDate)) << length << subject
              << MemoForList(memo) << waveName << writeDate;
    row.dwData = IsIssue() ? 1 : 0;
    row.nImage = int(row.dwData);
    row.nImageColumn = kCallIssueColumn;
    return row;
}

CListRowData CCallRecord::ListRow() const {
    CCallDateFormat dates;
    return ListRow(dates);
}

namespace {

// The bytes of a column (none for NULL or a column not selected); valid until the next row.
QByteArrayView Bytes(const CDbRowView& r, int column) {
    return column < 0 ? QByteArrayView() : r.Utf8(column);
}

// Whether the text reads as stored: no escape or "(null)" to undo (nor a line end, in a memo).
bool AsStored(QByteArrayView b, bool memo) {
    for (const char c : b)
        if (c == '@' || c == '(' || (memo && c == '\r')) return false;
    return true;
}

// An ASCII memo with nothing to unescape: only its line ends differ from the list's text.
bool AsciiMemo(QByteArrayView b) {
    return std::all_of(b.begin(), b.end(), [](char c) { return uchar(c) < 0x80 && c != '@' && c != '('; });
}

// The memo as MemoForList shows it: each CR LF a blank.
void MemoLineEndsInto(QByteArrayView b, QString& out) {
    out.resize(b.size());
    QChar* at = out.data();
    for (qsizetype i = 0; i < b.size(); ++i) {
        const bool lineEnd = b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n';
        *at++ = lineEnd ? QLatin1Char(' ') : QLatin1Char(b[i]);
        i += lineEnd ? 1 : 0;
    }
    out.truncate(at - out.constData());
}

} // namespace

CListRowData CCallRecord::ListRowFrom(const CDbRowView& r, const CCallColumns& cols, CCallDateFormat& dates,
                                      CRowTexts& texts) {
    texts.Begin(kCallRowColumns);
    char seq[16];
    const int listSeq = int(std::int32_t(r.Int(cols.seq)));
    texts.SetUtf8(0, QByteArrayView(seq, std::to_chars(seq, seq + sizeof seq, listSeq).ptr - seq));
    // A text as the user reads it (ShownText; the memo as MemoForList gives it); false when it is
    // the unknown number.
    const auto shown = [&](int cell, int column, bool memo = false) {
        const QByteArrayView b = Bytes(r, column);
        if (AsStored(b, memo)) {
            texts.SetUtf8(cell, b);
            return b != QByteArrayView("Unknown");
        }
        if (memo && AsciiMemo(b)) {
            MemoLineEndsInto(b, texts.Scratch(cell));
            return true;
        }
        QString text = UnescapeFromDb(QString::fromUtf8(b));
        const bool known = text != QLatin1String("Unknown");
        texts.SetText(cell, memo ? MemoForList(std::move(text)) : std::move(text));
        return known;
    };
    shown(2, cols.first);
    shown(3, cols.last);
    if (!shown(4, cols.phone)) texts.SetText(4, QString());
    const QByteArrayView date = Bytes(r, cols.date);
    if (!date.isEmpty()) {
        // A stored date is a few ASCII characters: read where it lies, formatted into the row's own
        // text.
        char16_t wide[32];
        const bool ascii = date.size() <= qsizetype(std::size(wide)) &&
                           std::all_of(date.begin(), date.end(), [](char c) { return uchar(c) < 0x80; });
        if (ascii) std::copy(date.begin(), date.end(), wide);
        const QString decoded = ascii ? QString() : QString::fromUtf8(date);
        dates.FormatInto(ascii ? QStringView(wide, date.size()) : QStringView(decoded), texts.Scratch(5));
    }
    shown(6, cols.length);
    shown(7, cols.subject);
    shown(8, cols.memo, true);
    texts.SetUtf8(kCallWaveColumn, Bytes(r, cols.wave));
    texts.SetUtf8(kCallDateKeyColumn, date);
    const QByteArrayView cfg = Bytes(r, cols.cfg);
    const bool issue = AsStored(cfg, false) ? cfg == QByteArrayView("01")
                                            : UnescapeFromDb(QString::fromUtf8(cfg)) == QLatin1String("01");
    CListRowData row;
    row.packed = texts.Take();
    row.dwData = issue ? 1 : 0;
    row.nImage = int(row.dwData);
    row.nImageColumn = kCallIssueColumn;
    return row;
}

QString CCallRecord::FileNameFor(const QString& firstName, const QString& lastName, const QDateTime& when,
                                 int limit) {
    QString name = TrimRight(firstName + lastName);
    name.replace(QLatin1Char('|'), QStringLiteral("@()@!@"));
    return RecordingFileName(name, when, limit);
}

QString CCallRecord::UnnamedFileName(const QDateTime& when) {
    return "Call_" + when.toString("yyyyMMddHHmmss") + ".wav";
}

void CCallRecord::Insert(CMTDaoDatabase* db) const {
    Run(db,
        "INSERT INTO userlist_tbl (list_seq, user_fname, user_lname, cfg_code, phone_num, call_subject, "
        "call_memo, wave_name, write_date, rec_length) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        {listSeq, StoredText(firstName), StoredText(lastName), StoredText(cfgCode), StoredText(phone),
         StoredText(subject), StoredText(memo), StoredText(waveName), writeDate, StoredText(length)});
}

bool CCallRecord::SetWaveName(CMTDaoDatabase* db, int listSeq, const QString& waveName) {
    return Run(db, "UPDATE userlist_tbl set wave_name=?1 where list_seq=?2",
               {StoredText(waveName), listSeq}) == 1;
}

bool CCallRecord::SetLength(CMTDaoDatabase* db, int listSeq, const QString& length) {
    return Run(db, "UPDATE userlist_tbl set rec_length=?1 where list_seq=?2",
               {StoredText(length), listSeq}) == 1;
}

bool CCallRecord::Delete(CMTDaoDatabase* db, int listSeq) {
    return Run(db, "delete from userlist_tbl where list_seq=?1", {listSeq}) == 1;
}

bool CCallRecord::Read(CMTDaoDatabase* db, int listSeq, CCallRecord* record) {
    if (!db) throw CDaoException{21, "Database is not open"};
    const auto lock = db->Lock();
    CDbPrepared statement(db,
                          "select list_seq, user_fname, user_lname, cfg_code, phone_num, call_subject, "
                          "write_date, rec_length, wave_name, call_memo from userlist_tbl where list_seq=?1");
    bool found = false;
    statement.Each({listSeq}, [&](const CDbRowView& r) {
        if (found) return;
        found = true;
        if (record) *record = FromRow(r, kCallListColumns);
    });
    return found;
}
