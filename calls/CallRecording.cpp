#include "calls/CallRecording.h"

#include "app/MTDao.h"

#include <QFile>
#include <QFileInfo>

QString CallRecordingName(CMTDaoDatabase* db, long listSeq) {
    CMTDaoRecordset rs(db);
    rs.Open(dbOpenDynaset, QString("select wave_name from userlist_tbl where list_seq = %1").arg(listSeq), 0);
    if (rs.IsEOF()) return QString();
    // The stored name is the file's name as it was written: never unescaped.
    const QString name = rs.GetFieldString(0);
    if (name == QLatin1String("(null)") || QFileInfo(name).fileName() != name || name.contains('\\'))
        return QString();
    return name;
}

bool TrashUnnamedRecording(CMTDaoDatabase* db, const QString& folder, const QString& name) {
    if (name.isEmpty()) return true;
    try {
        CMTDaoRecordset rs(db);
        // The name as stored, quotes doubled: no other escaping, since it is stored unescaped.
        const QString literal = QString(name).replace(QLatin1Char('\''), QStringLiteral("''"));
        rs.Open(dbOpenDynaset, "select count(*) from userlist_tbl where wave_name = '" + literal + "'", 0);
        if (!rs.IsEOF() && rs.GetFieldLong(0) > 0) return true;
    } catch (const CDaoException&) {
        // Unsure whether another call names it: it stays.
        return true;
    }
    const QString path = folder + "/" + name;
    if (!QFileInfo(path).isFile()) return true;
    return QFile::moveToTrash(path);
}
