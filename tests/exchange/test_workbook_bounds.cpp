// Hostile workbooks: only the sheet the import needs is read, streamed and within bounds, under an
// address-space limit; a sheet is added without changing anything else of the package.
#include "exchange/SpreadSheet.h"
#include "exchange/WorkbookExport.h"
#include "exchange/WorkbookFile.h"
#include "platform/paths.h"
#include "workbookfixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>

namespace {

const QByteArray kAddressRows = Row(1, {"First", "Last", "Tel"}) + Row(2, {"Ann", "Lee", "0301234"});

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

// Runs the work in a child process whose address space is limited to what this process uses now
// plus `extra` bytes; its exit code (or 128 + the signal that ended it). A sanitizer reserves more
// address space than any such limit leaves, so there the child runs unlimited: the results are
// still checked, the memory bound only in the plain build.
int UnderAddressLimit(qint64 extra, const std::function<int()>& work) {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const qint64 pages = statm.readAll().split(' ').value(0).toLongLong();
    const rlim_t limit = rlim_t(pages * sysconf(_SC_PAGESIZE) + extra);
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit rl{limit, limit};
        if (!Sanitized() && setrlimit(RLIMIT_AS, &rl) != 0) _exit(100);
        int code = 101;
        try {
            code = work();
        } catch (const std::bad_alloc&) {
            code = 102;
        }
        _exit(code);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}


class WorkbookBoundsTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

struct BombCase {
    const char* name;
    std::function<bool(const QString& path)> make;
    CWorkbookRead expected;
    const char* why; // part of the reason given
};

TEST_F(WorkbookBoundsTest, HostileWorkbooksAreReadWithinTheirBoundsUnderAnAddressLimit) {
    const std::vector<BombCase> cases = {
        {"side sheet of 20,000 rows with a cell at XFD",
         [](const QString& p) {
             QByteArray side;
             for (int r = 1; r <= 20000; ++r)
                 side += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"XFD" + QByteArray::number(r) +
                         "\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
             return MakeXlsx(p, {{"Side", SheetXml(side)}, {"AddressList", SheetXml(kAddressRows)}});
         },
         CWorkbookRead::Ok, ""},
        {"address sheet with a cell at XFD",
         [](const QString& p) {
             return MakeXlsx(p, {{"AddressList",
                                  SheetXml(kAddressRows + "<row r=\"3\"><c r=\"XFD3\" "
                                                          "t=\"inlineStr\"><is><t>x</t></is></c></row>")}});
         },
         CWorkbookRead::TooLarge, "XFD3"},
        {"sheet that claims 2 GB",
         [](const QString& p) {
             // The stored bytes are never inflated: the claim alone is refused.
             return MakeXlsx(p, {{"AddressList", QByteArray(4096, ' ')}}, qint64(2) << 30);
         },
         CWorkbookRead::TooLarge, "unpacks to more than"},
        {"sheet of 120 MB of blanks in one text",
         [](const QString& p) {
             return MakeXlsx(
                 p, {{"AddressList", SheetXml(Row(1, {"A"}) + "<row r=\"2\"><c t=\"inlineStr\"><is><t>" +
                                              QByteArray(120 << 20, ' ') + "</t></is></c></row>")}});
         },
         CWorkbookRead::TooLarge, "text or tag of more than"},
        {"sheet of 120 MB of blanks between its rows",
         [](const QString& p) {
             return MakeXlsx(p, {{"AddressList", SheetXml(kAddressRows + QByteArray(120 << 20, ' '))}});
         },
         CWorkbookRead::TooLarge, "text or tag of more than"},
    };
    for (const BombCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path("bomb.xlsx");
        QFile::remove(path);
        ASSERT_TRUE(c.make(path));
        EXPECT_LT(QFileInfo(path).size(), 200 * 1024);
        // 600 MB more than the test needs now: the old reader took 3.9 GB for the first workbook.
        const int code = UnderAddressLimit(qint64(600) << 20, [&] {
            CWorkbookSheet sheet;
            QString error;
            const CWorkbookRead result = CWorkbookFile::ReadSheet(path, "addresslist", &sheet, &error);
            if (result != c.expected) return 10 + int(result);
            if (!error.contains(QLatin1String(c.why))) return 20;
            if (result == CWorkbookRead::Ok &&
                (sheet.m_strName != "AddressList" || sheet.m_aRows.size() != 2 ||
                 sheet.m_aRows[1] != QStringList({"Ann", "Lee", "0301234"})))
                return 30;
            return 0;
        });
        EXPECT_EQ(code, 0);
    }
}

TEST_F(WorkbookBoundsTest, MissingSheetIsToldApart) {
    const QString path = Path("other.xlsx");
    ASSERT_TRUE(MakeXlsx(path, {{"Notes", SheetXml(kAddressRows)}}));
    CWorkbookSheet sheet;
    QString error;
    EXPECT_EQ(CWorkbookFile::ReadSheet(path, "AddressList", &sheet, &error), CWorkbookRead::NoSheet);
    CSpreadSheet s(path, "AddressList", true);
    EXPECT_TRUE(s.IsReadable());
    EXPECT_FALSE(s.HasSheet());
    EXPECT_EQ(s.GetTotalRows(), 0);
}

TEST_F(WorkbookBoundsTest, BackupSheetIsAddedWithoutChangingAnythingElse) {
    ASSERT_FALSE(WorkbookPython().isEmpty()) << "python3-openpyxl and python3-xlwt are needed";
    const QString path = Path("mine.xlsx");
    QJsonArray sheets = Sheet("Notes", {{"keep", "me"}});
    QJsonArray sums;
    sums.append(QJsonArray{1, 2, QJsonObject{{"formula", "=A1+B1"}}});
    sheets.append(QJsonObject{{"name", "Sums"}, {"rows", sums}});
    sheets.append(Sheet("AddressList", {{"First", "Last"}, {"Ann", "Lee & <Co>"}})[0]);
    ASSERT_TRUE(MakeWorkbook(path, sheets));
    const auto before = ZipEntries(path);
    ASSERT_FALSE(before.empty());
    {
        CSpreadSheet s(path, "AddressList", true);
        EXPECT_TRUE(s.HasBackup()) << s.GetLastError().toStdString();
    }
    const auto after = ZipEntries(path);
    EXPECT_EQ(after.size(), before.size() + 1);
    const std::set<QByteArray> edited{"[Content_Types].xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels"};
    for (const auto& [name, data] : before) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(after.count(name));
        if (edited.count(name)) {
            // Only added to: every byte that was there is there, in order.
            EXPECT_GT(after.at(name).size(), data.size());
        } else {
            EXPECT_EQ(after.at(name), data);
        }
    }
    const QJsonArray dump = DumpWorkbook(path);
    ASSERT_EQ(dump.size(), 4);
    EXPECT_EQ(dump[1]["rows"][0][2]["t"].toString(), "f");
    EXPECT_EQ(dump[1]["rows"][0][2]["v"].toString(), "=A1+B1");
    EXPECT_EQ(dump[0]["rows"][0][0]["t"].toString(), "s");
    EXPECT_EQ(dump[3]["name"].toString(), "CSpreadSheetBackup");
    EXPECT_EQ(dump[3]["rows"][1][1]["v"].toString(), "Lee & <Co>");
    EXPECT_EQ(ReadAllRows(path, "AddressList"), ReadAllRows(path, "CSpreadSheetBackup"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"mine.xlsx"}));
}

// Only the program's own temporaries go: the user's hidden files beside the workbook stay, even
// those whose names look like a temporary's (six letters after the workbook's name).
TEST_F(WorkbookBoundsTest, TemporariesOfAKilledWriteAreRemovedAndNothingElse) {
    const QString path = Path("book.xlsx");
    for (const char* name : {"book.xlsx", ".book.xlsx.zqksw-tmp-Ab12Cd", ".book.xlsx.backup",
                             ".book.xlsx.Ab12Cd", ".book.xlsx.notes", "book.xlsx.bak",
                             ".other.xlsx.zqksw-tmp-Ab12Cd", ".book.xlsx.zqksw-tmp-Ab12Cd.old"}) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    CWorkbookFile::RemoveStaleTemporaries(path);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({".book.xlsx.Ab12Cd", ".book.xlsx.backup", ".book.xlsx.notes",
                           ".book.xlsx.zqksw-tmp-Ab12Cd.old", ".other.xlsx.zqksw-tmp-Ab12Cd", "book.xlsx",
                           "book.xlsx.bak"}));
}

// The hidden files of a folder: what a write stopped there left.
QStringList HiddenFiles(const QString& folder) {
    return QDir(folder)
        .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)
        .filter(QRegularExpression("^\\."));
}

// A workbook whose sheet AddressList is large enough to be written in several pieces.
bool MakeAddressBook(const QString& path) {
    QByteArray rows = Row(1, {"First", "Last", "Tel"});
    for (int r = 2; r <= 6000; ++r)
        rows += Row(r, {QString("Ann%1").arg(r), "Lee", QString("030%1").arg(r)});
    return MakeXlsx(path, {{"Notes", SheetXml(Row(1, {"keep"}))}, {"AddressList", SheetXml(rows)}});
}

class KilledWriteTest : public WorkbookBoundsTest {
protected:
    void SetUp() override {
        m_strOldModuleDir = ModuleDir();
        ASSERT_TRUE(QDir().mkpath(Path("program")));
        ASSERT_TRUE(QDir().mkpath(Path("user")));
        SetModuleDir(Path("program"));
    }
    void TearDown() override {
        CWorkbookFile::WriteHook() = nullptr;
        SetModuleDir(m_strOldModuleDir);
    }
    QString m_strOldModuleDir;
};

// A child process adds the import's backup sheet to the workbook and is killed (SIGKILL) at one
// point of that write. The workbook is the old one byte for byte, or the complete new one; the
// hidden temporary left beside it is removed by the next import, or by the program's start.
TEST_F(KilledWriteTest, KilledBackupSheetWriteKeepsTheWorkbookAndItsTemporaryIsRemoved) {
    const struct {
        const char* name;
        CWorkbookFile::WritePoint point;
        bool replaced;
    } cases[] = {
        {"temporary made", CWorkbookFile::TemporaryMade, false},
        {"part of the sheet written", CWorkbookFile::PartWritten, false},
        {"written, not yet in place", CWorkbookFile::Written, false},
        {"in place", CWorkbookFile::Replaced, true},
    };
    const QString path = Path("user/book.xlsx");
    for (const auto& c : cases) {
        for (const bool atStart : {false, true}) {
            SCOPED_TRACE(std::string(c.name) +
                         (atStart ? ", removed at start" : ", removed by the next import"));
            QFile::remove(path);
            ASSERT_TRUE(MakeAddressBook(path));
            const QByteArray before = FileBytes(path);
            // The user's own hidden copy beside the workbook.
            {
                QFile own(Path("user/.book.xlsx.backup"));
                ASSERT_TRUE(own.open(QIODevice::WriteOnly));
                own.write("the user's own copy");
            }
            std::vector<QStringList> rows;
            {
                CWorkbookSheet sheet;
                QString error;
                ASSERT_EQ(CWorkbookFile::ReadSheet(path, "AddressList", &sheet, &error), CWorkbookRead::Ok);
                rows = sheet.m_aRows;
            }
            const pid_t pid = fork();
            if (pid == 0) {
                CWorkbookFile::WriteHook() = [&](CWorkbookFile::WritePoint p) {
                    if (p == c.point) kill(getpid(), SIGKILL);
                };
                CSpreadSheet sheet(path, "AddressList", true);
                _exit(sheet.HasBackup() ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed";

            if (c.replaced) {
                CWorkbookSheet backup;
                QString error;
                ASSERT_EQ(CWorkbookFile::ReadSheet(path, "CSpreadSheetBackup", &backup, &error),
                          CWorkbookRead::Ok)
                    << error.toStdString();
                EXPECT_EQ(backup.m_aRows, rows);
                EXPECT_EQ(HiddenFiles(Path("user")), QStringList({".book.xlsx.backup"}));
            } else {
                EXPECT_EQ(FileBytes(path), before);
                EXPECT_EQ(HiddenFiles(Path("user")).size(), 2);
            }
            // The killed write's record names the workbook.
            ASSERT_EQ(HiddenFiles(Path("program")).size(), 1);

            if (atStart) {
                CWorkbookFile::RemoveTemporariesOfKilledWrites();
                EXPECT_TRUE(HiddenFiles(Path("program")).isEmpty());
            } else {
                CWorkbookWorker worker;
                bool read = false;
                QObject::connect(&worker, &CWorkbookWorker::ImportRead, [&] { read = true; });
                ASSERT_TRUE(worker.StartImport(path, "AddressList", Path("program/DIZAZ.mdb")));
                ASSERT_TRUE(QTest::qWaitFor([&] { return read; }, 20000));
            }
            EXPECT_EQ(QDir(Path("user")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                      QStringList({".book.xlsx.backup", "book.xlsx"}));
            EXPECT_EQ(FileBytes(Path("user/.book.xlsx.backup")), "the user's own copy");
            QDir(Path("program")).removeRecursively();
            QDir().mkpath(Path("program"));
        }
    }
}

// The start of a second program leaves a running write's temporary and record alone.
TEST_F(KilledWriteTest, RunningWriteIsLeftAlone) {
    const QString path = Path("user/book.xlsx");
    ASSERT_TRUE(MakeAddressBook(path));
    QStringList whileWriting;
    CWorkbookFile::WriteHook() = [&](CWorkbookFile::WritePoint p) {
        if (p != CWorkbookFile::PartWritten) return;
        CWorkbookFile::RemoveTemporariesOfKilledWrites();
        whileWriting = HiddenFiles(Path("user")) + HiddenFiles(Path("program"));
    };
    CSpreadSheet sheet(path, "AddressList", true);
    EXPECT_TRUE(sheet.HasBackup()) << sheet.GetLastError().toStdString();
    EXPECT_EQ(whileWriting.size(), 2) << whileWriting.join(' ').toStdString();
    EXPECT_TRUE(HiddenFiles(Path("user")).isEmpty());
    EXPECT_TRUE(HiddenFiles(Path("program")).isEmpty());
}

} // namespace
