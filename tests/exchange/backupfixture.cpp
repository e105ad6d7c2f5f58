/*
 * Gives backup tests a scratch program folder with databases, wave files and a worker, and reads
 * the outcome back from disk. A test adds contacts and calls, lets RunBackup queue all contacts
 * and wait for the worker, and then checks rows and files. The host keeps the worker's progress,
 * report and folder choice under one lock, so the worker and the test can use them from different
 * threads.
 */
#include "tests/exchange/backupfixture.h"

#include "app/RecordRules.h"
#include "tests/support/testutil.h"

#include <QDir>
#include <QFile>
#include <QMap>

void CTestBackupHost::GetUsedBackupFolder(QString* folder, QString* id) {
    std::lock_guard l(lock);
    *folder = usedFolder;
    *id = usedId;
}

void CTestBackupHost::SetUsedBackupFolder(const QString& folder, const QString& id) {
    std::lock_guard l(lock);
    usedFolder = folder;
    usedId = id;
}

void CTestBackupHost::Progress(int n, int i) {
    std::lock_guard l(lock);
    progress.push_back({n, i});
}

// The report is stored before the flag is set, both under the lock, so a waiter that sees finished
// also sees the complete report.
void CTestBackupHost::Finished(const CBackupReport& r) {
    std::lock_guard l(lock);
    report = r;
    finished = true;
    ended.notify_all();
}

// Returns at once if the end was already reported, and false when the limit passes first. The flag
// is not cleared here; RunBackup does that before a new run.
bool CTestBackupHost::WaitFinished(std::chrono::seconds limit) {
    std::unique_lock l(lock);
    return ended.wait_for(l, limit, [this] { return finished; });
}

// The order matters: the databases must exist before the foundation opens one, and the host gets
// its folders before the worker receives it.
void BackupTest::SetUp() {
    ProgramFolder::SetUp();
    MakeDatabase();
    MakeDatabase("backup.mdb");
    waveDir = dir() + "/Wave";
    QDir().mkpath(waveDir);
    QDir().mkpath(dir() + "/Backup");
    foundation = std::make_unique<CFoundation>();
    foundation->SetUserNotice(&notice);
    ASSERT_TRUE(foundation->OpenDatabase());
    host.backupDir = dir() + "/Backup";
    host.programDir = dir();
    worker = std::make_unique<CBackupWorker>(&host);
}

// Goes backwards through SetUp. The worker was started on the foundation's database, so it goes
// first, and the database is released before the folder is torn down.
void BackupTest::TearDown() {
    worker.reset();
    foundation.reset();
    ProgramFolder::TearDown();
}

void BackupTest::AddContact(const QVariant& first, const QVariant& last) {
    CDbBatch b;
    // The number is the highest one so far plus one. ifnull turns the null maximum of an empty
    // table into 0, so the first contact gets 1.
    b.statements.push_back({"insert into address_tbl (user_seq, user_fname, user_lname) values "
                            "((select ifnull(max(user_seq),0)+1 from address_tbl), ?1, ?2)",
                            {first, last}});
    ASSERT_TRUE(foundation->ExecuteBatch(b)) << b.error.toStdString();
}

// Writes a small file for each call that names a wave, then inserts all rows in one batch. The day
// is 1 + seq % 28, so it stays within 01 to 28: seq 27 gives 28 and seq 28 gives 01 again.
void BackupTest::AddCalls(const std::vector<Call>& calls) {
    CDbBatch b;
    for (const Call& c : calls) {
        const int seq = nextSeq++;
        b.statements.push_back(
            {"insert into userlist_tbl values (?1, ?2, ?3, '00', ?4, 'subject', ?5, ?6, ?7, '00:00:05')",
             {seq, c.first, c.last, c.phone, c.memo, c.wave,
              QString("2026-01-%1 10:00:00").arg(1 + seq % 28, 2, 10, QChar('0'))}});
        if (!c.wave.isEmpty()) {
            QFile f(waveDir + "/" + c.wave);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("RIFF" + c.wave.toUtf8());
        }
    }
    ASSERT_TRUE(foundation->ExecuteBatch(b)) << b.error.toStdString();
}

// Queues every contact under the key made from its first and last name. The queue is cleared
// first, so a second run does not add the contacts twice.
void QueueContacts(CBackupWorker& worker, CMTDaoDatabase* db) {
    worker.ClearQueue();
    CMTDaoRecordset rs(db);
    rs.Open(dbOpenDynaset, "select user_seq, user_fname, user_lname from address_tbl");
    for (; !rs.IsEOF(); rs.MoveNext()) {
        const QString key = BackupKey(rs.GetFieldString(1) + rs.GetFieldString(2));
        worker.Enqueue(key, BackupFileName(key));
    }
}

void BackupTest::RunBackup() {
    QueueContacts(*worker, foundation->m_pDB);
    // Wipes the previous run's result before Start, so a flag left from then cannot pass for the
    // end of this run.
    host.finished = false;
    host.progress.clear();
    ASSERT_TRUE(worker->Start(foundation->m_pDB, waveDir));
    worker->Wait();
}

// An empty path reads the program's open database, and another path opens that file. A missing
// file gives an empty list, just like a table without rows.
QStringList BackupTest::Rows(const QString& path) {
    CMTDaoDatabase own;
    CMTDaoDatabase* db = foundation->m_pDB;
    if (!path.isEmpty()) {
        if (!QFile::exists(path)) return {};
        own.Open(path);
        db = &own;
    }
    CMTDaoRecordset rs(db);
    rs.Open(dbOpenDynaset, "select user_fname, user_lname, phone_num, wave_name, call_memo from userlist_tbl "
                           "order by phone_num");
    QStringList out;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QStringList cells;
        for (int c = 0; c < 5; ++c) {
            // Null is spelled out, so that it differs from an empty text in the comparison.
            const QVariant v = rs.GetFieldValue(c);
            cells << (v.isNull() ? QString("<NULL>") : v.toString());
        }
        out << cells.join("|");
    }
    return out;
}

QStringList BackupTest::WaveFiles(const QString& folder) const {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Runs SQLite's integrity check on the program's database and on each one in the backup folder. A
// sound database answers with the single row "ok".
void BackupTest::ExpectDatabasesIntact() {
    QStringList files{dir() + "/DIZAZ.mdb"};
    for (const QString& f : QDir(host.backupDir).entryList({"*.mdb"}, QDir::Files))
        files << host.backupDir + "/" + f;
    for (const QString& f : files) {
        CMTDaoDatabase db;
        db.Open(f);
        CMTDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset, "pragma integrity_check");
        EXPECT_EQ(rs.GetFieldString(0), "ok") << f.toStdString();
    }
}

// Checks that each phone number has a row in the program's database or in a backup, and that one
// of its rows has its wave file in the folder that belongs to that database. exactlyOnce also
// forbids a second row.
void BackupTest::ExpectCallsFiled(const QStringList& phones, bool exactlyOnce) {
    QMap<QString, int> seen;
    QMap<QString, bool> findable;
    auto visit = [&](const QString& db, const QString& folder) {
        for (const QString& row : Rows(db)) {
            // Phone and wave are cells 2 and 3 of a row from Rows(). The memo comes last, so a '|'
            // inside it cannot shift them.
            const QString phone = row.section('|', 2, 2), wave = row.section('|', 3, 3);
            ++seen[phone];
            if (QFile::exists(folder + "/" + wave)) findable[phone] = true;
        }
    };
    visit(QString(), waveDir);
    for (const QString& f : QDir(host.backupDir).entryList({"Backup_*.mdb"}))
        visit(host.backupDir + "/" + f, host.backupDir + "/Wave");
    for (const QString& phone : phones) {
        EXPECT_GE(seen.value(phone), 1) << phone.toStdString();
        if (exactlyOnce) {
            EXPECT_EQ(seen.value(phone), 1) << phone.toStdString();
        }
        EXPECT_TRUE(findable.value(phone)) << phone.toStdString();
        // Expects the wave to be named after the phone number. The sum is 0 if the file was lost
        // and 2 if a copy stayed behind, so only a completed move or an untouched file gives 1.
        const int files = int(QFile::exists(waveDir + "/" + phone + ".wav")) +
                          int(QFile::exists(host.backupDir + "/Wave/" + phone + ".wav"));
        EXPECT_EQ(files, 1) << phone.toStdString();
    }
}
