#pragma once
// A program folder with a main database, the backup template, a wave and a backup folder, and a
// backup worker over a host that keeps what the worker reports.
#include "app/Foundation.h"
#include "exchange/BackupWorker.h"
#include "tests/app/programfolder.h"
#include "tests/support/recordingnotice.h"

#include <QVariant>
#include <chrono>
#include <condition_variable>
#include <mutex>

struct Call {
    QVariant first, last;
    QString phone;
    QString wave; // "" for a call without a recording
    QVariant memo = QString("memo");
};

class CTestBackupHost : public CBackupHost {
public:
    QString GetBackupDir() override { return backupDir; }
    QString GetProgramDir() override { return programDir; }
    void GetUsedBackupFolder(QString* folder, QString* id) override;
    void SetUsedBackupFolder(const QString& folder, const QString& id) override;
    void Progress(int n, int i) override;
    void Finished(const CBackupReport& report) override;

    // Waits until the run has reported its end, serving no events meanwhile; false after the time.
    bool WaitFinished(std::chrono::seconds limit);

    QString backupDir, programDir;
    // As the settings keep them.
    QString usedFolder, usedId;
    std::mutex lock;
    std::condition_variable ended;
    std::vector<std::pair<int, int>> progress;
    bool finished = false;
    CBackupReport report;
};

// Queues every contact of the main database as the schedule does.
void QueueContacts(CBackupWorker& worker, CMTDaoDatabase* db);

class BackupTest : public ProgramFolder {
protected:
    void SetUp() override;
    void TearDown() override;
    // Adds a contact and its calls (each recording written to the wave folder with its own bytes).
    void AddContact(const QVariant& first, const QVariant& last);
    void AddCalls(const std::vector<Call>& calls);
    // Queues every contact as the schedule does and runs the worker to its end (or its crash).
    void RunBackup();
    QString BackupFile(const QString& file) const { return host.backupDir + "/" + file; }
    // Rows of a database file (or the main one) as "first|last|phone|wave|memo" texts, NULL shown as <NULL>.
    QStringList Rows(const QString& path = QString());
    QStringList WaveFiles(const QString& folder) const;
    // Each call (by phone number) at least once (or exactly once) in the main database or a backup
    // database, with its recording where that copy looks for it and in one place only.
    void ExpectCallsFiled(const QStringList& phones, bool exactlyOnce);
    // Every database of the program folder and of the backup folder passes the engine's check.
    void ExpectDatabasesIntact();

    CRecordingNotice notice;
    std::unique_ptr<CFoundation> foundation;
    CTestBackupHost host;
    std::unique_ptr<CBackupWorker> worker;
    QString waveDir;
    int nextSeq = 1;
};
