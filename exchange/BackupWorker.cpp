#include "exchange/BackupWorker.h"

#include "app/Common.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"
#include "platform/filestore.h"
#include "platform/heap.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Errno() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray Path(const QString& p) {
    return QFile::encodeName(p);
}

bool SameBytes(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) return false;
    if (fa.size() != fb.size()) return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 16) != fb.read(1 << 16)) return false;
    }
    return true;
}

bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\') &&
           !name.contains(QChar(0));
}

// The columns copied, in the order of the insert; list_seq is numbered afresh.
const char* const kSelect = "select rowid, list_seq, user_fname, user_lname, cfg_code, phone_num, "
                            "call_subject, call_memo, wave_name, "
                            "write_date, rec_length from userlist_tbl where ";
const char* const kInsert =
    "INSERT INTO userlist_tbl (list_seq,user_fname,user_lname, cfg_code, phone_num,call_subject,call_memo,"
    "wave_name, write_date,rec_length) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)";
constexpr int kColumns = 9;

QString ContentKey(const QVariantList& values, qsizetype from = 0) {
    QString key;
    for (qsizetype c = from; c < values.size(); ++c) {
        const QVariant& v = values[c];
        if (v.isNull()) {
            key += QChar(0x01);
        } else {
            key += QChar(0x02);
            key += v.toString();
        }
        key += QChar(0x1F);
    }
    return key;
}

// The backup's threads give way to the window's whenever it wakes: they are busy for seconds on
// end, the window only for moments.
void GiveWay() {
    sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
}

// Turns the thrown step hook into the end of the run.
struct CStopRun {};

} // namespace

// ---------------------------------------------------------------------------------------------

QString BackupUserQuery(const QStringList& keys, qint64 lastRowid) {
    QStringList conditions;
    for (const QString& key : keys)
        conditions << PersonKeyMatch(key);
    // "+rowid" keeps the order from choosing the table's own order: that scans every call once
    // per user, where the person index reads only his.
    return kSelect + ("(" + conditions.join(" or ") + ") and rowid <= ") + QString::number(lastRowid) +
           " order by +rowid";
}

CMoveResult MoveRecording(const QString& srcDir, const QString& dstDir, const QString& name, QString* error) {
    if (!IsPlainFileName(name)) return CMoveResult::NoRecording;
    const QString src = srcDir + "/" + name;
    const QString dst = dstDir + "/" + name;
    const QByteArray s = Path(src), d = Path(dst);
    struct stat st;
    if (::stat(s.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QFileInfo::exists(dst) ? CMoveResult::AlreadyThere : CMoveResult::NoRecording;
    // Looked at only when the name is taken: a lookup of each target beforehand cost a third of
    // the moves.
    auto existing = [&]() {
        // The target is the recording itself (the folders are one): nothing moves, nothing goes.
        struct stat dt;
        if (::stat(d.constData(), &dt) == 0 && dt.st_dev == st.st_dev && dt.st_ino == st.st_ino)
            return CMoveResult::AlreadyThere;
        if (SameBytes(src, dst)) {
            ::unlink(s.constData());
            return CMoveResult::AlreadyThere;
        }
        *error = dst + ": another file of this name is there already";
        return CMoveResult::Conflict;
    };
    if (::renameat2(AT_FDCWD, s.constData(), AT_FDCWD, d.constData(), RENAME_NOREPLACE) == 0)
        return CMoveResult::Moved;
    if (errno == EEXIST) return existing();
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace rename: a hard link never replaces either.
        if (::link(s.constData(), d.constData()) == 0) {
            ::unlink(s.constData());
            return CMoveResult::Moved;
        }
        if (errno == EEXIST) return existing();
    }
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EPERM && errno != EOPNOTSUPP) {
        *error = src + ": " + Errno();
        return CMoveResult::Failed;
    }
    // Another file system, or one without links: copy, flush, name it, then the original goes.
    QString why;
    if (!CopyFileNoReplace(src, dst, &why)) {
        if (why.isEmpty()) return existing();
        *error = why;
        return CMoveResult::Failed;
    }
    // Should the original stay behind, nothing is lost: the copy is in place.
    ::unlink(s.constData());
    return CMoveResult::Moved;
}

// ---------------------------------------------------------------------------------------------

struct CBackupWorker::Row {
    qint64 rowid = 0;
    QVariantList values; // list_seq in the main database, then the nine copied columns
    long newSeq = 0;     // 0: the backup holds the row already
    bool keep = false;   // stays in the main database
};

CBackupWorker::CBackupWorker(CBackupHost* host) : m_pHost(host) {}

CBackupWorker::~CBackupWorker() {
    Wait();
}

void CBackupWorker::ClearQueue() {
    m_Queue.clear();
    m_QueueFiles.clear();
}

void CBackupWorker::Enqueue(const QString& storedKey, const QString& file) {
    // Found by the file's folded name (as SameBackupFile compares), so that queueing every contact
    // of a large address book stays quick.
    const QString folded = PersonFold(file);
    const auto at = m_QueueFiles.constFind(folded);
    if (at != m_QueueFiles.constEnd()) {
        CBackupUser& u = m_Queue[*at];
        if (std::none_of(u.keys.begin(), u.keys.end(),
                         [&](const QString& k) { return SamePerson(k, storedKey); }))
            u.keys << storedKey;
        return;
    }
    m_QueueFiles.insert(folded, m_Queue.size());
    m_Queue.push_back({{storedKey}, file});
}

QString CBackupWorker::JournalPath(const QString& programDir) {
    return programDir + "/Backup.journal";
}

namespace {

const char* const kJournalFormat = "ZQKSW backup journal";
constexpr int kJournalVersion = 2;
constexpr qint64 kMaxJournal = 1 << 24;
const char* const kMarkHeader = "ZQKSW backup folder";

// The digest a journal carries of the rest of itself, so that a damaged or edited one is known.
QString JournalDigest(const QJsonObject& o) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(o).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
            .toHex());
}

// A backup database's name as the queue holds it: no folder, no characters a file name drops.
bool IsBackupFileName(const QString& file) {
    return IsPlainFileName(file) && file == StripFileNameChars(file) &&
           file.startsWith("Backup_", Qt::CaseInsensitive) && file.endsWith(".mdb", Qt::CaseInsensitive);
}

// Writes bytes to a new temporary file in the folder, flushed; on failure nothing is left.
bool WriteFlushedTemp(const QString& folder, const QByteArray& bytes, QString* temp, QString* error) {
    const int fd = MakeTempFile(folder, temp, error);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
    if (!ok) *error = *temp + ": " + Errno();
    if (::close(fd) != 0 && ok) {
        ok = false;
        *error = *temp + ": " + Errno();
    }
    if (!ok) ::unlink(Path(*temp).constData());
    return ok;
}

// Writes bytes to a new file of that name, flushed, never over an existing one; false with the
// reason, or with none when it exists.
bool WriteNewFile(const QString& path, const QByteArray& bytes, QString* error) {
    const QString folder = QFileInfo(path).absolutePath();
    QString temp;
    if (!WriteFlushedTemp(folder, bytes, &temp, error)) return false;
    return NameNoReplace(temp, path, error) && SyncFile(folder, error);
}

bool SameFolderName(const QString& a, const QString& b) {
    return !a.isEmpty() && QDir::cleanPath(a) == QDir::cleanPath(b);
}

} // namespace

QString ReadBackupMark(const QString& folder, bool* damaged) {
    if (damaged) *damaged = false;
    QFile f(folder + "/" + kBackupMarkName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (damaged) *damaged = f.exists();
        return QString();
    }
    const QList<QByteArray> lines = f.read(4096).split('\n');
    const QUuid id = lines.size() >= 2 ? QUuid::fromString(QLatin1String(lines[1].trimmed())) : QUuid();
    if (lines[0].trimmed() != kMarkHeader || id.isNull()) {
        if (damaged) *damaged = true;
        return QString();
    }
    return id.toString(QUuid::WithoutBraces);
}

QString MakeBackupMark(const QString& folder, QString* error) {
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString why;
    if (WriteNewFile(folder + "/" + kBackupMarkName, QByteArray(kMarkHeader) + "\n" + id.toLatin1() + "\n",
                     &why))
        return id;
    // Marked meanwhile by another program on this folder: that mark holds.
    if (why.isEmpty()) {
        const QString other = ReadBackupMark(folder);
        if (!other.isEmpty()) return other;
        why = folder + "/" + kBackupMarkName + ": " + QString::fromLocal8Bit(std::strerror(EEXIST));
    }
    *error = why;
    return QString();
}

bool CBackupWorker::AcceptBackupFolder(const QString& folder, QString* reason) {
    QString used, usedId;
    m_pHost->GetUsedBackupFolder(&used, &usedId);
    bool damaged = false;
    const QString mark = ReadBackupMark(folder, &damaged);
    if (!usedId.isEmpty() && SameFolderName(used, folder)) {
        // The folder the backups went to: only with its mark. An empty folder in its place (a
        // mount point without its disk) takes nothing.
        m_strBackupId = mark;
        return mark == usedId;
    }
    // A first backup into this folder; a folder that held backups before keeps its mark.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        *reason = folder + ": the backup folder does not exist";
        return false;
    }
    if (damaged) {
        *reason = folder + "/" + kBackupMarkName + ": the file is not a backup folder's mark";
        return false;
    }
    m_strBackupId = mark.isEmpty() ? MakeBackupMark(folder, reason) : mark;
    if (m_strBackupId.isEmpty()) return false;
    m_pHost->SetUsedBackupFolder(QDir::cleanPath(folder), m_strBackupId);
    return true;
}

QString CBackupWorker::KeepJournalAside(const QString& path) {
    const QString base = path + "-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    for (int i = 1; i < 100; ++i) {
        const QString kept = base + (i > 1 ? "-" + QString::number(i) : QString()) + ".kept";
        if (::renameat2(AT_FDCWD, Path(path).constData(), AT_FDCWD, Path(kept).constData(),
                        RENAME_NOREPLACE) == 0)
            return kept;
        if (errno == EEXIST) continue;
        // No no-replace rename here: a link never replaces either.
        if ((errno == EINVAL || errno == ENOSYS) &&
            ::link(Path(path).constData(), Path(kept).constData()) == 0) {
            ::unlink(Path(path).constData());
            return kept;
        }
        if (errno != EEXIST) break;
    }
    // It stays where it is; nothing else runs before it.
    return path;
}

CJournalState CBackupWorker::LoadJournal(CMTDaoDatabase* mainDb, CJournalNote* note) {
    CJournalNote unused;
    if (!note) note = &unused;
    *note = CJournalNote();
    if (m_thread.joinable()) return CJournalState::None;
    const QString program = m_pHost->GetProgramDir();
    const QString path = JournalPath(program);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (!f.exists()) return CJournalState::None;
        // A journal that cannot even be opened is kept where it is.
        note->kept = path;
        note->reason = "#:backup_journal_unreadable";
        return CJournalState::KeptAside;
    }
    const QByteArray bytes = f.read(kMaxJournal + 1);
    f.close();
    QJsonParseError parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parsed);
    QJsonObject o = doc.object();
    // Why it cannot be used here: a language key.
    QString why;
    if (bytes.size() > kMaxJournal || parsed.error != QJsonParseError::NoError || !doc.isObject()) {
        why = "#:backup_journal_unreadable";
    } else if (o.value("format").toString() != kJournalFormat ||
               o.value("version").toInt() != kJournalVersion) {
        why = "#:backup_journal_format";
    } else {
        const QString check = o.take("check").toString();
        if (check != JournalDigest(o)) why = "#:backup_journal_unreadable";
    }
    const QString writtenFor = o.value("program").toString();
    const QString wave = o.value("wave").toString(), backup = o.value("backup").toString();
    const QString id = o.value("backupId").toString();
    const qint64 last = o.value("last").toInteger(-1), calls = o.value("calls").toInteger(-1);
    std::vector<CBackupUser> queue;
    if (why.isEmpty()) {
        for (const QJsonValue& u : o.value("users").toArray()) {
            CBackupUser user;
            user.file = u.toObject().value("file").toString();
            for (const QJsonValue& k : u.toObject().value("keys").toArray())
                if (!k.toString().isEmpty()) user.keys << k.toString();
            if (!IsBackupFileName(user.file) || user.keys.isEmpty()) why = "#:backup_journal_format";
            queue.push_back(user);
        }
        if (queue.empty() || !QDir::isAbsolutePath(writtenFor) || !QDir::isAbsolutePath(wave) ||
            !QDir::isAbsolutePath(backup) || id.isEmpty() || last < 0 || calls < 0)
            why = "#:backup_journal_format";
    }
    // Replayed in another folder (a copy, a moved folder) it would move another folder's
    // recordings away from their calls.
    if (why.isEmpty() && !IsSameFolder(writtenFor, program)) {
        why = "#:backup_journal_elsewhere";
        note->writtenFor = writtenFor;
    }
    if (why.isEmpty()) {
        // The run only takes calls away: more calls up to its last one than it began with is a
        // journal that does not belong to this database.
        try {
            CMTDaoRecordset rs(mainDb);
            rs.Open(dbOpenDynaset,
                    "select count(*) from userlist_tbl where rowid <= " + QString::number(last), 0);
            if (rs.GetFieldValue(0).toLongLong() > calls) why = "#:backup_journal_numbers";
        } catch (CDaoException& e) {
            // The database cannot be read now: the journal waits for the next start.
            e.Delete();
            return CJournalState::None;
        }
    }
    if (!why.isEmpty()) {
        note->kept = KeepJournalAside(path);
        note->reason = why;
        return CJournalState::KeptAside;
    }
    // Only into the folder it went to: a mount point without its disk, or another disk, is not it.
    if (ReadBackupMark(backup) != id) {
        note->folder = backup;
        return CJournalState::FolderAway;
    }
    ClearQueue();
    for (const CBackupUser& u : queue)
        for (const QString& key : u.keys)
            Enqueue(key, u.file);
    m_strResumeWaveDir = wave;
    m_strResumeBackupDir = backup;
    m_strBackupId = id;
    m_nLastRowid = last;
    m_nRunCalls = calls;
    // Temporary files of the cut-off run are never finished files.
    for (const QString& folder : {m_strResumeBackupDir, m_strResumeBackupDir + "/Wave"})
        RemoveTempFiles(folder);
    m_bResume = true;
    return CJournalState::Loaded;
}

bool CBackupWorker::WriteJournal(QString* error) {
    QJsonArray users;
    for (const CBackupUser& u : m_Queue)
        users.append(QJsonObject{{"file", u.file}, {"keys", QJsonArray::fromStringList(u.keys)}});
    QJsonObject o{{"format", kJournalFormat},
                  {"version", kJournalVersion},
                  {"program", m_pHost->GetProgramDir()},
                  {"wave", QFileInfo(m_strWaveDir).absoluteFilePath()},
                  {"backup", QFileInfo(m_strResumeBackupDir).absoluteFilePath()},
                  {"backupId", m_strBackupId},
                  {"last", m_nLastRowid},
                  {"calls", m_nRunCalls},
                  {"users", users}};
    o.insert("check", JournalDigest(o));
    return WriteJournalFile(JournalPath(m_pHost->GetProgramDir()), QJsonDocument(o).toJson(), error);
}

bool WriteJournalFile(const QString& path, const QByteArray& bytes, QString* error) {
    const QString folder = QFileInfo(path).absolutePath();
    QString temp;
    if (!WriteFlushedTemp(folder, bytes, &temp, error)) return false;
    if (::rename(Path(temp).constData(), Path(path).constData()) != 0) {
        *error = path + ": " + Errno();
        ::unlink(Path(temp).constData());
        return false;
    }
    return SyncFile(folder, error);
}

QString CBackupWorker::BackupDir() {
    // The folder the run was accepted for and its journal names, for every user.
    return m_strResumeBackupDir;
}

bool CBackupWorker::Start(CMTDaoDatabase* mainDb, const QString& waveDir) {
    if (m_thread.joinable()) return false;
    m_pMainDb = mainDb;
    m_strWaveDir = m_bResume ? m_strResumeWaveDir : waveDir;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CBackupWorker::Wait() {
    // The window's busy popup stays painted meanwhile.
    JoinServingCalls(m_thread, EWhileJoining::AllEvents);
}

void CBackupWorker::Hook(Step step, int user) {
    if (m_fnStepHook && !m_fnStepHook(step, user)) throw CStopRun{};
}

void CBackupWorker::Run() {
    GiveWay();
    CBackupReport report;
    m_Delete.clear();
    m_pFiles.reset();
    m_Jobs.clear();
    m_Copied.clear();
    m_bJobsClosed = false;
    m_bCopiedClosed = false;
    m_bStopped = false;
    int n = int(m_Queue.size());
    report.users = n;
    // The calls stored until now are the run's; the journal names them before anything moves.
    const QString journal = JournalPath(m_pHost->GetProgramDir());
    if (!m_bResume && QFileInfo::exists(journal)) {
        // A cut-off run that could not be finished keeps its journal, and nothing runs before it.
        const QJsonObject o = QJsonDocument::fromJson([&] {
                                  QFile f(journal);
                                  return f.open(QIODevice::ReadOnly) ? f.read(kMaxJournal) : QByteArray();
                              }())
                                  .object();
        report.folderAway = o.value("backup").toString(journal);
        n = 0;
    } else if (!m_bResume) {
        m_strResumeBackupDir = m_pHost->GetBackupDir();
        QString why;
        if (n > 0 && !AcceptBackupFolder(m_strResumeBackupDir, &why)) {
            if (why.isEmpty())
                report.folderAway = m_strResumeBackupDir;
            else
                for (const CBackupUser& u : m_Queue)
                    report.failures.push_back({UnescapeFromDb(u.keys.join(", ")), why});
            n = 0;
        }
        try {
            CMTDaoRecordset last(m_pMainDb);
            last.Open(dbOpenDynaset, "select ifnull(max(rowid), 0), count(*) from userlist_tbl", 0);
            m_nLastRowid = last.GetFieldValue(0).toLongLong();
            m_nRunCalls = last.GetFieldValue(1).toLongLong();
        } catch (CDaoException& e) {
            if (n > 0) report.failures.push_back({"DIZAZ.mdb", e.m_strDescription});
            n = 0;
        }
    }
    QString why;
    if (n > 0 && !m_bResume && !WriteJournal(&why)) {
        for (const CBackupUser& u : m_Queue)
            report.failures.push_back({UnescapeFromDb(u.keys.join(", ")), why});
        n = 0;
    }
    // While the next user's rows are copied, the new backup databases of the users before take
    // their names, and the recordings of the users before those move.
    std::thread namer([this, &report, n] { NameThread(report, n); });
    std::thread mover([this, &report, n] { MoveThread(report, n); });
    auto finishMoves = [&] {
        {
            std::lock_guard l(m_lock);
            m_bCopiedClosed = true;
        }
        m_jobReady.notify_all();
        namer.join();
        mover.join();
    };
    try {
        if (n > 0) Hook(AfterJournal, -1);
        for (int i = 0; i < n && !m_bStopped; ++i) {
            QString reason;
            std::unique_ptr<MoveJob> job = BackupUser(i, &reason);
            std::lock_guard l(m_lock);
            if (job) {
                m_Copied.push_back(std::move(job));
            } else {
                report.failures.push_back({UnescapeFromDb(m_Queue[size_t(i)].keys.join(", ")), reason});
                m_pHost->Progress(n, i);
            }
            m_jobReady.notify_all();
        }
        finishMoves();
        if (m_bStopped) throw CStopRun{};
        // Exactly the rows whose copies are committed and whose recordings are in place.
        OrderDeletes();
        // On a connection of this thread's own, with room for the pages the deletes touch. Each
        // transaction takes about the budget, so that a write of the window waits no longer: its
        // size follows the time the last one took, commit included (a slow disk makes them
        // smaller).
        CMTDaoDatabase main;
        main.SetThreadPrivate();
        QString opened;
        if (!m_Delete.empty()) {
            try {
                main.Open(m_pMainDb->GetName());
                // Its journal stays between the transactions: made and removed with each one, it
                // cost the file system as much again as the deletes.
                main.Execute("PRAGMA cache_size = -32768; PRAGMA journal_mode = PERSIST", 0);
            } catch (CDaoException& e) {
                opened = e.m_strDescription;
            }
        }
        const size_t most = size_t(std::max(1, m_nDeleteRows));
        size_t chunk = std::min<size_t>(most, 500);
        for (size_t first = 0; first < m_Delete.size();) {
            if (!opened.isEmpty()) {
                // The calls stay in the main database as well; a later backup finds their copies.
                report.failures.push_back({"DIZAZ.mdb", opened});
                break;
            }
            CDbBatch remove;
            remove.db = &main;
            remove.budgetMs = m_nDeleteBudgetMs;
            for (size_t r = first; r < std::min(m_Delete.size(), first + chunk); ++r) {
                const Delete& d = m_Delete[r];
                remove.statements.push_back(
                    {"delete from userlist_tbl where rowid = ?1 and list_seq is ?2 and "
                     "wave_name is ?3 and write_date is ?4",
                     {d.rowid, d.seq, d.wave, d.date}});
            }
            QElapsedTimer held;
            held.start();
            if (RunBatch(&main, remove)) {
                report.calls += remove.affected;
                first += std::max<size_t>(1, remove.taken);
                const double per =
                    double(std::max<qint64>(1, held.elapsed())) / double(std::max<size_t>(1, remove.taken));
                chunk = std::clamp(size_t(m_nDeleteBudgetMs / per), size_t(1), most);
            } else {
                // The calls stay in the main database as well; a later backup finds their copies.
                report.failures.push_back({"DIZAZ.mdb", remove.error});
                first += remove.statements.size();
            }
            Hook(AfterDelete, -1);
        }
        // The journal goes with the deletes' connection.
        if (main.IsOpen()) {
            try {
                main.Execute("PRAGMA journal_mode = DELETE", 0);
            } catch (CDaoException& e) {
                e.Delete();
            }
        }
    } catch (CStopRun&) {
        // A simulated crash: nothing more is done or reported, and the journal stays.
        m_bStopped = true;
        if (mover.joinable()) finishMoves();
        m_bResume = false;
        return;
    }
    // A run of many calls leaves as many small blocks: freed here, not by the next thread that
    // asks the heap for a large one.
    FreeInSlices(m_Delete);
    // Every call of the run is settled: in the backup, or still in the main database with its
    // recording (and reported).
    if (n > 0 || m_bResume) QFile::remove(journal);
    m_bResume = false;
    m_pHost->Finished(report);
}

void CBackupWorker::NameThread(CBackupReport& report, int n) {
    GiveWay();
    for (;;) {
        std::vector<std::unique_ptr<MoveJob>> jobs;
        {
            std::unique_lock l(m_lock);
            m_jobReady.wait(l, [this] { return !m_Copied.empty() || m_bCopiedClosed || m_bStopped; });
            if (m_bStopped || m_Copied.empty()) {
                m_bJobsClosed = true;
                m_jobReady.notify_all();
                return;
            }
            // All that waits: one flush of the folder names them all.
            for (; !m_Copied.empty(); m_Copied.pop_front())
                jobs.push_back(std::move(m_Copied.front()));
        }
        NameNewFiles(jobs);
        std::lock_guard l(m_lock);
        for (std::unique_ptr<MoveJob>& job : jobs) {
            if (job->named.isEmpty()) {
                m_Jobs.push_back(std::move(job));
                continue;
            }
            report.failures.push_back(
                {UnescapeFromDb(m_Queue[size_t(job->index)].keys.join(", ")), job->reason});
            m_pHost->Progress(n, job->index);
        }
        m_jobReady.notify_all();
    }
}

void CBackupWorker::MoveThread(CBackupReport& report, int n) {
    GiveWay();
    for (;;) {
        std::unique_ptr<MoveJob> job;
        {
            std::unique_lock l(m_lock);
            m_jobReady.wait(l, [this] { return !m_Jobs.empty() || m_bJobsClosed || m_bStopped; });
            if (m_bStopped || m_Jobs.empty()) return;
            job = std::move(m_Jobs.front());
            m_Jobs.pop_front();
        }
        try {
            MoveUser(*job, report);
        } catch (CStopRun&) {
            m_bStopped = true;
            return;
        }
        std::lock_guard l(m_lock);
        if (!job->reason.isEmpty())
            report.failures.push_back(
                {UnescapeFromDb(m_Queue[size_t(job->index)].keys.join(", ")), job->reason});
        m_pHost->Progress(n, job->index);
    }
}

// The recordings of exactly the committed rows; then the rows are queued for the delete.
void CBackupWorker::MoveUser(MoveJob& job, CBackupReport& report) {
    CDbBatch undo;
    CMTDaoDatabase backup;
    backup.SetThreadPrivate();
    undo.db = &backup;
    int moves = 0;
    for (Row& row : job.rows) {
        QString why;
        const CMoveResult moved = MoveRecording(m_strWaveDir, job.waveFolder, row.values[7].toString(), &why);
        if (moved == CMoveResult::Moved) ++moves;
        if (moved != CMoveResult::Conflict && moved != CMoveResult::Failed) continue;
        row.keep = true;
        if (job.reason.isEmpty()) job.reason = why;
        // The copy whose recording stayed behind goes again; the call stays in the main database.
        if (row.newSeq)
            undo.statements.push_back(
                {"delete from userlist_tbl where list_seq = ?1", {qlonglong(row.newSeq)}});
    }
    if (!undo.statements.empty()) {
        try {
            backup.Open(job.path, false, false, QString());
            if (!RunBatch(&backup, undo)) job.reason += "; " + undo.error;
        } catch (CDaoException& e) {
            job.reason += "; " + e.m_strDescription;
        }
    }
    Hook(AfterMove, job.index);
    std::lock_guard l(m_lock);
    report.recordings += moves;
    // The rows go from the main database once every user is done, in the order they are stored,
    // so that each transaction touches few pages.
    QString person, folded;
    for (const Row& row : job.rows) {
        if (row.keep) continue;
        const QString p = row.values[1].toString() + row.values[2].toString();
        if (p != person) folded = PersonFold(person = p);
        m_Delete.push_back({row.rowid, row.values[0], row.values[7], row.values[8], job.index, folded});
    }
}

void CBackupWorker::OrderDeletes() {
    // In stored order a transaction touches few pages of the table, the number and the date
    // index, but nearly every page of the person index (the persons' calls lie side by side
    // there). Stored order by spans of a few transactions, persons in order within each span,
    // keeps both few.
    std::sort(m_Delete.begin(), m_Delete.end(),
              [](const Delete& a, const Delete& b) { return a.rowid < b.rowid; });
    const size_t span = size_t(std::max(1, m_nDeleteRows)) * 5;
    for (size_t first = 0; first < m_Delete.size(); first += span)
        std::sort(m_Delete.begin() + qsizetype(first),
                  m_Delete.begin() + qsizetype(std::min(m_Delete.size(), first + span)),
                  [](const Delete& a, const Delete& b) {
                      const int c = a.key.compare(b.key);
                      return c != 0 ? c < 0 : a.rowid < b.rowid;
                  });
}

void CBackupWorker::NameNewFiles(std::vector<std::unique_ptr<MoveJob>>& jobs) {
    bool named = false;
    for (std::unique_ptr<MoveJob>& job : jobs) {
        if (job->named.isEmpty()) continue;
        // What was committed is flushed and takes its name (a name never stands for a
        // half-written file); never over a file made meanwhile.
        QString why;
        if (SyncFile(job->path, &why) && NameNoReplace(job->path, job->named, &why)) {
            job->path = job->named;
            job->named.clear();
            named = true;
            continue;
        }
        ::unlink(Path(job->path).constData());
        if (why.isEmpty()) why = job->named + ": " + QString::fromLocal8Bit(std::strerror(EEXIST));
        job->reason = job->reason.isEmpty() ? why : job->reason + "; " + why;
    }
    // The names reach the disk before any recording moves.
    QString why;
    if (named) SyncFile(BackupDir(), &why);
}

std::unique_ptr<CBackupWorker::MoveJob> CBackupWorker::BackupUser(int index, QString* reason) {
    const CBackupUser& user = m_Queue[size_t(index)];
    const QString folder = BackupDir();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        *reason = folder + ": the backup folder does not exist";
        return nullptr;
    }
    const QString waveFolder = folder + "/Wave";
    if (!QDir().mkpath(waveFolder)) {
        *reason = waveFolder + ": the folder cannot be made";
        return nullptr;
    }
    // Recordings moved onto themselves would be removed as "already there".
    if (IsSameFolder(waveFolder, m_strWaveDir)) {
        *reason = waveFolder + ": the backup's recording folder is the recording folder";
        return nullptr;
    }
    // The folder's files as the run found them: reading it for every user costs the square of
    // the users; the queue holds each file once, so a file the run makes is never looked up again.
    if (!m_pFiles) m_pFiles = std::make_unique<CBackupFiles>(folder);
    const QString path = m_pFiles->FilePath(user.file);
    // A new backup database is made whole under a hidden name and then takes its name, so that a
    // half-made one is never found.
    const bool fresh = !QFileInfo::exists(path);
    QString made;
    if (fresh) {
        made = CopyToTemp(m_pHost->GetProgramDir() + "/backup.mdb", folder, reason, false);
        if (made.isEmpty()) return nullptr;
    }

    // The worker's own connection: the shared backup slot stays free for the backup view, and
    // no other thread uses it.
    CMTDaoDatabase backup;
    backup.SetThreadPrivate();
    std::vector<Row> rows;
    QHash<QString, int> present;
    long seq = 0;
    try {
        backup.Open(fresh ? made : path, false, false, QString());
        // A new file is flushed once when it is complete; an existing one keeps every commit on
        // disk when the commit returns.
        backup.Execute(fresh ? "PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF"
                             : "PRAGMA synchronous = NORMAL",
                       0);
        CMTDaoRecordset rs(m_pMainDb);
        rs.Open(dbOpenDynaset, BackupUserQuery(user.keys, m_nLastRowid), 0);
        for (; !rs.IsEOF(); rs.MoveNext()) {
            Row r;
            r.rowid = rs.GetFieldValue(0).toLongLong();
            // list_seq of the main database, for the exact delete, and the copied columns.
            r.values.reserve(kColumns + 1);
            for (int c = 1; c <= kColumns + 1; ++c)
                r.values << rs.GetFieldValue(c);
            rows.push_back(std::move(r));
        }
        rs.Close();
        // Rows the backup holds already (an earlier run that ended before its delete) are not
        // copied twice.
        CMTDaoRecordset have(&backup);
        have.Open(dbOpenDynaset,
                  "select user_fname, user_lname, cfg_code, phone_num, call_subject, call_memo, wave_name, "
                  "write_date, rec_length from userlist_tbl",
                  0);
        for (; !have.IsEOF(); have.MoveNext()) {
            QVariantList v;
            for (int c = 0; c < kColumns; ++c)
                v << have.GetFieldValue(c);
            ++present[ContentKey(v)];
        }
        have.Close();
        CMTDaoRecordset max(&backup);
        max.Open(dbOpenDynaset, "select max(list_seq) from userlist_tbl", 0);
        if (!max.IsEOF()) seq = max.GetFieldLong(0);
        max.Close();
    } catch (CDaoException& e) {
        *reason = path + ": " + e.m_strDescription;
        backup.Close();
        if (fresh) ::unlink(Path(made).constData());
        return nullptr;
    }

    const int step = std::max(1, m_nBatchRows);
    size_t committed = 0;
    for (size_t first = 0; first < rows.size(); first += size_t(step)) {
        const size_t last = std::min(rows.size(), first + size_t(step));
        CDbBatch insert;
        insert.db = &backup;
        for (size_t r = first; r < last; ++r) {
            Row& row = rows[r];
            if (!present.isEmpty()) {
                auto it = present.find(ContentKey(row.values, 1));
                if (it != present.end() && *it > 0) {
                    --*it;
                    continue;
                }
            }
            row.newSeq = ++seq;
            // The row as the backup numbers it.
            QVariantList params = row.values;
            params[0] = qlonglong(row.newSeq);
            insert.statements.push_back({kInsert, std::move(params)});
        }
        if (!insert.statements.empty() && !RunBatch(&backup, insert)) {
            *reason = path + ": " + insert.error;
            break;
        }
        committed = last;
        Hook(AfterInsert, index);
        QThread::yieldCurrentThread();
    }
    backup.Close();
    rows.resize(committed);
    auto job = std::make_unique<MoveJob>();
    job->index = index;
    job->rows = std::move(rows);
    // A new file takes its name once it is flushed, on the namer's thread (NameNewFiles).
    job->path = fresh ? made : path;
    if (fresh) job->named = path;
    job->waveFolder = waveFolder;
    job->reason = *reason;
    return job;
}
