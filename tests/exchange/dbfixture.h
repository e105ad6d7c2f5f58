#pragma once
// A scratch program folder with its DIZAZ.mdb open, and the rows of a query as "a|b|c" texts.
#include "app/MTDao.h"
#include "tests/app/appfixture.h"
#include "tests/app/opendatabase.h"

#include <QStringList>

inline QStringList TableRows(CMTDaoDatabase* db, const QString& sql) {
    CMTDaoRecordset rs(db);
    rs.Open(dbOpenDynaset, sql, 0);
    QStringList rows;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QStringList cells;
        for (int i = 0; i < rs.GetFieldCount(); ++i)
            cells << rs.GetFieldString(i);
        rows << cells.join('|');
    }
    return rows;
}
