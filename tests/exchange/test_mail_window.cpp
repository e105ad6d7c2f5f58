// The main window's mail and print services: the recording's mail, its address check, the
// folder the recording is taken from, and the print program's start.
#include "app/MailDispatch.h"
#include "app/MailTo.h"
#include "app/MainApp.h"
#include "app/PrintTable.h"
#include "mainwnd/CautionDlg.h"
#include "tests/exchange/fakeprograms.h"
#include "tests/mainwnd/mainfixture.h"
#include "tests/support/textfit.h"

#include <QClipboard>
#include <QDir>
#include <QSignalSpy>
#include <QUrlQuery>

// Drives the main window's mail and print calls against real folders, a test database and fake
// programs. The fixture lays out a live and a backup recording folder, opens the window and
// diverts its link opener. Most mail tests go through SendAndWait, which returns the arguments the
// mail program received; refusals are checked right after the call. Messages to the user are read
// from dlg->boxes or from the caution dialog, and both keep their state between sends, so loops
// reset them. The print tests poll a file that the fake print program writes, because that program
// runs on its own.
class MailWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Settings and recordings are in place before Open(), so the window starts with them. The
        // link opener is replaced afterwards because it belongs to the window's m_pMail.
        SetSetting("WAVEDIR", dir() + "/Wave");
        SetSetting("BACKUPDIR", dir() + "/Backup");
        QDir().mkpath(dir() + "/Wave");
        QDir().mkpath(dir() + "/Backup/Wave");
        // The two folders hold different files, 2024 in the live one and 2023 in the backup, so a
        // send that looks in the wrong folder does not find its recording.
        Touch(dir() + "/Wave/AnnaBerg_20240101120000.wav");
        Touch(dir() + "/Backup/Wave/AnnaBerg_20230101120000.wav");
        Open();
        dlg->m_pMail->m_fnOpenUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
    }
    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this function,
    // not the caller.
    static void Touch(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Sends and waits for the hand-over; the mail program's arguments of that run.
    QStringList SendAndWait(const QString& file, const QString& body, const QString& address,
                            const QString& subject, BOOL fromSearch = FALSE, int choice = 0) {
        QSignalSpy done(dlg->m_pMail, &CMailDispatch::Finished);
        dlg->SendRecording(file, body, address, subject, fromSearch, choice);
        if (!done.wait(10000)) return {};
        const auto runs = fake.Runs();
        return runs.isEmpty() ? QStringList() : runs.last();
    }
    // The link is the last argument with or without --attach. The list must not be empty.
    static QString Field(const QStringList& args, const char* name) {
        return QUrlQuery(QUrl::fromEncoded(args.last().toLatin1())).queryItemValue(name, QUrl::FullyDecoded);
    }
    FakeMailProgram fake;
    QList<QUrl> opened;
};

TEST_F(MailWindowTest, MailsTheRecordingWithTheStoredTextsUnescaped) {
    // The stored text writes a bar as @()@!@, which has to be turned back before sending. The
    // doubled quote in the subject is not folded and arrives as two characters.
    const QStringList args = SendAndWait("AnnaBerg_20240101120000.wav", "Memo with @()@!@ bar & \"quote\"",
                                         "anna@example.de", "It''s #1 & 100%");
    // --attach, the full path built from the bare file name, then the link.
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[1], dir() + "/Wave/AnnaBerg_20240101120000.wav");
    EXPECT_EQ(QUrl::fromEncoded(args[2].toLatin1()).path(), "anna@example.de");
    EXPECT_EQ(Field(args, "subject"), "It''s #1 & 100%");
    EXPECT_EQ(Field(args, "body"), "Memo with | bar & \"quote\"");
    EXPECT_TRUE(dlg->boxes.empty());
}

TEST_F(MailWindowTest, ANoAddressGoesToQuestionMarks) {
    for (const char* address : {"", "Unknown", "(null)"}) {
        const QStringList args = SendAndWait("AnnaBerg_20240101120000.wav", "", address, "s");
        ASSERT_EQ(args.size(), 3) << address;
        EXPECT_EQ(QUrl::fromEncoded(args[2].toLatin1()).path(), "??") << address;
    }
}

// What cannot be sent is refused before the mail program runs: an address that is not one plain
// address with the caution box, a recording that is not there with a box. A send that can go,
// after them, is the mail program's only run.
TEST_F(MailWindowTest, RefusedSendsNeverRunTheMailProgram) {
    const QString notPlain =
        "This is not one plain e-mail address (no # % & ? \" : ; , ( ) < > [ ] \\ or spaces).";
    const QString noFile = "Wave File is not exist!";
    // Each row has one thing wrong: the bad addresses come with a recording that exists, the
    // missing recordings with a good address. The empty file name counts as a missing recording,
    // not as a mail without one.
    const struct {
        const char *file, *address;
        QString caution, box;
    } cases[] = {
        {"AnnaBerg_20240101120000.wav", "mailto:anna@example.de", notPlain, ""},
        {"AnnaBerg_20240101120000.wav", "a@b.de?attach=/etc/passwd", notPlain, ""},
        {"AnnaBerg_20240101120000.wav", "a@b.de&cc=e@x.de", notPlain, ""},
        {"AnnaBerg_20240101120000.wav", "a@b.de\nBcc: e@x.de", notPlain, ""},
        {"AnnaBerg_20240101120000.wav", "a@b.de;e@x.de", notPlain, ""},
        {"Gone_20240101.wav", "a@b.de", "", noFile},
        {"", "a@b.de", "", noFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.address);
        // Without this, a dialog left by the previous row would pass for this row's caution.
        // Setting the pointer to null also lets the rows without a caution check that none was
        // created.
        delete dlg->m_pCautionDlg;
        dlg->m_pCautionDlg = nullptr;
        dlg->boxes.clear();
        // No wait here: the refusal has to be visible as soon as the call returns.
        dlg->SendRecording(c.file, "", c.address, "s", FALSE);
        if (c.caution.isEmpty()) {
            EXPECT_EQ(dlg->m_pCautionDlg, nullptr);
        } else {
            ASSERT_NE(dlg->m_pCautionDlg, nullptr);
            EXPECT_EQ(dlg->m_pCautionDlg->m_strText, c.caution);
        }
        if (c.box.isEmpty()) {
            EXPECT_TRUE(dlg->boxes.empty());
        } else {
            ASSERT_EQ(dlg->boxes.size(), 1u);
            EXPECT_EQ(dlg->boxes[0].text, c.box);
        }
    }
    // The hand-over is asynchronous, so a count of zero straight after the loop would prove
    // little. Waiting for a good send first gives a wrongly started run time to show up in the
    // count.
    ASSERT_EQ(SendAndWait("AnnaBerg_20240101120000.wav", "", "a@b.de", "s").size(), 3);
    EXPECT_EQ(fake.Runs().size(), 1);
}

// The caution names the characters a plain address cannot hold, each of which is refused.
TEST_F(MailWindowTest, TheCautionListsTheRefusedCharacters) {
    const struct {
        int language;
        const char* text;
    } cases[] = {
        {1, "This is not one plain e-mail address (no # % & ? \" : ; , ( ) < > [ ] \\ or spaces)."},
        {2, "Das ist keine einfache E-Mail-Adresse (kein # % & ? \" : ; , ( ) < > [ ] \\ oder Leerzeichen)."},
    };
    for (const auto& c : cases) {
        UseLanguage(c.language);
        // Dropped after the language switch, so the text checked below comes from a dialog made in
        // the new language.
        delete dlg->m_pCautionDlg;
        dlg->m_pCautionDlg = nullptr;
        dlg->SendRecording("AnnaBerg_20240101120000.wav", "", "50%off@b.de", "s", FALSE);
        ASSERT_NE(dlg->m_pCautionDlg, nullptr);
        EXPECT_EQ(dlg->m_pCautionDlg->m_strText, QString::fromUtf8(c.text));
    }
    UseLanguage(1);
    for (QChar ch : QStringLiteral("#%&?\":;,()<>[]\\ "))
        EXPECT_FALSE(IsAcceptableMailAddress(QString("a") + ch + "b@x.de")) << QString(ch).toStdString();
    // A plain send after the refused ones is the mail program's only run.
    ASSERT_EQ(SendAndWait("AnnaBerg_20240101120000.wav", "", "a@b.de", "s").size(), 3);
    EXPECT_EQ(fake.Runs().size(), 1);
}

TEST_F(MailWindowTest, TheRecordingFolderFollowsTheShownDatabase) {
    // Outside the search, the window's backup view decides the folder.
    dlg->m_bBackupView = 1;
    QStringList args = SendAndWait("AnnaBerg_20230101120000.wav", "", "a@b.de", "s");
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[1], dir() + "/Backup/Wave/AnnaBerg_20230101120000.wav");
    // From the search, the search's own choice counts.
    args = SendAndWait("AnnaBerg_20240101120000.wav", "", "a@b.de", "s", TRUE, 0);
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[1], dir() + "/Wave/AnnaBerg_20240101120000.wav");
    dlg->m_bBackupView = 0;
    args = SendAndWait("AnnaBerg_20230101120000.wav", "", "a@b.de", "s", TRUE, 1);
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[1], dir() + "/Backup/Wave/AnnaBerg_20230101120000.wav");
}

// A mail program that fails: the link goes to the link opener and the recording's path to the
// clipboard, and the user is told what happened and what the clipboard holds, in either language.
TEST_F(MailWindowTest, AFailedMailProgramFallsBackToTheLinkAndClipboardAndSaysSo) {
    dlg->m_pMail->m_fnOpenUrl = nullptr;
    fake.SetExitCode(3);
    const QString path = dir() + "/Wave/AnnaBerg_20240101120000.wav";
    // The opener's exit code picks the first sentence: 3 says that no mail program opened, 0 that
    // it opened without the recording. The clipboard sentence follows in both cases.
    const struct {
        int language;
        int openerExit;
        QString box;
    } cases[] = {
        {1, 3,
         "No mail program could be opened. Set one up as the desktop's mail program.\n"
         "The recording's path is on the clipboard, to attach it by hand: " +
             path},
        {1, 0,
         "The mail program opened without the recording.\n"
         "The recording's path is on the clipboard, to attach it by hand: " +
             path},
        {2, 3,
         "Kein E-Mail-Programm ließ sich öffnen. Bitte eines als Standard des Desktops einrichten.\n"
         "Der Pfad der Aufnahme liegt in der Zwischenablage, um sie von Hand anzuhängen: " +
             path},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box.toStdString());
        UseLanguage(c.language);
        fake.SetOpenExitCode(c.openerExit);
        dlg->boxes.clear();
        QGuiApplication::clipboard()->clear();
        const QStringList args = SendAndWait("AnnaBerg_20240101120000.wav", "m", "a@b.de", "s");
        // The mail program was tried first, with the recording attached, before the fallback
        // began.
        ASSERT_EQ(args.size(), 3);
        ASSERT_FALSE(fake.OpenRuns().isEmpty());
        // value(0) gives an empty string for an empty list, so a run without arguments fails the
        // check instead of crashing.
        EXPECT_TRUE(fake.OpenRuns().last().value(0).startsWith("mailto:a@b.de?"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), path);
        ASSERT_EQ(dlg->boxes.size(), 1u);
        EXPECT_EQ(dlg->boxes[0].text, c.box);
    }
    UseLanguage(1);
}

// An address-book mail without a recording: a link that opened says nothing; one that did not
// says that no mail program opened, and nothing of the clipboard.
TEST_F(MailWindowTest, AMailWithoutRecordingSaysOnlyWhetherTheMailProgramOpened) {
    dlg->m_pMail->m_fnOpenUrl = nullptr;
    fake.SetExitCode(3);
    for (int openerExit : {0, 3}) {
        fake.SetOpenExitCode(openerExit);
        dlg->boxes.clear();
        QSignalSpy done(dlg->m_pMail, &CMailDispatch::Finished);
        // The address comes first here, whereas SendRecording takes it third. The empty path means
        // that there is no recording.
        dlg->ComposeMail("a@b.de", "s", "m", QString());
        ASSERT_TRUE(done.wait(10000));
        if (openerExit == 0) {
            EXPECT_TRUE(dlg->boxes.empty());
        } else {
            ASSERT_EQ(dlg->boxes.size(), 1u);
            EXPECT_EQ(dlg->boxes[0].text,
                      "No mail program could be opened. Set one up as the desktop's mail program.");
        }
    }
}

// The test folder has no KSWPrint until a test writes the fake, so the start fails at once and the
// box names the path that was tried.
TEST_F(MailWindowTest, AMissingPrintProgramIsReported) {
    EXPECT_FALSE(dlg->StartPrintProgram("/Process@2"));
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_TRUE(dlg->boxes[0].text.contains(dir() + "/KSWPrint")) << dlg->boxes[0].text.toStdString();
}

TEST_F(MailWindowTest, ThePrintProgramGetsItsArgumentInTheProgramFolder) {
    // With true, the fake notes its working folder on a second line after its argument.
    WriteFakePrintProgram(dir(), true);
    EXPECT_TRUE(dlg->StartPrintProgram("/Process@2"));
    // Waits for both line ends, so a file that is only half written is not compared.
    ASSERT_TRUE(WaitFor([&] { return ReadFile(dir() + "/printed.txt").count('\n') == 2; }, 10000));
    // The canonical path is used so that a temporary folder reached through a symbolic link still
    // matches.
    EXPECT_EQ(ReadFile(dir() + "/printed.txt"), "/Process@2\n" + QDir(dir()).canonicalPath().toUtf8() + "\n");
    EXPECT_TRUE(dlg->boxes.empty());
}

TEST_F(MailWindowTest, PrintCallsWritesTheTableThenStartsThePrintProgram) {
    WriteFakePrintProgram(dir());
    std::vector<CPrintTableRow> rows{{42, "Anna", " Berg", std::nullopt, "0221", "s", "m", std::nullopt,
                                      "2024-01-02 03:04:05", "00:00:01"}};
    QSignalSpy done(dlg.get(), &CMainDlg::PrintFeedFinished);
    // True says only that the feed has begun. Whether the rows were written comes later with
    // PrintFeedFinished, which is why the refused feed below also returns true here.
    EXPECT_TRUE(dlg->PrintCalls(rows, "/Process@3"));
    ASSERT_TRUE(done.wait(10000));
    // takeFirst also empties the spy, so the next check reads the second feed's signal and not
    // this one.
    EXPECT_TRUE(done.takeFirst().first().toBool());
    // The missing cfg_code must be stored as NULL: joining NULL to text gives NULL in SQLite, so
    // ifnull puts "-" in its place and the row reads 42, " Berg", "-".
    EXPECT_EQ(
        dlg->GetQueryString("select list_seq || user_lname || ifnull(cfg_code, '-') from USERPRINT_TBL"),
        "42 Berg-");
    ASSERT_TRUE(WaitFor([&] { return ReadFile(dir() + "/printed.txt") == "/Process@3\n"; }, 10000));

    // Makes every insert into the print table fail, with a text that can be recognised in the box.
    dlg->m_pDB->Execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON USERPRINT_TBL BEGIN SELECT RAISE(ABORT, 'no room'); END");
    rows.push_back(rows[0]);
    EXPECT_TRUE(dlg->PrintCalls(rows, "/Process@3"));
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(done.takeFirst().first().toBool());
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_TRUE(dlg->boxes[0].text.contains("no room"));
    // The row of the first feed is still there, so a feed that fails leaves the table as it was.
    EXPECT_EQ(dlg->GetQueryLong("select count(*) from USERPRINT_TBL"), 1);
    // The refused feed started no print: the next start is the second one noted.
    dlg->m_pDB->Execute("DROP TRIGGER refuse");
    // A new argument tells this start apart from the refused one, which would have added another
    // /Process@3 line.
    ASSERT_TRUE(dlg->PrintCalls(rows, "/Process@4"));
    EXPECT_TRUE(WaitFor([&] { return ReadFile(dir() + "/printed.txt") == "/Process@3\n/Process@4\n"; }, 10000))
        << ReadFile(dir() + "/printed.txt").constData();
}

TEST_F(MailWindowTest, TheRefusedAddressBoxInBothLanguages) {
    for (int language : {1, 2}) {
        theApp.SetLanguage(language);
        dlg->SendRecording("AnnaBerg_20240101120000.wav", "", "anna@example.de; eve@example.org", "s", FALSE);
        ASSERT_NE(dlg->m_pCautionDlg, nullptr);
        // The dialog has to be on screen before its texts are measured and its picture is taken.
        ASSERT_TRUE(WaitFor([&] { return dlg->m_pCautionDlg->isVisible(); }));
        ExpectTextsFit(dlg->m_pCautionDlg);
        SaveScreenshot(dlg->m_pCautionDlg,
                       language == 1 ? "mail_address_refused_en" : "mail_address_refused_de");
    }
    // theApp is global and outlives the test, so the language is put back for the tests that
    // follow.
    theApp.SetLanguage(1);
}
