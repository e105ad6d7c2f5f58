#pragma once
// A call record as the tests write it, and its INSERT (texts escaped as stored).
#include "app/TextUtil.h"

#include <QString>
#include <QTime>
#include <vector>

struct CallRow {
    int seq;
    QString first, last, cfg, phone, subject, memo, wave, date, length;
};

inline QString CallInsertSql(const CallRow& r) {
    auto q = [](const QString& s) { return "'" + EscapeForDb(s) + "'"; };
    return QString("insert into userlist_tbl values (%1, %2, %3, %4, %5, %6, %7, %8, %9, %10)")
        .arg(QString::number(r.seq), q(r.first), q(r.last), q(r.cfg.isEmpty() ? "00" : r.cfg), q(r.phone),
             q(r.subject), q(r.memo), q(r.wave), q(r.date), q(r.length));
}

// Three calls of two persons, with the characters the stored texts escape: the list shows them
// 3, 2, 1 (newest first).
inline const CallRow kThreeCalls[] = {
    {1, "Tom", " O'Brien", "01", "Unknown", "Quote's", "first\r\nsecond", "TomO'Brien_1.wav",
     "2024-03-05 14:07:09", "00:00:10"},
    {2, "A|B", " (null)", "00", "0301", "sub", "", "Jo|hn_2.wav", "2024-03-06 09:00:00", "00:00:20"},
    {3, "Tom", " O'Brien", "00", "0302", "later", "m", "TomO'Brien_3.wav", "2024-03-07 08:00:00", "00:00:30"},
};

// n calls of one person on 2024-02-01, one a second from midnight on, numbered from 1001.
inline std::vector<CallRow> ManyCalls(int n) {
    std::vector<CallRow> rows;
    for (int i = 1; i <= n; ++i)
        rows.push_back({1000 + i, "Many", " Rows", "00", "1", QString("subject %1").arg(i), "", "m.wav",
                        QString("2024-02-01 %1").arg(QTime(0, 0).addSecs(i).toString("HH:mm:ss")),
                        "00:00:01"});
    return rows;
}
