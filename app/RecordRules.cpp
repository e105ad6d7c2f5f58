/*
 * Decides when two person names mean the same person, in memory and in SQL, and derives backup
 * file names from them. PersonFold is the base: SamePerson, the SQL conditions and the lookup of
 * backup files all compare by it, so a change there must be carried into PersonKeyMatch, whose
 * ASCII branch does the same with the engine's own functions. The rest converts memos, numbers and
 * message texts and fits names to byte limits.
 */
#include "app/RecordRules.h"

#include "app/JetSql.h"
#include "app/LangFile.h"
#include "app/MTDao.h"
#include "app/MainApp.h"
#include "app/TextUtil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <unistd.h>

// In SQL a NULL joined with || makes the whole result NULL, hence ifnull. SQLite uses an index on
// an expression only if the query has the same expression, so this text and the index must change
// together.
QString PersonKeyExpr() {
    return QStringLiteral("(ifnull(user_fname,'')||ifnull(user_lname,''))");
}

// Works on whole code points, so a character stored as a surrogate pair is folded as one.
QString PersonFold(const QString& person) {
    QList<uint> folded = TrimRight(person).toUcs4();
    for (uint& c : folded)
        c = FoldChar(c);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(folded.constData()), folded.size());
}

bool SamePerson(const QString& a, const QString& b) {
    return PersonFold(a) == PersonFold(b);
}

namespace {

// The characters TrimRight removes (tabs and no-break spaces too), as the engine's char(...).
const QString& SpaceChars() {
    static const QString chars = [] {
        QStringList codes;
        for (char32_t c = 0; c <= 0xFFFF; ++c)
            if (QChar::isSpace(c)) codes << QString::number(c);
        return "char(" + codes.join(',') + ")";
    }();
    return chars;
}

} // namespace

// For "Jürgen" the head is "J": the range narrows the rows to names starting with J, then
// personfold, which the connection must provide, decides. A name starting with "Ö" has no head and
// is compared without a range. Char(1114111) is the highest code point, so the upper bound lies
// behind the names that begin with the head. The values go into one arg call, which leaves a "%1"
// inside a name alone.
QString PersonKeyMatch(const QString& person) {
    // The range lets an index on the key serve the search. The engine's NOCASE folds ASCII only,
    // which agrees with PersonFold on ASCII: a name of ASCII alone is compared there, since only
    // ASCII folds to ASCII; rtrim drops the trailing white space the range lets through.
    const QString key = PersonKeyExpr() + " COLLATE NOCASE";
    const QString name = TrimRight(person);
    qsizetype head = 0;
    while (head < name.size() && name.at(head).unicode() < 0x80)
        ++head;
    if (head == name.size())
        return QString("(%1 >= '%2' and %1 < '%2' || char(1114111) and rtrim(%3, %4) = '%2' COLLATE NOCASE)")
            .arg(key, EscapeForDb(name), PersonKeyExpr(), SpaceChars());
    const QString fold = QString("personfold(%1) = '%2'").arg(PersonKeyExpr(), EscapeForDb(PersonFold(name)));
    if (head == 0) return "(" + fold + ")";
    return QString("(%1 >= '%2' and %1 < '%2' || char(1114111) and %3)")
        .arg(key, EscapeForDb(name.left(head)), fold);
}

// With first = 1 the folded name is ?1 and the head ?2, the order in which PersonKeyValues returns
// them. An empty head makes the range admit practically every name, and the fold alone decides.
QString PersonKeyMatchBound(int first) {
    // As PersonKeyMatch, one text for every name: the range on the name's ASCII head (?first+1)
    // keeps the index, the folded name (?first) decides.
    return QString("(%1 >= ?%2 and %1 < ?%2 || char(1114111) and personfold(%3) = ?%4)")
        .arg(PersonKeyExpr() + " COLLATE NOCASE", QString::number(first + 1), PersonKeyExpr(),
             QString::number(first));
}

QVariantList PersonKeyValues(const QString& person) {
    const QString name = StoredText(TrimRight(person));
    qsizetype head = 0;
    while (head < name.size() && name.at(head).unicode() < 0x80)
        ++head;
    return {PersonFold(name), name.left(head)};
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
    // Trimmed only after "(null)" is gone, since its removal can bare a blank: "Ann (null)" gives
    // "Ann".
    key = TrimRight(key);
    key.replace(QStringLiteral("|"), QStringLiteral("@()@!@"));
    return key;
}

QString BackupFileName(const QString& person) {
    return StripFileNameChars("Backup_" + BackupKey(person) + ".mdb");
}

bool SameBackupFile(const QString& a, const QString& b) {
    return SamePerson(a, b);
}

// The folder is read here only; a file made later is not found by this object.
CBackupFiles::CBackupFiles(const QString& backupDir) : m_strDir(backupDir) {
    // QDir takes an empty path for the current directory, whose files must not count as backups.
    if (backupDir.isEmpty()) return;
    QStringList names = QDir(backupDir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // Several of one name (made by older versions): the first in the order of the bytes.
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        const QString key = PersonFold(name);
        // The first name stays, as insert would replace it: of "Backup_ANN.mdb" and
        // "Backup_Ann.mdb" the former sorts first and is used.
        if (!m_Files.contains(key)) m_Files.insert(key, name);
    }
}

QString CBackupFiles::FilePath(const QString& file) const {
    return m_strDir + "/" + m_Files.value(PersonFold(file), file);
}

QString CBackupFiles::PathOf(const QString& person) const {
    return FilePath(BackupFileName(person));
}

// Reads the whole folder on each call; for many lookups keep one CBackupFiles.
QString BackupFilePath(const QString& backupDir, const QString& file) {
    return CBackupFiles(backupDir).FilePath(file);
}

QString BackupDbPath(const QString& backupDir, const QString& person) {
    return BackupFilePath(backupDir, BackupFileName(person));
}

// On failure *value is left untouched, and value may be null to test only. " 12 " gives 12; "12.5"
// and an empty text fail.
bool ParseListNumber(const QString& text, long* value) {
    bool ok = false;
    const long v = text.trimmed().toLong(&ok);
    if (ok && value) *value = v;
    return ok;
}

QString MemoToStored(QString text) {
    // Existing CR LF pairs are reduced first, or the next step would turn them into CR CR LF.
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

QString FileRefusedText(EFileRead result, const QString& path, qint64 maxBytes, int language) {
    const QString name = QDir::toNativeSeparators(path);
    const auto text = [language](const char* key) { return CLangFile(language).GetText(key); };
    switch (result) {
    case EFileRead::NotRegular:
        return text("#:FILENOTREGULAR").arg(name);
    case EFileRead::TooLarge:
        // Shifting by 20 gives whole megabytes: 5242880 bytes are shown as 5.
        return text("#:FILETOOLARGE").arg(name, QString::number(maxBytes >> 20));
    default:
        return FileReadText(result, path, maxBytes);
    }
}

// With maxBytes 4, "aé€" gives "aé": 1 + 2 bytes fit, the 3 of "€" would make 6. A surrogate pair
// counts 4 bytes and is taken or left whole.
QString CutToUtf8Bytes(const QString& text, int maxBytes) {
    int bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const char32_t c = text.at(end).isHighSurrogate() && end + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(end), text.at(end + 1))
                               : text.at(end).unicode();
        const int len = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes + len > maxBytes) break;
        bytes += len;
        end += c >= 0x10000 ? 2 : 1;
    }
    return text.left(end);
}

int FileNameLimit(const QString& folder) {
    // An error or a missing limit gives -1, which ends in 255 as well.
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    // Some file systems (vfat) report more than a name may really hold.
    return limit > 0 && limit < 255 ? int(limit) : 255;
}
