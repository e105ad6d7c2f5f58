/*
 * Moves recordings or backup databases from one folder to another on a worker thread, in a way
 * that can be taken up again after a sudden end. Start writes the changes to a journal before
 * anything moves; the worker then lists the files of each change, moves them one by one, removes
 * the journal and reports. A journal still present at a later start means the work did not finish,
 * and LoadJournal gives back its changes. The file list is made from what lies in the source
 * folder at that moment, so a repeated run picks up what is left.
 */
#include "exchange/FolderMove.h"

#include "platform/winmsg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace {

const char* const kBackupFiles = "Backup_*.mdb";
// The engine's files beside a database that belong to it.
const char* const kDatabaseSidecars[] = {"-journal", "-wal", "-shm"};

// The recording names of a database's calls that lie in folder as files.
QStringList RecordingsIn(CMTDaoDatabase* db, const QString& folder) {
    QStringList names;
    QSet<QString> seen;
    try {
        CMTDaoRecordset rs(db);
        rs.Open(dbOpenDynaset, "select distinct wave_name from userlist_tbl", 0);
        for (; !rs.IsEOF(); rs.MoveNext()) {
            const QString name = rs.GetFieldValue(0).toString();
            // Only plain file names pass: a name with a slash, or one of the dot names, would
            // point to something other than a file directly in this folder.
            if (name.isEmpty() || name.contains('/') || name == "." || name == ".." || seen.contains(name))
                continue;
            seen.insert(name);
            if (QFileInfo(folder + "/" + name).isFile()) names << name;
        }
    } catch (CDaoException& e) {
        e.Delete();
    }
    return names;
}

// Thrown when the step hook returns false, to leave both loops of the worker at once.
struct CStopMove {};

} // namespace

QStringList FilesToMove(const CFolderChange& change, CMTDaoDatabase* mainDb) {
    if (change.from.isEmpty() || change.to.isEmpty() || IsSameFolder(change.from, change.to)) return {};
    // The main database's recordings lie directly in the folder; those of a backup lie in its Wave
    // subfolder.
    if (!change.backup) return mainDb ? RecordingsIn(mainDb, change.from) : QStringList();
    QStringList files;
    const QDir from(change.from);
    for (const QString& name : from.entryList({kBackupFiles}, QDir::Files | QDir::System, QDir::Name)) {
        // When the target already has a file of this name, the database is listed alone and
        // MoveRecording decides what happens to it; its recordings are not looked up.
        if (QFileInfo::exists(change.to + "/" + name)) {
            files << name;
            continue;
        }
        CMTDaoDatabase db;
        try {
            db.Open(from.filePath(name), false, true, QString());
        } catch (CDaoException& e) {
            e.Delete();
        }
        if (db.IsOpen()) {
            for (const QString& wave : RecordingsIn(&db, change.from + "/Wave"))
                files << "Wave/" + wave;
            db.Close();
        }
        // Looked for after the close, since opening and closing a database can itself create or
        // remove these files.
        for (const char* sidecar : kDatabaseSidecars)
            if (QFileInfo::exists(from.filePath(name + sidecar))) files << name + sidecar;
        // The database comes after its recordings and side files. If the move is cut off earlier,
        // it is still in the source folder and a new run can read from it which recordings remain.
        files << name;
    }
    return files;
}

int BackupDatabasesIn(const QStringList& files) {
    // Side files end in -journal, -wal or -shm and are not counted: Wave/a.wav, Backup_1.mdb-wal
    // and Backup_1.mdb give 1.
    return int(
        std::count_if(files.begin(), files.end(), [](const QString& f) { return f.endsWith(".mdb"); }));
}

QString CFolderMover::JournalPath(const QString& programDir) {
    return programDir + "/Folders.journal";
}

std::vector<CFolderChange> CFolderMover::LoadJournal(const QString& programDir) {
    QFile f(JournalPath(programDir));
    if (!f.open(QIODevice::ReadOnly)) return {};
    std::vector<CFolderChange> changes;
    // Unreadable JSON gives an empty array here, and entries lacking either folder are dropped;
    // both can lead to the removal below.
    for (const QJsonValue& v : QJsonDocument::fromJson(f.read(1 << 20)).object().value("changes").toArray()) {
        const QJsonObject o = v.toObject();
        CFolderChange c{o.value("backup").toBool(), o.value("from").toString(), o.value("to").toString()};
        if (!c.from.isEmpty() && !c.to.isEmpty()) changes.push_back(c);
    }
    // A journal cut off while it was written named nothing that had begun to move.
    if (changes.empty()) QFile::remove(f.fileName());
    return changes;
}

bool CFolderMover::Start(const std::vector<CFolderChange>& changes, const QString& programDir,
                         CMTDaoDatabase* mainDb, std::function<void(const CFolderMoveReport&)> done,
                         QString* error) {
    // A worker that has finished stays joinable until it is joined, so Wait() must come before a
    // second Start. This refusal leaves *error untouched.
    if (m_thread.joinable()) return false;
    QJsonArray list;
    for (const CFolderChange& c : changes)
        list.append(QJsonObject{{"backup", c.backup}, {"from", c.from}, {"to", c.to}});
    const QString journal = JournalPath(programDir);
    if (!WriteJournalFile(journal, QJsonDocument(QJsonObject{{"changes", list}}).toJson(), error))
        return false;
    // The changes and the callback are copied into the thread, but mainDb is a bare pointer and
    // must outlive the worker.
    m_thread = std::thread([this, changes, mainDb, done, journal] {
        CFolderMoveReport report;
        try {
            for (const CFolderChange& c : changes) {
                for (const QString& folder : {c.to, c.backup ? c.to + "/Wave" : c.to}) {
                    if (!QDir().mkpath(folder))
                        report.failures.push_back({folder, "the folder cannot be made"});
                    // Left by a copy that a kill cut off: never a finished file.
                    RemoveTempFiles(folder);
                }
                for (const QString& file : FilesToMove(c, mainDb)) {
                    // "Wave/a.wav" splits into "/Wave" and "a.wav"; "Backup_1.mdb" has no slash
                    // and keeps an empty subfolder.
                    const int slash = int(file.lastIndexOf('/'));
                    const QString sub = slash < 0 ? QString() : "/" + file.left(slash);
                    const QString name = file.mid(slash + 1);
                    QString why;
                    const CMoveResult r = MoveRecording(c.from + sub, c.to + sub, name, &why);
                    if (r == CMoveResult::Moved || r == CMoveResult::AlreadyThere)
                        ++report.moved;
                    else if (r == CMoveResult::Conflict || r == CMoveResult::Failed)
                        report.failures.push_back({c.from + "/" + file, why});
                    if (m_fnStepHook && !m_fnStepHook(file)) throw CStopMove{};
                }
            }
        } catch (CStopMove&) {
            // As a kill: the journal stays for the next start.
            return;
        }
        // Removed even if some files failed: those are named in the report and not tried again at
        // the next start. The callback then runs on the worker thread.
        QFile::remove(journal);
        done(report);
    });
    return true;
}

void CFolderMover::Wait() {
    JoinServingCalls(m_thread, EWhileJoining::AllEvents);
}

// Destroying a joinable std::thread ends the program, and the worker uses members of this object,
// so it is waited for.
CFolderMover::~CFolderMover() {
    Wait();
}
