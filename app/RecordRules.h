#pragma once
// Rules about persons, list numbers and memos that the call records, the address book and the
// data exchange share.
#include "platform/safefile.h"

#include <QHash>
#include <QString>
#include <QVariantList>

class QDateTime;

struct CDaoException;

// The person key of a contact or call row: first name followed by the stored last name, a NULL
// taken as empty (as the old engine's '&' did).
QString PersonKeyExpr();
// Person names are compared by this key: trailing white space removed (the user trees list names
// without it) and the case folded, beyond ASCII too ("JÜRGEN MÜLLER" is "Jürgen Müller").
QString PersonFold(const QString& person);
bool SamePerson(const QString& a, const QString& b);
// A condition that holds for every row of the person, compared as SamePerson does; the ASCII head
// of the name keeps the lookup on the key's index. The name is escaped here.
QString PersonKeyMatch(const QString& person);
// The same condition with the name bound as two values (?first and ?first+1), which
// PersonKeyValues gives: one statement text for every name, prepared once for many.
QString PersonKeyMatchBound(int first);
QVariantList PersonKeyValues(const QString& person);
// The name a person's backup database is made after: "(null)" removed, trailing white space
// removed, "|" as stored.
QString BackupKey(const QString& person);
// "Backup_<key>.mdb" without the characters a file name cannot hold.
QString BackupFileName(const QString& person);
// Backup file names compared as person names are: the names of one person give one file.
bool SameBackupFile(const QString& a, const QString& b);
// The backup database of that file name in the folder: the existing file of the same name by
// SameBackupFile, else a new one of this name. The backup and every reader find files by it.
QString BackupFilePath(const QString& backupDir, const QString& file);
// The person's backup database in the backup folder (BackupFilePath of BackupFileName).
QString BackupDbPath(const QString& backupDir, const QString& person);
// The files of a backup folder read once, for many lookups by the rule above.
class CBackupFiles {
public:
    explicit CBackupFiles(const QString& backupDir);
    QString FilePath(const QString& file) const;
    QString PathOf(const QString& person) const;

private:
    QString m_strDir;
    QHash<QString, QString> m_Files; // by the folded name
};
// A number taken from a list cell or other text: only an integer counts.
bool ParseListNumber(const QString& text, long* value);
// Memos are stored with CR LF line ends, edited with LF and listed with one blank per line end.
QString MemoToStored(QString text);
QString MemoFromStored(QString text);
QString MemoForList(QString text);
// Text with the trailing white space removed.
QString TrimRight(const QString& text);
// The message of a refused write: the engine's text under "#:DBMESSAGE".
QString DbErrorText(const CDaoException& e);
// The message of a file refused unread (no regular file, larger than maxBytes), naming it, in the
// language given (1 English, 2 local).
QString FileRefusedText(EFileRead result, const QString& path, qint64 maxBytes, int language);
// Text cut to at most maxBytes bytes of UTF-8, never inside a character.
QString CutToUtf8Bytes(const QString& text, int maxBytes);
// The longest file name a folder takes, in bytes (255 where the system cannot say, or says more).
int FileNameLimit(const QString& folder);
