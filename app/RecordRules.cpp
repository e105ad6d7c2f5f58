#include "app/RecordRules.h"

#include "app/MTDao.h"
#include "app/MainApp.h"
#include "app/TextUtil.h"

QString PersonKeyExpr() {
    return QStringLiteral("(ifnull(user_fname,'')||ifnull(user_lname,''))");
}

QString PersonKeyMatch(const QString& person) {
    // The range lets an index on the key serve the search; rtrim drops the trailing blanks that
    // the range lets through together with longer names.
    const QString key = PersonKeyExpr() + " COLLATE NOCASE";
    const QString value = EscapeForDb(TrimRight(person));
    return QString("(%1 >= '%2' and %1 < '%2!' and rtrim(%3) = '%2' COLLATE NOCASE)")
        .arg(key, value, PersonKeyExpr());
}

QString TrimRight(const QString& text) {
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).isSpace())
        --n;
    return text.left(n);
}

QString BackupKey(const QString& person) {
    QString key = person;
    key.remove(QStringLiteral("(null)"));
    key = TrimRight(key);
    key.replace(QStringLiteral("|"), QStringLiteral("@()@!@"));
    return key;
}

QString BackupFileName(const QString& person) {
    return StripFileNameChars("Backup_" + BackupKey(person) + ".mdb");
}

QString BackupDbPath(const QString& backupDir, const QString& person) {
    return backupDir + "/" + BackupFileName(person);
}

bool ParseListNumber(const QString& text, long* value) {
    bool ok = false;
    const long v = text.trimmed().toLong(&ok);
    if (ok && value) *value = v;
    return ok;
}

QString MemoToStored(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

QString MemoFromStored(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QString MemoForList(QString text) {
    if (text.contains(QLatin1Char('\r'))) text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    return text;
}

QString DbErrorText(const CDaoException& e) {
    const QString text = theApp.Msg("#:DBMESSAGE");
    return e.m_strDescription.isEmpty() ? text : text + "\n" + e.m_strDescription;
}
