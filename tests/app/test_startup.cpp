#include "app/MainApp.h"
#include "platform/instance.h"
#include "platform/integration.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "tests/app/appfixture.h"
#include "tests/support/smalldisk.h"

#include <sqlite3.h>

#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A start of the program as a process of its own on a program folder, in a session (runtime
// folder) of its own; `asNobody` runs it under another account.
class CProgramProcess {
public:
    CProgramProcess(const QString& program, const QString& settings, const QString& runtime,
                    bool asNobody = false) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KSW_PROGRAM_DIR", program);
        env.insert("KSW_REGISTRY_DIR", settings);
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LC_ALL", "C.UTF-8");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        if (asNobody)
            m_process.start("setpriv",
                            {"--reuid=nobody", "--regid=nogroup", "--clear-groups", FOLDERSTART_PATH});
        else
            m_process.start(FOLDERSTART_PATH, QStringList());
        m_process.waitForStarted(10000);
    }
    ~CProgramProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // Until its window runs, or it ended.
    bool WaitRunning() {
        while (!m_output.contains("RUNNING\n") && m_process.state() == QProcess::Running)
            if (m_process.waitForReadyRead(30000))
                m_output += m_process.readAllStandardOutput();
            else
                break;
        return m_output.contains("RUNNING\n");
    }
    // Ends its window (its input closes) and gives its exit code.
    int Finish() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000)) return -1;
        m_output += m_process.readAllStandardOutput();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QString Output() const { return QString::fromUtf8(m_output); }
    std::string Errors() { return m_process.readAllStandardError().toStdString(); }

private:
    QProcess m_process;
    QByteArray m_output;
};

const char kFolderInUse[] =
    "BOX Caution|Another program is running on this program folder (another account or session). Close it "
    "first:\n";
const char kFolderNotLocked[] = "BOX Caution|The program folder cannot be locked, so a second program could "
                                "run on it beside this one. The "
                                "program does not run on this folder. Make the folder writable, or remove a "
                                "lock file that another account "
                                "left there:\n";

class StartupTest : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        ReleaseSingleInstance();
        previous = SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned style) {
            plainBoxes.push_back({int(style), caption, text});
            return 1;
        });
        theApp.m_pfnCreateMainDlg = [this]() -> std::unique_ptr<CMainDlgBase> {
            auto dlg = std::make_unique<CTestMainDlg>();
            dlg->OpenDatabase();
            created = true;
            language = theApp.Msg("#:CAUTION");
            QTimer::singleShot(0, dlg.get(), [d = dlg.get()] { d->accept(); });
            dialogBoxes = dlg->boxes;
            return dlg;
        };
    }
    void TearDown() override {
        SetMessageBoxHandler(previous);
        theApp.m_pfnCreateMainDlg = nullptr;
        ReleaseSingleInstance();
        theApp.SetLanguage(1);
        ProgramFolder::TearDown();
    }
    void SetLanguageSetting(const QString& value) {
        CRegistry r;
        r.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(r.SetKey("SOFTWARE\\KSW", TRUE));
        ASSERT_TRUE(r.WriteString("Language", value));
    }
    MessageBoxHandler previous;
    std::vector<ShownBox> plainBoxes;
    bool created = false;
    QString language;
    std::vector<ShownBox> dialogBoxes;
};

TEST_F(StartupTest, NormalRunWritesVersionAndRunsTheDialog) {
    MakeDatabase();
    EXPECT_EQ(theApp.InitInstance(), 0);
    EXPECT_TRUE(created);
    EXPECT_TRUE(plainBoxes.empty());
    const QByteArray version = ReadFile(dir() + "/Version.txt");
    EXPECT_EQ(version.size(), 48);
    EXPECT_TRUE(QRegularExpression("^Last programe process time : \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(QString::fromLatin1(version))
                    .hasMatch());
}

TEST_F(StartupTest, VersionFileKeepsItsTail) {
    MakeDatabase();
    QFile f(dir() + "/Version.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(48, 'x') + "TAIL");
    f.close();
    theApp.WriteVersionFile();
    const QByteArray v = ReadFile(dir() + "/Version.txt");
    EXPECT_EQ(v.size(), 52);
    EXPECT_TRUE(v.startsWith("Last programe process time : "));
    EXPECT_TRUE(v.endsWith("TAIL"));
}

TEST_F(StartupTest, LanguageSettingChoosesTheTexts) {
    MakeDatabase();
    struct Case {
        const char* setting;
        bool english;
    } cases[] = {{nullptr, true}, {"English", true}, {"english", false}, {"Deutsch", false}};
    for (const Case& c : cases) {
        if (c.setting) SetLanguageSetting(c.setting);
        created = false;
        ReleaseSingleInstance();
        EXPECT_EQ(theApp.InitInstance(), 0);
        EXPECT_EQ(language, c.english ? QString("Caution") : QString("Achtung")) << (c.setting ? c.setting : "none");
    }
}

TEST_F(StartupTest, SecondCopyShowsCautionInItsLanguageAndEnds) {
    MakeDatabase();
    SetLanguageSetting("Deutsch");
    QLockFile other(SingleInstanceLockPath("ZQKSW"));
    ASSERT_TRUE(other.tryLock(0));
    EXPECT_NE(theApp.InitInstance(), 0);
    EXPECT_FALSE(created);
    ASSERT_EQ(plainBoxes.size(), 1u);
    EXPECT_EQ(plainBoxes[0].caption, "Achtung");
    EXPECT_EQ(plainBoxes[0].type, 0x30);
    EXPECT_EQ(plainBoxes[0].text, "Das Programm läuft bereits!");
    EXPECT_FALSE(QFile::exists(dir() + "/Version.txt"));
}

// A second start with a caller text hands it to the running program and ends at once: no box.
TEST_F(StartupTest, SecondStartHandsItsCallerTextToTheRunningProgram) {
    MakeDatabase();
    QLockFile other(SingleInstanceLockPath("ZQKSW"));
    ASSERT_TRUE(other.tryLock(0));
    // The running program's socket, served on a thread of its own as another process would.
    QThread thread;
    thread.start();
    QObject context;
    context.moveToThread(&thread);
    CIntegrationServer* server = nullptr;
    QStringList received;
    std::mutex lock;
    std::atomic<bool> refuse{false};
    QMetaObject::invokeMethod(
        &context,
        [&] {
            server = new CIntegrationServer;
            server->m_pfnOnText = [&](const QString& text) {
                std::lock_guard guard(lock);
                received << text;
                return !refuse;
            };
            server->Listen("ZQKSW");
        },
        Qt::BlockingQueuedConnection);
    theApp.m_arguments = QStringList{"-x", "#:0609876543#:Klaus#:Schäfer"};
    EXPECT_EQ(theApp.InitInstance(), 0);
    refuse = true;
    theApp.m_arguments = QStringList{"#:1#:A", "B#:C"};
    EXPECT_EQ(theApp.InitInstance(), 1) << "refused: the start says so by its exit code";
    // A line break inside an argument would hand in two texts, or one cut short: none is sent.
    refuse = false;
    theApp.m_arguments = QStringList{"#:2#:Ann\n#:3#:Eve#:Lee"};
    EXPECT_EQ(theApp.InitInstance(), 1);
    theApp.m_arguments.reset();
    QMetaObject::invokeMethod(&context, [&] { delete server; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    EXPECT_EQ(received, QStringList({"#:0609876543#:Klaus#:Schäfer", "#:1#:A B#:C"}));
    EXPECT_TRUE(plainBoxes.empty());
    EXPECT_FALSE(created);
    EXPECT_FALSE(QFile::exists(dir() + "/Version.txt"));
}

// A program on the same program folder from another account or runtime folder holds the folder's
// lock: the second is refused with a message, in its language.
TEST_F(StartupTest, SecondProgramOnTheSameFolderIsRefused) {
    MakeDatabase();
    const struct {
        const char* language;
        const char* caption;
        const char* text;
    } cases[] = {
        {"English", "Caution",
         "Another program is running on this program folder (another account or session). Close it first:"},
        {"Deutsch", "Achtung",
         "Ein anderes Programm läuft mit diesem Programmordner (anderes Konto oder andere Sitzung). Bitte zuerst "
         "beenden:"},
    };
    // The other program's lock: its own open file, as another process has.
    const int fd = ::open(QFile::encodeName(FolderLockPath(dir(), "ZQKSW")).constData(), O_RDONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    for (const auto& c : cases) {
        SetLanguageSetting(c.language);
        plainBoxes.clear();
        ReleaseSingleInstance();
        EXPECT_NE(theApp.InitInstance(), 0);
        EXPECT_FALSE(created);
        ASSERT_EQ(plainBoxes.size(), 1u);
        EXPECT_EQ(plainBoxes[0].caption, c.caption);
        EXPECT_EQ(plainBoxes[0].text, QString::fromUtf8(c.text) + "\n" + dir());
        EXPECT_EQ(plainBoxes[0].type, 0x30);
        // The refused program holds nothing: a third start here is the runtime lock's to judge.
        QLockFile runtime(SingleInstanceLockPath("ZQKSW"));
        EXPECT_TRUE(runtime.tryLock(0));
    }
    ::close(fd);
    // Once the other program has ended, the folder is free.
    plainBoxes.clear();
    ReleaseSingleInstance();
    EXPECT_EQ(theApp.InitInstance(), 0);
    EXPECT_TRUE(created);
    EXPECT_TRUE(plainBoxes.empty());
}

// Two programs started as processes of their own on one program folder, each in a session of
// its own (so only the folder's lock stands between them): the second is refused, naming the
// folder, and once the first has ended a program runs there again.
TEST_F(StartupTest, TwoProgramProcessesOnOneFolderTheSecondIsRefused) {
    MakeDatabase();
    QTemporaryDir session1, session2;
    CProgramProcess first(dir(), m_settings.path(), session1.path());
    ASSERT_TRUE(first.WaitRunning()) << first.Output().toStdString() << first.Errors();
    CProgramProcess second(dir(), m_settings.path(), session2.path());
    EXPECT_EQ(second.Finish(), 1);
    EXPECT_EQ(second.Output(), kFolderInUse + dir() + "\n");
    EXPECT_EQ(first.Finish(), 0);
    CProgramProcess third(dir(), m_settings.path(), session2.path());
    EXPECT_TRUE(third.WaitRunning()) << third.Output().toStdString() << third.Errors();
    EXPECT_EQ(third.Finish(), 0);
}

// A folder lock that cannot be taken keeps nothing off the folder: the program says why and does
// not run there. A read-only program folder takes no lock file; another account's lock file of
// mode 0600 cannot be opened.
TEST_F(StartupTest, ProgramThatCannotLockItsFolderSaysWhyAndDoesNotRun) {
    MakeDatabase();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: a read-only mount and another account";
    // Read-only: a mount of its own, read-only for root too.
    const QString ro = dir() + "/ro";
    CSmallDisk disk(ro, 1024 * 1024);
    ASSERT_TRUE(disk.Mounted()) << disk.Reason().toStdString();
    for (const char* file : {"kswlang.txt", "DIZAZ.mdb"})
        ASSERT_TRUE(QFile::copy(dir() + "/" + file, ro + "/" + file));
    ASSERT_TRUE(disk.MakeReadOnly());
    // Another account's lock: made by root, mode 0600; the program runs as "nobody".
    QTemporaryDir other;
    ASSERT_TRUE(QFile::copy(dir() + "/kswlang.txt", other.path() + "/kswlang.txt"));
    ASSERT_TRUE(QFile::copy(dir() + "/DIZAZ.mdb", other.path() + "/DIZAZ.mdb"));
    {
        QFile lock(other.path() + "/ZQKSW.lock");
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(other.path() + "/ZQKSW.lock").constData(), 0600), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(other.path()).constData(), 0777), 0);
    QTemporaryDir nobodySession;
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::chown(QFile::encodeName(nobodySession.path()).constData(), nobody->pw_uid, nobody->pw_gid),
              0);

    const struct {
        const char* what;
        QString folder;
        bool asNobody;
        const char* why;
    } cases[] = {
        {"read-only folder", ro, false, "Read-only file system"},
        {"another account's lock file", other.path(), true, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir session;
        CProgramProcess start(c.folder, m_settings.path(), c.asNobody ? nobodySession.path() : session.path(),
                              c.asNobody);
        EXPECT_EQ(start.Finish(), 1) << start.Errors();
        EXPECT_EQ(start.Output(), kFolderNotLocked + c.folder + "/ZQKSW.lock\n" + c.why + "\n");
        EXPECT_FALSE(QFile::exists(c.folder + "/Version.txt"));
    }
}

// A missing DIZAZ.mdb, one of 0 bytes, or a database without the program's tables, is not a
// database: the start ends with the database message instead of failing at the first call.
TEST_F(StartupTest, DatabaseWithoutTheTablesEndsWithAnError) {
    for (const char* what : {"missing", "empty file", "other tables"}) {
        SCOPED_TRACE(what);
        QFile::remove(dir() + "/DIZAZ.mdb");
        if (QByteArray(what) == "missing") {
            EXPECT_NE(theApp.InitInstance(), 0);
            EXPECT_TRUE(created);
            ASSERT_EQ(dialogBoxes.size(), 1u);
            EXPECT_EQ(dialogBoxes[0].text, "Database error!");
            continue;
        }
        QFile f(dir() + "/DIZAZ.mdb");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        if (QByteArray(what) == "other tables") {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(dir() + "/DIZAZ.mdb").constData(), &db), SQLITE_OK);
            sqlite3_exec(db, "create table notes (x text)", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        created = false;
        ReleaseSingleInstance();
        EXPECT_EQ(theApp.InitInstance(), 3);
        ASSERT_EQ(dialogBoxes.size(), 1u);
        EXPECT_EQ(dialogBoxes[0].text, "Database error!");
    }
}

// A database made before the date index gets it once, its calls unchanged.
TEST_F(StartupTest, OlderDatabaseGetsTheDateIndex) {
    MakeDatabase();
    auto indexes = [this] {
        CTestMainDlg dlg;
        EXPECT_TRUE(dlg.OpenDatabase());
        return dlg.GetQueryLong("select count(*) from sqlite_master where type='index' and name='userlist_date'");
    };
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(dir() + "/DIZAZ.mdb").constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "drop index userlist_date; insert into userlist_tbl (list_seq,user_fname,write_date) "
                               "values (1,'Anna','2024-03-05 10:11:12')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    EXPECT_EQ(indexes(), 1);
    EXPECT_EQ(indexes(), 1);
    CTestMainDlg dlg;
    ASSERT_TRUE(dlg.OpenDatabase());
    EXPECT_EQ(dlg.GetQueryString("select user_fname from userlist_tbl where list_seq=1"), "Anna");
}

// Only a missing language file refuses the start, before anything is written. A file that lacks
// a text, is empty, cut or has a wrong header starts, in the chosen language where the file has
// the text and in the program's own English where it has not.
TEST_F(StartupTest, OnlyAMissingLanguageFileRefusesTheStart) {
    MakeDatabase();
    SetLanguageSetting("Deutsch");
    const QByteArray real = ReadFile(QString(KSW_SOURCE_DIR) + "/res/kswlang.txt");
    QByteArray noCaution = real;
    noCaution.replace("#:CAUTION \"Caution\" \"Achtung\"", "");
    ASSERT_NE(noCaution, real);
    const struct {
        const char* what;
        bool present;
        QByteArray content;
        const char* caution; // the caption the window got; nullptr: refused
        const char* question;
    } cases[] = {
        {"missing", false, {}, nullptr, nullptr},
        {"without one text", true, noCaution, "Caution", "Frage"},
        {"wrong header", true, "QVX" + real.mid(3), "Caution", "Question"},
        {"empty", true, QByteArray(), "Caution", "Question"},
        {"cut", true, real.left(real.size() / 8), "Caution", "Question"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.present)
            WriteLanguageFile(c.content);
        else
            QFile::remove(dir() + "/kswlang.txt");
        QFile::remove(dir() + "/Version.txt");
        plainBoxes.clear();
        created = false;
        language.clear();
        ReleaseSingleInstance();
        if (!c.caution) {
            EXPECT_NE(theApp.InitInstance(), 0);
            EXPECT_FALSE(created);
            ASSERT_EQ(plainBoxes.size(), 1u);
            EXPECT_EQ(plainBoxes[0].text, "Language file is not exist!");
            EXPECT_FALSE(QFile::exists(dir() + "/Version.txt"));
            continue;
        }
        EXPECT_EQ(theApp.InitInstance(), 0);
        EXPECT_TRUE(created);
        EXPECT_TRUE(plainBoxes.empty());
        EXPECT_EQ(language, c.caution);
        EXPECT_EQ(theApp.Msg("#:QUESTION"), c.question);
        EXPECT_TRUE(QFile::exists(dir() + "/Version.txt"));
    }
}

// A program folder that cannot be written (a read-only mount: root too is refused) is told at
// start; the calls can still be read.
TEST_F(StartupTest, ReadOnlyProgramFolderIsNamed) {
    const QString ro = dir() + "/ro";
    CSmallDisk disk(ro, 1024 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason().toStdString();
    MakeDatabase();
    ASSERT_TRUE(QFile::copy(dir() + "/DIZAZ.mdb", ro + "/DIZAZ.mdb"));
    // A database made before the date index: it cannot be added here and is read without it.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(ro + "/DIZAZ.mdb").constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "drop index userlist_date", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ASSERT_TRUE(disk.MakeReadOnly());
    SetModuleDir(ro);
    {
        CTestMainDlg dlg;
        ASSERT_TRUE(dlg.OpenDatabase());
        EXPECT_EQ(dlg.ReadOnlyPlaces(), (QStringList{ro + "/DIZAZ.mdb", ro}));
        EXPECT_EQ(dlg.GetQueryLong("select count(*) from userlist_tbl"), 0);
    }
    SetModuleDir(dir());
    CTestMainDlg writable;
    ASSERT_TRUE(writable.OpenDatabase());
    EXPECT_TRUE(writable.ReadOnlyPlaces().isEmpty());
}

} // namespace
