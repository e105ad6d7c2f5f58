/*
 * Runs the daily log and the folder helpers against real files in the test's program folder. The
 * log tests open a log, write lines and mostly read the file back as bytes, which shows the line
 * format, the appending, the whole lines under concurrent writers and the effect of the LOGFILE
 * setting.
 */
#include "app/Common.h"
#include "app/DailyLog.h"
#include "app/Foundation.h"
#include "tests/app/programfolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <thread>

namespace {

class LogTest : public ProgramFolder {};

TEST_F(LogTest, LinesAreAppendedInTheDayFormat) {
    const QString folder = dir() + "/Log";
    const QString name = CDailyLog::GetDateStamp() + ".log";
    EXPECT_TRUE(QRegularExpression("^\\d{8}$").match(CDailyLog::GetDateStamp()).hasMatch());
    {
        QDir().mkpath(folder);
        QFile old(folder + "/" + name);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old line\r\n");
    }
    CDailyLog log;
    EXPECT_EQ(log.Open(folder, name), 1);
    log.Write("KSW : Time Out");
    // A line break inside the text stays a bare \n; the log adds its \r\n at the end alone.
    log.Write("two\nlines");
    log.Close();
    // Must leave no trace: the pattern below ends right after the second entry.
    log.Write("after close");
    const QByteArray text = ReadFile(folder + "/" + name);
    const QRegularExpression re("^old line\r\n"
                                "\\[\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}\\] KSW : Time Out\r\n"
                                "\\[\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}\\] two\nlines\r\n$");
    EXPECT_TRUE(re.match(QString::fromUtf8(text)).hasMatch()) << text.constData();
}

TEST_F(LogTest, FolderInTheWayLogsNothing) {
    const QString folder = dir() + "/Log";
    QDir().mkpath(folder + "/20240105.log");
    CDailyLog log;
    // Open returns 1 although a folder occupies the file's name, so its result does not prove that
    // lines will reach a file.
    EXPECT_EQ(log.Open(folder, "20240105.log"), 1);
    log.Write("nothing");
    EXPECT_TRUE(QFileInfo(folder + "/20240105.log").isDir());
}

TEST_F(LogTest, ConcurrentWritersNeverInterleave) {
    const QString folder = dir() + "/Log";
    CDailyLog log;
    log.Open(folder, "x.log");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&log, t] {
            // Each thread repeats its own letter 80 times, 'a' for 0 up to 'h' for 7, so a line
            // mixed from two threads shows up.
            for (int i = 0; i < 200; ++i) log.Write(QString("KSW : thread %1 line %2 ").arg(t).arg(i) + QString(80, QChar('a' + t)));
        });
    for (auto& th : threads) th.join();
    log.Close();
    const QList<QByteArray> lines = ReadFile(folder + "/x.log").split('\n');
    int count = 0;
    // One letter and 79 repeats of it make the 80. The \r remains because the split is at \n,
    // which also leaves an empty last piece.
    const QRegularExpression re("^\\[[^\\]]+\\] KSW : thread (\\d) line \\d+ ([a-h])\\2{79}\r$");
    for (const QByteArray& l : lines) {
        if (l.isEmpty()) continue;
        const auto m = re.match(QString::fromUtf8(l));
        ASSERT_TRUE(m.hasMatch()) << l.constData();
        // The letter must belong to the number: thread 3 writes 'd', and 'd' - 'a' is 3.
        EXPECT_EQ(m.captured(1).toInt(), m.captured(2)[0].unicode() - 'a');
        ++count;
    }
    EXPECT_EQ(count, 1600);
}

TEST_F(LogTest, GateFollowsTheSettingOnEveryLine) {
    MakeDatabase();
    CFoundation services;
    services.m_Log.Open(dir() + "/Log", "gate.log");
    services.LogIfEnabled("KSW : hidden");
    EXPECT_TRUE(QFileInfo::exists(dir() + "/Log/gate.log")) << "the file exists even when nothing is logged";
    // Switched on while the log is open: the next line must appear without reopening it.
    EXPECT_TRUE(services.SetRegInt("LOGFILE", 1));
    services.LogIfEnabled("KSW : shown");
    services.m_Log.Close();
    const QByteArray text = ReadFile(dir() + "/Log/gate.log");
    EXPECT_FALSE(text.contains("hidden"));
    EXPECT_TRUE(text.contains("KSW : shown"));
}

TEST_F(LogTest, CreateDirectoriesAndFileExist) {
    const QString a = dir() + "/A";
    ASSERT_TRUE(QDir().mkpath(a));
    EXPECT_TRUE(CCommon::CreateDirectories(a + "/B/C"));
    EXPECT_TRUE(QFileInfo(a + "/B/C").isDir());
    // False does not mean that the folder is missing: D is created all the same, as the next check
    // shows. A caller that needs the folder has to test for it.
    EXPECT_FALSE(CCommon::CreateDirectories(a + "/D/")) << "a trailing slash reports the last step";
    EXPECT_TRUE(QFileInfo(a + "/D").isDir());
    EXPECT_FALSE(CCommon::CreateDirectories(a)) << "an existing folder";
    EXPECT_FALSE(CCommon::CreateDirectories("/"));
    EXPECT_FALSE(CCommon::CreateDirectories("relative"));
    EXPECT_TRUE(CCommon::FileExist(a));
    EXPECT_TRUE(CCommon::FileExist(dir() + "/kswlang.txt"));
    EXPECT_FALSE(CCommon::FileExist(dir() + "/nope"));
    EXPECT_EQ(CCommon::GetProgramDir(), dir());
}

} // namespace
