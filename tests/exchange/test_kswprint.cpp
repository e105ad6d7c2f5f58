// KSWPrint end to end: the print table or the address book in a scratch program folder, printed
// to PDF and read back with pdftotext.
#include "app/PrintTable.h"
#include "tests/exchange/dbfixture.h"
#include "tests/support/testutil.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

class KswPrintTest : public OpenDatabaseTest {
protected:
    // Runs KSWPrint with the arguments; its exit code (-1 when it did not end).
    int Print(const QStringList& args, const QString& language = "English") {
        CRegistry r;
        r.SetRootKey(HKEY_LOCAL_MACHINE);
        r.SetKey("SOFTWARE\\KSW", TRUE);
        r.WriteString("Language", language);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KSW_PROGRAM_DIR", dir());
        env.insert("KSW_REGISTRY_DIR", m_settings.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(KSWPRINT_PATH, args);
        if (!p.waitForFinished(120000)) return -1;
        m_stderr = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    static QString Run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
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
    QByteArray m_stderr;
};

TEST_F(KswPrintTest, PrintsAThousandCallsOverSeveralPages) {
    std::vector<CPrintTableRow> rows;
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
    EXPECT_EQ(text.count("Müller"), 500);
    EXPECT_EQ(text.count("Øre-Straße"), 500);
    EXPECT_TRUE(text.contains("It's | about #7 & 100%"));
    EXPECT_TRUE(text.contains("Grüßen"));
    EXPECT_TRUE(text.contains("2024-05-06 07:08:09"));
    EXPECT_TRUE(text.contains("Call List"));
    EXPECT_TRUE(text.contains(QString("Page 1 of %1").arg(Pages(pdf))));
    // Rows keep the feed's order.
    EXPECT_LT(text.indexOf("Caller0001"), text.indexOf("Caller0002"));
    EXPECT_LT(text.indexOf("Caller0999"), text.indexOf("Caller1000"));
    Snapshot(pdf, "kswprint_calls_en");
}

TEST_F(KswPrintTest, PrintsTheAddressBookInGerman) {
    db.Execute("insert into address_tbl values (1,'Jürgen',' Weiß','0221 1','0170 "
               "2','Leiter','jw@example.de','Bäckerei Groß','')");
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
    const QString pdf = dir() + "/empty.pdf";
    ASSERT_EQ(Print({"/Process@3", "--output", pdf}), 0) << m_stderr.constData();
    EXPECT_EQ(Pages(pdf), 1);
    EXPECT_TRUE(Run("pdftotext", {pdf, "-"}).contains("Nothing to print."));
}

TEST_F(KswPrintTest, FailuresEndWithTheirCodeAndLeaveNoFile) {
    const QString pdf = dir() + "/none.pdf";
    EXPECT_EQ(Print({"/Process@4", "--output", pdf}), 1);
    EXPECT_EQ(Print({"--output", pdf}), 1);
    EXPECT_EQ(Print({"/Process@1", "--output", dir() + "/no/such/folder/x.pdf"}), 3);
    EXPECT_EQ(Print({"/Process@1", "--output", pdf, "--database", dir() + "/missing.mdb"}), 2);
    EXPECT_TRUE(m_stderr.contains("missing.mdb"));
    QFile::remove(dir() + "/DIZAZ.mdb");
    EXPECT_EQ(Print({"/Process@1", "--output", pdf}), 2);
    EXPECT_FALSE(QFile::exists(pdf));
}
