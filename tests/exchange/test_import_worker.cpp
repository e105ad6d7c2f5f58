// The address import's worker without a window: a text file's rows go to the database while the
// file is still read, and the window is told only the counts and, when few, the new names (run
// under ThreadSanitizer too).
#include "app/MTDao.h"
#include "exchange/WorkbookExport.h"
#include "tests/app/programfolder.h"
#include "tests/exchange/dbfixture.h"
#include "tests/support/testutil.h"

#include <QFile>
#include <optional>

namespace {

class ImportWorkerTest : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        MakeDatabase();
    }
    // Imports the file's bytes as the file name; the worker's report.
    std::optional<CAddressSheetRead> Import(const QString& name, const QByteArray& bytes) {
        const QString path = dir() + "/" + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return std::nullopt;
        f.close();
        CWorkbookWorker worker;
        std::optional<CAddressSheetRead> read;
        QObject::connect(&worker, &CWorkbookWorker::ImportRead,
                         [&](const CAddressSheetRead& r) { read = r; });
        if (!worker.StartImport(path, "AddressList", dir() + "/DIZAZ.mdb")) return std::nullopt;
        WaitFor([&] { return read.has_value(); }, 60000);
        return read;
    }
    QStringList Rows(const QString& sql) {
        CMTDaoDatabase db;
        db.Open(dir() + "/DIZAZ.mdb");
        return TableRows(&db, sql);
    }
    void Exec(const QString& sql) {
        CMTDaoDatabase db;
        db.Open(dir() + "/DIZAZ.mdb");
        db.Execute(sql, 0);
    }
};

// Rows of new names "Per0 Son" ... with the telephone numbers 0 ...
QByteArray NewRows(int count) {
    QByteArray rows;
    for (int i = 0; i < count; ++i)
        rows += "Per" + QByteArray::number(i) + ",Son," + QByteArray::number(i) + "\r\n";
    return rows;
}

TEST_F(ImportWorkerTest, ATextFileOfManyRowsIsWrittenWhileItIsRead) {
    // Five thousand new names over several groups of rows; a later line of a name added before
    // updates it, and a line without a name is skipped.
    const QByteArray file = "First,Last,Tel\r\n" + NewRows(5000) + "Per7,Son,777\r\n,,555\r\n";
    const auto read = Import("many.csv", file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->m_nResult, CWorkbookRead::Ok);
    EXPECT_TRUE(read->m_bWritten) << read->m_strDbError.toStdString();
    EXPECT_EQ(read->m_nRows, 5002);
    EXPECT_EQ(read->m_nImported, 5001);
    EXPECT_EQ(read->m_nAdded, 5000);
    EXPECT_TRUE(read->m_aAddedNames.isEmpty());
    EXPECT_TRUE(read->m_bBackupAdded);
    EXPECT_EQ(ReadFile(dir() + "/many.csv.bak"), file);
    EXPECT_EQ(Rows("select count(*) from address_tbl where user_lname = ' Son'"), QStringList{"5000"});
    EXPECT_EQ(Rows("select user_fname, user_lname, user_tel from address_tbl where user_fname in "
                   "('Per0', 'Per7', 'Per4999') order by user_seq"),
              (QStringList{"Per0| Son|0", "Per7| Son|777", "Per4999| Son|4999"}));
}

// The names of the new contacts, for the user tree to take one by one, come when 100 or fewer
// were added.
TEST_F(ImportWorkerTest, TheNewNamesComeOnlyWhenFew) {
    for (const int added : {3, 100, 101}) {
        SCOPED_TRACE(added);
        Exec("delete from address_tbl where user_lname = ' Son'");
        QFile::remove(dir() + "/names.csv.bak");
        const auto read = Import("names.csv", "First,Last,Tel\r\n" + NewRows(added));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->m_nAdded, added);
        QStringList names;
        for (int i = 0; added <= 100 && i < added; ++i)
            names << QString("Per%1 Son").arg(i);
        EXPECT_EQ(read->m_aAddedNames, names);
    }
}

// A quote never closed after thousands of lines: the rows handed on before it are undone.
TEST_F(ImportWorkerTest, AQuoteNeverClosedLateInTheFileImportsNothing) {
    const QStringList before = Rows("select * from address_tbl order by user_seq");
    const auto read = Import("late.csv", "First,Last\r\n" + NewRows(5000) + "Zed,\"Zulu\r\nAnn,Lee\r\n");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->m_nResult, CWorkbookRead::Failed);
    EXPECT_EQ(read->m_nOpenQuoteLine, 5002);
    EXPECT_EQ(Rows("select * from address_tbl order by user_seq"), before);
    EXPECT_FALSE(QFile::exists(dir() + "/late.csv.bak"));
}

} // namespace
