// KSWPrint end to end: the print table or the address book in a scratch program folder, printed
// to PDF and read back with pdftotext.
#include "app/PrintTable.h"
#include "tests/exchange/dbfixture.h"
#include "tests/support/testutil.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <sqlite3.h>
#include <sys/stat.h>

// Runs the KSWPrint program as a process of its own and judges it by its exit code, its error
// output and the PDF it leaves. A test first fills the database in the scratch folder, through
// FillPrintTable or SQL, and then calls Print, which stores the language in the settings and waits
// for the program to end. The PDF is read back through pdfinfo and pdftotext. The exit codes seen
// here are 0 for a finished print, 1 for a wrong call or refused output, 2 for the database, 3 for
// an output folder that does not exist and 4 for a stop.
class KswPrintTest : public OpenDatabaseTest {
protected:
    // Runs KSWPrint with the arguments; its exit code (-1 when it did not end).
    int Print(const QStringList& args, const QString& language = "English") {
        CRegistry r;
        r.SetRootKey(HKEY_LOCAL_MACHINE);
        r.SetKey("SOFTWARE\\KSW", TRUE);
        // The language reaches the program through the settings, not as an argument. It is written
        // on each call, so the language of an earlier print does not carry over.
        r.WriteString("Language", language);
        QProcess p;
        InScratchFolder(p);
        p.start(KSWPRINT_PATH, args);
        // On a timeout m_stderr still holds the text of the previous run, and the QProcess
        // destructor kills the program.
        if (!p.waitForFinished(120000)) return -1;
        m_stderr = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // KSWPrint runs headless with the scratch program folder and settings.
    void InScratchFolder(QProcess& p) {
        // setProcessEnvironment replaces the whole environment, so it starts from the system's and
        // only adds to it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KSW_PROGRAM_DIR", dir());
        env.insert("KSW_REGISTRY_DIR", m_settings.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
    }
    // A tool that is missing or fails shows up as empty or incomplete output, not as an error; the
    // check on the text or the page count then fails.
    static QString Run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // 0 when pdfinfo reports no page count, as for a file that is absent or no PDF.
    static int Pages(const QString& pdf) {
        const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(Run("pdfinfo", {pdf}));
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }
    // The first page as a picture for a person to look at.
    static void Snapshot(const QString& pdf, const QString& name) {
        QDir().mkpath(ArtifactsDir());
        Run("pdftoppm",
            {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf, ArtifactsDir() + "/" + name});
    }
    // What the last finished Print wrote to its error output; the next one replaces it.
    QByteArray m_stderr;
};

TEST_F(KswPrintTest, PrintsAThousandCallsOverSeveralPages) {
    std::vector<CPrintTableRow> rows;
    // The number is padded to four digits so that no name is the start of another: "Caller1" would
    // also be found in "Caller10". Odd rows are Müller and even rows Øre-Straße, which gives the
    // 500 of each counted below. Rows 3 and 7 carry the line break and the special characters.
    for (int i = 1; i <= 1000; ++i) {
        rows.push_back({i - 1, QString("Caller%1").arg(i, 4, 10, QChar('0')),
                        i % 2 ? " Müller" : " Øre-Straße", QString("1"), QString("0221%1").arg(i),
                        i == 7 ? "It's | about #7 & 100%" : "Anruf",
                        i == 3 ? "Zeile eins\r\nZeile zwei mit Grüßen" : "", QString("x.wav"),
                        "2024-05-06 07:08:09", "00:01:02"});
    }
    FillPrintTable(db, rows);
    const QString pdf = dir() + "/calls.pdf";
    ASSERT_EQ(Print({"/Process@1", "--output", pdf}), 0) << m_stderr.constData();
    EXPECT_GT(Pages(pdf), 10);
    const QString text = Run("pdftotext", {"-layout", pdf, "-"});
    for (int i = 1; i <= 1000; ++i)
        ASSERT_TRUE(text.contains(QString("Caller%1").arg(i, 4, 10, QChar('0')))) << i;
    // An exact count, so a row lost or printed twice at a page break is noticed.
    EXPECT_EQ(text.count("Müller"), 500);
    EXPECT_EQ(text.count("Øre-Straße"), 500);
    EXPECT_TRUE(text.contains("It's | about #7 & 100%"));
    EXPECT_TRUE(text.contains("Grüßen"));
    EXPECT_TRUE(text.contains("2024-05-06 07:08:09"));
    EXPECT_TRUE(text.contains("Call List"));
    EXPECT_TRUE(text.contains(QString("Page 1 of %1").arg(Pages(pdf))));
    // Every page carries the title, the column headings and its number.
    const int pages = Pages(pdf);
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        // The same number for first and last page extracts just this page.
        const QString one =
            Run("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
        for (const char* heading :
             {"Call List", "First Name", "Last Name", "Phone Number", "Date", "Length", "Subject", "Memo"})
            EXPECT_TRUE(one.contains(heading)) << heading;
        EXPECT_TRUE(one.contains(QString("Page %1 of %2").arg(page).arg(pages)));
    }
    // Rows keep the feed's order.
    EXPECT_LT(text.indexOf("Caller0001"), text.indexOf("Caller0002"));
    // Compared at 999 and 1000 too, where an order by unpadded text would go wrong.
    EXPECT_LT(text.indexOf("Caller0999"), text.indexOf("Caller1000"));
    Snapshot(pdf, "kswprint_calls_en");
}

TEST_F(KswPrintTest, PrintsTheAddressBookInGerman) {
    // Weiß goes in before Berg, so the order found in the print has to come from sorting.
    db.Execute("insert into address_tbl values (1,'Jürgen',' Weiß','0221 1','0170 "
               "2','Leiter','jw@example.de','Bäckerei Groß','')");
    // The characters @()@!@ in a stored memo stand for a bar and must be printed as one.
    db.Execute("insert into address_tbl values (2,'Anna',' Berg','0221 3','','','','','Memo @()@!@ Strich')");
    const QString pdf = dir() + "/address.pdf";
    ASSERT_EQ(Print({"/Process@2", "--output", pdf}, "German"), 0) << m_stderr.constData();
    EXPECT_EQ(Pages(pdf), 1);
    const QString text = Run("pdftotext", {"-layout", pdf, "-"});
    EXPECT_TRUE(text.contains("Adressbuch"));
    EXPECT_TRUE(text.contains("Vorname"));
    EXPECT_TRUE(text.contains("Bäckerei Groß"));
    EXPECT_TRUE(text.contains("Memo | Strich"));
    EXPECT_TRUE(text.contains("Seite 1 von 1"));
    // Sorted by last name.
    EXPECT_LT(text.indexOf("Berg"), text.indexOf("Weiß"));
    Snapshot(pdf, "kswprint_address_de");
}

TEST_F(KswPrintTest, AnEmptyTableGivesOnePageThatSaysSo) {
    // Nothing is filled in for this print; an empty table still counts as success, with exit code
    // 0.
    const QString pdf = dir() + "/empty.pdf";
    ASSERT_EQ(Print({"/Process@3", "--output", pdf}), 0) << m_stderr.constData();
    EXPECT_EQ(Pages(pdf), 1);
    EXPECT_TRUE(Run("pdftotext", {pdf, "-"}).contains("Nothing to print."));
}

TEST_F(KswPrintTest, FailuresEndWithTheirCodeAndLeaveNoFile) {
    const QString pdf = dir() + "/none.pdf";
    // An unknown print number and a missing one are both wrong calls and end with 1.
    EXPECT_EQ(Print({"/Process@4", "--output", pdf}), 1);
    EXPECT_EQ(Print({"--output", pdf}), 1);
    EXPECT_EQ(Print({"/Process@1", "--output", dir() + "/no/such/folder/x.pdf"}), 3);
    EXPECT_EQ(Print({"/Process@1", "--output", pdf, "--database", dir() + "/missing.mdb"}), 2);
    // Belongs to the Print just before it, so it has to stay ahead of the next call.
    EXPECT_TRUE(m_stderr.contains("missing.mdb"));
    // Comes after the other calls because it takes the database away for good. The program must
    // then report 2 and not print from a new, empty database.
    QFile::remove(dir() + "/DIZAZ.mdb");
    EXPECT_EQ(Print({"/Process@1", "--output", pdf}), 2);
    EXPECT_FALSE(QFile::exists(pdf));
}

// The report goes to a regular file only: a device, a folder, a pipe or a link to one of them is
// refused and stays as it was; a link to a regular file writes that file.
TEST_F(KswPrintTest, OutputGoesToARegularFileOnly) {
    ASSERT_TRUE(QFile::link("/dev/null", dir() + "/null.pdf"));
    // The target's folder does not exist, so this link has its own message and does not count as a
    // new file to be made.
    ASSERT_TRUE(QFile::link(dir() + "/nowhere/x.pdf", dir() + "/dangling.pdf"));
    // Nobody reads from this pipe, so opening it for writing would normally block; the refusal has
    // to come first.
    ASSERT_EQ(mkfifo(QFile::encodeName(dir() + "/pipe.pdf").constData(), 0600), 0);
    QDir().mkpath(dir() + "/folder.pdf");
    const struct {
        QString path;
        const char* why;
    } refused[] = {
        {"", "--output needs a file name"},          {"/dev/full", "not a regular file"},
        {dir() + "/null.pdf", "not a regular file"}, {dir() + "/dangling.pdf", "the link leads nowhere"},
        {dir() + "/pipe.pdf", "not a regular file"}, {dir() + "/folder.pdf", "not a regular file"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        // The same print number succeeds through the link further down, so the refusals here are
        // due to the path alone.
        EXPECT_EQ(Print({"/Process@2", "--output", c.path}), 1);
        EXPECT_TRUE(m_stderr.contains(c.why)) << m_stderr.constData();
    }
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device stays a device";
    EXPECT_TRUE(QFileInfo(dir() + "/null.pdf").isSymLink());
    EXPECT_TRUE(QFileInfo(dir() + "/folder.pdf").isDir());
    // A link to a regular file: the file it names gets the report.
    QFile old(dir() + "/real.pdf");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    ASSERT_TRUE(QFile::link(dir() + "/real.pdf", dir() + "/link.pdf"));
    ASSERT_EQ(Print({"/Process@2", "--output", dir() + "/link.pdf"}), 0) << m_stderr.constData();
    // Both must hold: the link was not replaced by a file, and the old text in its target has
    // become a PDF of one page.
    EXPECT_TRUE(QFileInfo(dir() + "/link.pdf").isSymLink());
    EXPECT_EQ(Pages(dir() + "/real.pdf"), 1);
}

// A wrong call answers with the usage before the database is opened, even while it is locked.
TEST_F(KswPrintTest, WrongCallsGetTheUsageWhileTheDatabaseIsLocked) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dir() + "/DIZAZ.mdb").constData(), &other), SQLITE_OK);
    // Held by a second connection until the rollback. A program that read the database before
    // checking its arguments would meet this lock instead of answering with the usage.
    ASSERT_EQ(
        sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
        SQLITE_OK);
    // No arguments at all, an unknown print number, and an output without a print number.
    for (const QStringList& args :
         {QStringList{}, QStringList{"/Process@9"}, QStringList{"--output", dir() + "/x.pdf"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_EQ(Print(args), 1);
        EXPECT_TRUE(m_stderr.contains("Usage: KSWPrint")) << m_stderr.constData();
    }
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

// Long cells: a word wider than its column breaks inside the column, a cell past eight lines ends
// in "…", and a right-to-left override in one cell turns nothing around.
TEST_F(KswPrintTest, LongCellsWrapOrShowTheCutAndOverridesTurnNothing) {
    QString memo;
    // The words are numbered, so the text shows where the memo was cut: w1 must be there and w700
    // must not.
    for (int i = 1; i <= 700; ++i)
        memo += QString("w%1 ").arg(i);
    db.Execute("insert into address_tbl values (1,'Jürgen',' Müller','0221 1','','', "
               "'juergen.mueller@example.com','','" +
               memo + "')");
    // U+202E would show the rest of the line from right to left; the text must come out in its
    // stored order, without that character.
    db.Execute(QString::fromUtf8("insert into address_tbl values (2,'Eve',' Zorn','0221 2','','','','',"
                                 "'Notiz \u202Erückwärts Ende')"));
    const QString pdf = dir() + "/long.pdf";
    ASSERT_EQ(Print({"/Process@2", "--output", pdf}), 0) << m_stderr.constData();
    const QString text = Run("pdftotext", {pdf, "-"});
    QString joined = text;
    // The address is broken over several lines in its narrow column; taking out the line ends
    // joins the pieces again.
    joined.remove('\n');
    EXPECT_TRUE(joined.contains("juergen.mueller@example.com")) << text.toStdString();
    EXPECT_TRUE(text.contains("w1 w2")) << text.toStdString();
    EXPECT_TRUE(text.contains(QChar(0x2026))) << "the cut memo is marked";
    EXPECT_FALSE(text.contains("w700")) << "eight lines at most";
    EXPECT_TRUE(text.contains(QString::fromUtf8("Notiz rückwärts Ende"))) << text.toStdString();
    Snapshot(pdf, "kswprint_long_cells");
}

// The address book prints in the order of the print's language, as the lists sort.
TEST_F(KswPrintTest, AddressBookSortsByTheLanguagesOrder) {
    // The names go in unsorted as F1 to F5, which makes gänger F3 and Gänger F5. An order by
    // character codes would put Zander before gänger.
    int seq = 1;
    for (const char* last : {" Größmann", " Zander", " gänger", " Abel", " Gänger"})
        db.Execute(QString::fromUtf8("insert into address_tbl values (%1,'F%1','%2','','','','','','')")
                       .arg(seq++)
                       .arg(QString::fromUtf8(last)));
    for (const char* language : {"German", "English"}) {
        SCOPED_TRACE(language);
        const QString pdf = dir() + "/sorted.pdf";
        ASSERT_EQ(Print({"/Process@2", "--output", pdf}, language), 0) << m_stderr.constData();
        const QString text = Run("pdftotext", {"-layout", pdf, "-"});
        // Holds the position of each name in the text, padded to eight digits so that sorting the
        // strings sorts the numbers. If the list is already sorted, the names were printed in the
        // expected order.
        QStringList order;
        for (const char* last : {"Abel", "gänger", "Gänger", "Größmann", "Zander"})
            order << QString::number(text.indexOf(QString::fromUtf8(last) + " ")).rightJustified(8, '0');
        QStringList sorted = order;
        sorted.sort();
        EXPECT_EQ(order, sorted) << text.toStdString();
        // The sort treats gänger and Gänger as equal, so the one entered first stays first.
        EXPECT_LT(text.indexOf("F3 "), text.indexOf("F5 ")) << "equal names keep the book's order";
    }
}

// Each page is told as it is painted; a stop signal ends the print and leaves no file behind.
TEST_F(KswPrintTest, ProgressIsToldAndAStopLeavesNoFile) {
    std::vector<CPrintTableRow> rows;
    // Enough rows that the program is still printing when the stop arrives.
    for (int i = 1; i <= 3000; ++i)
        rows.push_back({i, QString("Caller%1").arg(i), " X", QString("1"), "0221", "s", "m", QString("x.wav"),
                        "2024-05-06 07:08:09", "00:01:02"});
    FillPrintTable(db, rows);
    const QString pdf = dir() + "/stopped.pdf";
    // Started directly, since Print would wait for the end and the stop has to come in the middle.
    QProcess p;
    InScratchFolder(p);
    p.start(KSWPRINT_PATH, {"/Process@1", "--output", pdf});
    QByteArray out;
    // Waiting for the start of the second page's message ensures that the first one has arrived
    // whole. The loop also ends when the program exits or says nothing for a minute.
    while (!out.contains("Page 2 of ") && p.waitForReadyRead(60000))
        out += p.readAllStandardOutput();
    ASSERT_TRUE(QRegularExpression("Page 1 of \\d+\n").match(QString::fromUtf8(out)).hasMatch())
        << out.constData();
    // Sends SIGTERM. The normal exit with code 4 shows that the program handled the signal itself
    // and was not ended by it.
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 4) << p.readAllStandardError().constData();
    EXPECT_FALSE(QFile::exists(pdf));
    // The wide pattern and the hidden files also catch a temporary file left beside the PDF under
    // a longer name.
    EXPECT_TRUE(QDir(dir()).entryList({"*.pdf*"}, QDir::Files | QDir::Hidden).isEmpty());
}
