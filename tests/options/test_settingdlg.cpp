// The settings dialog with the autostart entry, and the hot keys around the options on a real X server.
#include "app/Foundation.h"
#include "options/Autostart.h"
#include "options/OptionDlg.h"
#include "options/PasswordStore.h"
#include "options/SettingDlg.h"
#include "platform/hotkey.h"
#include "platform/msgbox.h"
#include "tests/mainwnd/mainfixture.h"
#include "tests/options/optionsfixture.h"
#include "tests/support/textfit.h"
#include "tests/support/xserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>

namespace {
// What a desktop session would run: the Exec= value unescaped and split as the format says.
QStringList ParseExec(QString value) {
    // The first pass undoes the string escapes of the desktop entry, and it has to be complete
    // before quotes are looked at. A literal backslash inside a quoted argument stands in the file
    // as four: this pass leaves two and the second pass leaves one. A backslash that ends the
    // value has nothing to escape and is kept.
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            unescaped += n == 's' ? QChar(' ') : n == 'n' ? QChar('\n') : n == 't' ? QChar('\t') : n;
        } else {
            unescaped += value[i];
        }
    }
    // The second pass splits at spaces outside quotes. `any` remembers that the current argument
    // had quotes, so that "" still yields an empty argument, while a run of spaces yields none.
    QStringList args;
    QString cur;
    bool quoted = false, any = false;
    for (int i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            // Inside quotes a backslash takes the next character literally, so an escaped quote
            // does not end the argument and an escaped $ gives a plain $.
            if (c == '\\' && i + 1 < unescaped.size()) {
                cur += unescaped[++i];
            } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
                // "%%" stands for one percent sign, so "100%% sure" becomes "100% sure". A single
                // % falls through and is kept as it is.
                cur += '%';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ' ') {
            if (any || !cur.isEmpty()) args << cur;
            cur.clear();
            any = false;
        } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            cur += '%';
            ++i;
        } else {
            cur += c;
        }
    }
    // The last argument has no space after it to push it out, so that is done here.
    if (any || !cur.isEmpty()) args << cur;
    return args;
}

// Returns the first line that begins with "Exec=", without those five characters and with its
// escapes still in place for ParseExec. If there is no such line, the result is an empty string,
// which ParseExec turns into an empty list.
QString ExecLine(const QString& path) {
    const QByteArray entry = ReadFile(path);
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith("Exec=")) return QString::fromUtf8(line.mid(5));
    return QString();
}
} // namespace

// Points XDG_CONFIG_HOME at a temporary folder for each test, so the autostart entry is written
// there and not into the user's own configuration. Plain message boxes are collected instead of
// shown.
class SettingDlgTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(m_config.isValid());
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        // Returning 1 at once answers each box, so no test waits for a click. Only the text is
        // kept, in the order the boxes come.
        m_oldHandler = SetMessageBoxHandler([this](const QString& text, const QString&, unsigned) {
            plainBoxes << text;
            return 1;
        });
    }
    void TearDown() override {
        // The handler captures this fixture, so it has to be replaced before the fixture is
        // destroyed.
        SetMessageBoxHandler(m_oldHandler);
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
        MainWindowTest::TearDown();
    }
    // The place where the entry is expected, built without AutostartFilePath() so that the two can
    // be compared.
    QString Entry() const { return m_config.path() + "/autostart/ZQKSW.desktop"; }
    QTemporaryDir m_config;
    QByteArray m_oldConfig;
    MessageBoxHandler m_oldHandler;
    QStringList plainBoxes;
    PasswordStateGuard guard;
    // The dialog needs only the services: it runs without a main window (but for the hot keys).
    CFoundation foundation;
};

// Program paths with spaces, "%", quotes and backslashes: a valid entry that runs exactly that path.
TEST_F(SettingDlgTest, AutostartEntryForOddPaths) {
    // The result is empty where the tool is not installed. The validation is then skipped, but the
    // comparison of the parsed command still runs.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    const QStringList paths = {"/opt/ZQKSW/ZQKSW",           "/home/a b/Call Recorder/ZQKSW",
                               "/data/100% sure/ZQKSW",      "/x/it's \"quoted\"/ZQKSW",
                               "/x/back\\slash $HOME/ZQKSW", "/x/Grüße (neu)/ZQKSW"};
    for (const QString& program : paths) {
        SCOPED_TRACE(program.toStdString());
        QString why;
        // The program is run through env, which sets its folder first. For "/home/a b/Call
        // Recorder/ZQKSW" the folder is "/home/a b/Call Recorder", so the odd characters of a
        // folder are tested in two arguments.
        const QStringList command{"env", "KSW_PROGRAM_DIR=" + QFileInfo(program).path(), program};
        ASSERT_TRUE(WriteAutostartEntry(command, &why)) << why.toStdString();
        EXPECT_EQ(AutostartFilePath(), Entry());
        // Comparing the whole list also catches a path broken at a space, because there would then
        // be more than three arguments.
        EXPECT_EQ(ParseExec(ExecLine(Entry())), command);
        if (!validator.isEmpty()) {
            QProcess p;
            p.start(validator, {Entry()});
            ASSERT_TRUE(p.waitForFinished(10000));
            // The output is read into the message only if this check fails. On success it is still
            // unread for the next check, which wants no warnings either.
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().constData();
            EXPECT_EQ(p.readAllStandardOutput(), QByteArray());
        }
    }
    // Each round wrote to the same file, so a single removal is enough.
    EXPECT_TRUE(RemoveAutostartEntry());
    EXPECT_FALSE(QFile::exists(Entry()));
    EXPECT_TRUE(RemoveAutostartEntry()); // missing: no failure
}

// The entry starts the program that wrote it, with the program folder it was given.
TEST_F(SettingDlgTest, AutostartEntryRunsThisProgramWithItsFolder) {
    g_nStartType = 1;
    const QString program = QCoreApplication::applicationFilePath();
    // A null value means the variable was not set, which differs from set but empty. The end of
    // the test needs this to put back the right state.
    const QByteArray old = qgetenv("KSW_PROGRAM_DIR");
    // Without a folder the entry holds just the program. With one, env and the assignment come
    // before it, and the last row puts $, a backslash and % through both layers of escaping.
    const struct {
        const char* folder;
        QStringList exec;
    } cases[] = {
        {"", {program}},
        {"/srv/call recorder", {"env", "KSW_PROGRAM_DIR=/srv/call recorder", program}},
        {"/x/$HOME \\ 100%", {"env", "KSW_PROGRAM_DIR=/x/$HOME \\ 100%", program}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        if (*c.folder)
            qputenv("KSW_PROGRAM_DIR", c.folder);
        else
            qunsetenv("KSW_PROGRAM_DIR");
        // The round before left 0 here. Choosing automatic again would then be no change, and the
        // entry of the previous row would stay.
        g_nStartType = 1;
        CSettingDlg d(foundation);
        d.m_rdoAuto->click();
        d.OnOK();
        EXPECT_EQ(g_nStartType, 0);
        EXPECT_EQ(ParseExec(ExecLine(Entry())), c.exec);
    }
    if (old.isNull())
        qunsetenv("KSW_PROGRAM_DIR");
    else
        qputenv("KSW_PROGRAM_DIR", old);
}

// Manual to automatic writes the entry; back to manual removes it; the same choice touches nothing.
TEST_F(SettingDlgTest, StartTypeFollowsTheEntry) {
    g_nStartType = 1;
    g_nEmailClient = 1;
    // The steps build on each other: the entry and g_nStartType carry over from row to row. In the
    // second row the entry is deleted by hand and automatic is confirmed again, so it is not
    // rewritten. The third row then switches to manual with nothing left to remove, which must not
    // count as a failure.
    struct {
        bool automatic;
        bool deleteByHand;
        int typeAfter;
        bool entryAfter;
    } steps[] = {{true, false, 0, true},
                 {true, true, 0, false},
                 {false, false, 1, false},
                 {true, false, 0, true},
                 {false, false, 1, false}};
    for (const auto& s : steps) {
        CSettingDlg d(foundation);
        // Each step makes a new dialog, so this checks that the radios start from the stored type.
        EXPECT_EQ(d.m_rdoManual->isChecked(), g_nStartType == 1);
        // The file goes away while the dialog is already open, before OK is handled.
        if (s.deleteByHand) QFile::remove(Entry());
        (s.automatic ? d.m_rdoAuto : d.m_rdoManual)->click();
        d.OnOK();
        EXPECT_EQ(g_nStartType, s.typeAfter);
        EXPECT_EQ(QFile::exists(Entry()), s.entryAfter);
        if (s.entryAfter) {
            // The program is the last argument whether or not env and a folder come before it.
            EXPECT_EQ(ParseExec(ExecLine(Entry())).last(), QCoreApplication::applicationFilePath());
        }
    }
    // No step may report a failure, not even the one that removes a missing entry.
    EXPECT_TRUE(plainBoxes.isEmpty());
}

// An autostart folder that cannot be written: "Save failed!", and the start type stays manual.
TEST_F(SettingDlgTest, UnwritableAutostartFolder) {
    g_nStartType = 1;
    // A file where the folder should be stops everyone, root included.
    QFile blocker(m_config.path() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CSettingDlg d(foundation);
    d.m_rdoAuto->click();
    d.OnOK();
    EXPECT_EQ(g_nStartType, 1);
    EXPECT_EQ(plainBoxes, QStringList{"Save failed!"});
    // Root may write in spite of the permission bits, so the second half would not fail for it and
    // is left out.
    if (geteuid() != 0) {
        QFile::remove(m_config.path() + "/autostart");
        QDir(m_config.path()).mkdir("autostart");
        // The folder now exists and can be listed and entered, but no file can be created in it.
        // This fails at a later point than the blocking file above.
        QFile::setPermissions(m_config.path() + "/autostart", QFile::ReadOwner | QFile::ExeOwner);
        CSettingDlg again(foundation);
        again.m_rdoAuto->click();
        again.OnOK();
        EXPECT_EQ(g_nStartType, 1);
        // One box came from the first dialog and one from this one.
        EXPECT_EQ(plainBoxes.size(), 2);
        // The owner needs write permission again so that the temporary folder can be emptied
        // whatever it holds.
        QFile::setPermissions(m_config.path() + "/autostart",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// The e-mail note follows the radios at once; a refused gate keeps the dialog open and changes nothing.
TEST_F(SettingDlgTest, EmailChoiceNoteAndGate) {
    g_nEmailClient = 1;
    CSettingDlg d(foundation);
    EXPECT_EQ(d.m_stcNote->text(), "Mail is composed in the desktop's e-mail program.");
    d.m_rdoNone->click();
    EXPECT_EQ(d.m_stcNote->text(), "The e-mail commands are not offered.");
    g_bUsePassword = 1;
    g_strPassword = CPasswordStore::HashPassword("pw");
    PasswordServices().askPassword = [](QWidget*) { return FALSE; };
    // The dialog has to be shown first, or isVisible() could not tell whether OnOK closed it.
    d.show();
    d.OnOK();
    EXPECT_TRUE(d.isVisible());
    // The click changed only the radio. The stored choice is still 1 because it is written after
    // the gate has agreed.
    EXPECT_EQ(g_nEmailClient, 1);
    EXPECT_TRUE(d.m_rdoNone->isChecked());
    PasswordServices().askPassword = [](QWidget*) { return TRUE; };
    // Nothing is clicked again: the choice kept from the refused attempt is stored now, as 2.
    d.OnOK();
    EXPECT_EQ(g_nEmailClient, 2);
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// Each e-mail choice's note says what happens on this system, in both languages.
TEST_F(SettingDlgTest, EmailNotesSayWhatHappensHere) {
    // Choice 2 has no row here; its English note is checked after a click in the test above.
    const struct {
        const char* language;
        int choice;
        const char* note;
    } cases[] = {
        {"English", 0, "There is no Outlook on this system: mail is composed in the desktop's e-mail program."},
        {"English", 1, "Mail is composed in the desktop's e-mail program."},
        {"Local Language", 0,
         "Outlook gibt es auf diesem System nicht: E-Mails werden im E-Mail-Programm des Desktops verfasst."},
        {"Local Language", 1, "E-Mails werden im E-Mail-Programm des Desktops verfasst."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Language and choice are set before the dialog is made and no radio is clicked, so this
        // tests the note the dialog opens with.
        foundation.m_strLanguage = c.language;
        g_nEmailClient = c.choice;
        CSettingDlg d(foundation);
        EXPECT_EQ(d.m_stcNote->text(), QString::fromUtf8(c.note));
    }
    foundation.m_strLanguage = "English";
}

// Shows the dialog in both languages, checks its captions and that the texts fit their controls,
// and saves one picture for each language, ending in "en" or "de".
TEST_F(SettingDlgTest, Screenshots) {
    for (const char* language : {"English", "Local Language"}) {
        foundation.m_strLanguage = language;
        CSettingDlg d(foundation);
        d.show();
        // Gives the window time to be laid out and painted before it is measured and saved.
        ProcessEventsFor(10);
        ExpectCaptions(&d, QString(language) == "English" ? "Setting..." : "Einstellungen...",
                       QString(language) == "English" ? "Close" : "Schließen");
        ExpectTextsFit(&d);
        // The third choice is named like the other two, not explained in a sentence.
        EXPECT_EQ(d.m_rdoNone->text(),
                  QString(language) == "English" ? "No Email Client" : "Kein E-Mail-Programm");
        SaveScreenshot(&d,
                       QString("options_setting_dlg_%1").arg(QString(language) == "English" ? "en" : "de"));
    }
}

// On a real X server: no hot key while the options are open, and every way out brings them back.
TEST_F(SettingDlgTest, HotKeysWorkAgainAfterTheOptions) {
    if (!CXServer::Found()) GTEST_SKIP() << "Xvfb or xdotool is not available";
    CXServer x;
    ASSERT_TRUE(x.Start(true));
    // Hot keys are shut down before the main window opens, so that it registers them afresh on
    // this server.
    HotKeyShutdown();
    CTestDlg* d = Open();
    const int volume = d->m_sldVolume->value();
    // Volume down (ALT+D) moves the slider each time it arrives.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        // The test makes the options dialog itself, so it also has to set the flag that says it is
        // open.
        d->m_bOptionDlgOpen = 1;
        auto o = std::make_unique<COptionDlg>(d);
        o->show();
        // Read anew in each round, because the round before moved the slider.
        const int before = d->m_sldVolume->value();
        ASSERT_TRUE(x.PressKeys("alt+d"));
        // That nothing arrives can only be shown by waiting a while; the slider must still be
        // where it was.
        ProcessEventsFor(300);
        EXPECT_EQ(d->m_sldVolume->value(), before);
        // The three ways out are Cancel, closing the window and OK.
        if (way == 0) o->OnCancel();
        if (way == 1) o->close();
        if (way == 2) o->OnOK();
        ASSERT_TRUE(x.PressKeys("alt+d"));
        EXPECT_TRUE(WaitFor([&] { return d->m_sldVolume->value() != before; }, 5000));
    }
    EXPECT_NE(d->m_sldVolume->value(), volume);
    // The order matters: the main window goes first, then the hot keys, and the X server last,
    // when x leaves its scope.
    dlg.reset();
    HotKeyShutdown();
}
