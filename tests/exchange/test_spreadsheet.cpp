// The spreadsheet: workbooks and delimited text files, read and written through CSpreadSheet.
#include "exchange/SpreadSheet.h"
#include "workbookfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Every test works in a temporary folder of its own, which is removed with the fixture.
class SpreadSheetTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    // Writes a header row and the rows in one commit.
    static bool Write(const QString& path, const QString& sheetOrSep, const QStringList& headers,
                      const std::vector<QStringList>& rows, QString* error = nullptr, bool replace = true) {
        // The third argument asks for a backup of what the file already holds. With replace set,
        // the old content is given up, even when it could not be read.
        CSpreadSheet s(path, sheetOrSep, true, replace);
        s.BeginTransaction();
        bool ok = s.AddHeaders(headers, false);
        // The call stands before "&& ok" so that every row is still offered after a failure; the
        // other order would skip the remaining rows. Commit below runs for the same reason.
        for (const auto& r : rows)
            ok = s.AddRow(r, 0, false) && ok;
        ok = s.Commit() && ok;
        if (error) *error = s.GetLastError();
        return ok;
    }
    // Hidden files are listed too, so a temporary file left behind by a failed write would show
    // up.
    QStringList FilesInDir() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }
    QTemporaryDir m_dir;
};

// Longer than the 32767 characters a workbook cell may hold.
const QString k40k(40000, QChar('x'));

// The name also serves as the folder of the case and as its trace text, so it has to be unique and
// usable as a folder name.
struct HostileCase {
    const char* name;
    QString text;
    // Stored with the format's _xHHHH_ escape (Excel decodes it; openpyxl 3.0 shows it as it is).
    bool escaped = false;
};
// Each text is one that a format could change on the way: taken for a formula or a number, split
// at a separator or line break, unescaped by mistake, or trimmed. The bar case holds both a bar
// and the sequence that stands for a bar in the database, and the two must stay distinct.
const std::vector<HostileCase> kHostile = {
    {"apostrophe", "O'Brien's"},
    {"bar", "a|b@()@!@c"},
    {"workbook separator", "\",;.?\""},
    {"leading equals", "=1+2"},
    {"leading zero", "0301234"},
    {"line breaks", "one\ntwo\nthree"},
    {"carriage return", "one\r\ntwo", true},
    {"control characters", QString("bell\x07tab\tend"), true},
    {"escape lookalike", "_x0041_ and _x005F_", true},
    {"quotes", "\"quoted\""},
    {"unicode", QString::fromUtf8("Müller 日本 😀")},
    {"blanks", "  lead and trail  "},
};

TEST_F(SpreadSheetTest, HostileCellsSurviveWorkbookAndTextRoundTrips) {
    // Every file is written first, in a folder of its case, and all are read back together: the
    // other programs read them all in one run.
    std::vector<std::pair<QString, QString>> files;
    std::vector<QString> traces;
    // One spelling is in capitals, since the extension has to be recognized whatever its case.
    for (const QString& file : {QString("t.xlsx"), QString("t.XLS"), QString("t.csv"), QString("t.txt")}) {
        for (const auto& c : kHostile) {
            traces.push_back(QString("%1 %2").arg(file, c.name));
            SCOPED_TRACE(traces.back().toStdString());
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(c.name));
            const QString path = Path(QString(c.name) + "/" + file);
            // For the workbooks this is the sheet's name. For the text files it is no separator,
            // so the extension decides: a comma for csv, a tab for txt.
            const QString sep = QStringLiteral("Sheet");
            QString error;
            // The text stands once in the first and once in the last column, so it meets both a
            // following separator and the end of the line.
            ASSERT_TRUE(Write(path, sep, {"A", "B"}, {{c.text, "after"}, {"before", c.text}}, &error))
                << error.toStdString();
            files.emplace_back(path, sep);
        }
    }
    const auto read = ReadAllRowsOfEach(files);
    // The loop below indexes traces by position, so a missing result must stop the test here.
    ASSERT_EQ(read.size(), files.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(traces[i].toStdString());
        // The cases were the inner loop when writing, so the remainder gives the case. With 12
        // cases, i = 13 is the second file name, t.XLS, with case 1, the bar.
        const HostileCase& c = kHostile[i % kHostile.size()];
        ASSERT_EQ(read[i].size(), 3u);
        EXPECT_EQ(read[i][1], QStringList({c.text, "after"}));
        EXPECT_EQ(read[i][2], QStringList({"before", c.text}));
    }
}

TEST_F(SpreadSheetTest, ExportedCellsAreStringsForOtherPrograms) {
    // An empty path means that no Python with the needed modules was found; the test then fails
    // instead of passing unchecked.
    ASSERT_FALSE(WorkbookPython().isEmpty()) << "python3-openpyxl and python3-xlwt are needed";
    const QString path = Path("out.xlsx");
    std::vector<QStringList> rows;
    for (const auto& c : kHostile)
        rows.push_back({c.name, c.text});
    ASSERT_TRUE(Write(path, "CallList", {"Name", "Cell"}, rows));
    const QJsonArray sheets = DumpWorkbook(path);
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets[0]["name"].toString(), "CallList");
    const QJsonArray got = sheets[0]["rows"].toArray();
    ASSERT_EQ(got.size(), qsizetype(rows.size() + 1));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(kHostile[i].name);
        if (kHostile[i].escaped) continue;
        // Row 0 of the dump is the header, so case i stands in row i + 1; column 1 holds the text
        // and column 0 its name.
        const QJsonObject cell = got[qsizetype(i + 1)].toArray()[1].toObject();
        // Type "s" is a string cell: "=1+2" must not turn into a formula, nor 0301234 into a
        // number that loses its zero.
        EXPECT_EQ(cell["t"].toString(), "s");
        EXPECT_EQ(cell["v"].toString(), rows[i][1]);
    }
}

TEST_F(SpreadSheetTest, CellOverExcelLimitFailsAndKeepsTheOldWorkbook) {
    const QString path = Path("calls.xlsx");
    // The reason names the cell and the sheet as it is called, placeholders and all.
    for (const QString sheet : {"CallList", "Calls %1 of %2"}) {
        ASSERT_TRUE(Write(path, sheet, {"A"}, {{"old"}}));
        const QByteArray before = FileBytes(path);
        QString error;
        EXPECT_FALSE(Write(path, sheet, {"A"}, {{"new"}, {k40k}}, &error));
        EXPECT_EQ(error, "Cell A3 of sheet " + sheet + " holds more than 32767 characters\n");
        EXPECT_EQ(FileBytes(path), before);
        // The failed write leaves no temporary file beside the workbook.
        EXPECT_EQ(FilesInDir(), QStringList{"calls.xlsx"});
    }
    // A text file has no such limit.
    ASSERT_TRUE(Write(Path("calls.csv"), ",", {"A"}, {{k40k}}));
    EXPECT_EQ(ReadAllRows(Path("calls.csv"), ",")[1], QStringList{k40k});
}

TEST_F(SpreadSheetTest, LongestCellsFromOtherProgramsAreReadWhole) {
    const QString path = Path("long.xlsx");
    // Exactly the longest permitted length, so a limit that is off by one would cut or refuse it.
    const QString longest(CWorkbookFile::kMaxCellChars, QChar('y'));
    ASSERT_TRUE(MakeWorkbook(path, Sheet("AddressList", {{"First", "Memo"}, {"Ann", longest}})));
    EXPECT_EQ(ReadAllRows(path, "AddressList")[1], QStringList({"Ann", longest}));
}

TEST_F(SpreadSheetTest, NameDecidesWorkbookOrTextFile) {
    const struct {
        const char* file;
        bool workbook;
    } cases[] = {{"a.xls", true},  {"a.XLS", true},  {"a.xlsx", true},  {"a.XlsX", true},
                 {"a.csv", false}, {"a.txt", false}, {"a.xlsb", false}, {"xls", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CSpreadSheet s(Path(c.file), "CallList", false);
        EXPECT_EQ(s.IsWorkbook(), c.workbook);
    }
}

TEST_F(SpreadSheetTest, WorkbookMadeByOpenpyxlIsReadAndBackedUpKeepingOtherSheets) {
    ASSERT_FALSE(WorkbookPython().isEmpty()) << "python3-openpyxl and python3-xlwt are needed";
    const QString path = Path("contacts.xlsx");
    QJsonArray sheets = Sheet("Notes", {{"keep me"}});
    QJsonArray address;
    address.append(QJsonArray{"First", "Last", "Tel"});
    address.append(QJsonArray{"Ann", "O'Neil", "0301234"});
    // A JSON null leaves the cell empty, and the last value is a real number, unlike Ann's text
    // with its leading zero.
    address.append(QJsonArray{"Bob", QJsonValue(), 301234});
    address.append(QJsonArray{"Cid", true, 2.5});
    address.append(QJsonArray{"Dee", QJsonValue(), QJsonObject{{"formula", "=1+1"}}});
    sheets.append(QJsonObject{{"name", "AddressList"}, {"rows", address}});
    ASSERT_TRUE(MakeWorkbook(path, sheets));

    {
        // The sheet is called AddressList in the file, so the name is matched without regard to
        // case. The backup is made while the object is constructed.
        CSpreadSheet s(path, "addresslist", true);
        EXPECT_TRUE(s.HasBackup()) << s.GetLastError().toStdString();
        EXPECT_EQ(s.GetTotalRows(), 5);
        EXPECT_EQ(s.GetTotalColumns(), 3);
        QStringList cells;
        // Rows are counted from 1 with the header as row 1, so 2 is Ann. Row 0 means the one after
        // the last row read, which gives Bob and then Cid.
        ASSERT_TRUE(s.ReadRow(cells, 2));
        EXPECT_EQ(cells, QStringList({"Ann", "O'Neil", "0301234"}));
        ASSERT_TRUE(s.ReadRow(cells, 0));
        EXPECT_EQ(cells, QStringList({"Bob", "", "301234"}));
        ASSERT_TRUE(s.ReadRow(cells, 0));
        // Cells that are not text come back as text: a boolean as TRUE, the number 2.5 as "2.5".
        EXPECT_EQ(cells, QStringList({"Cid", "TRUE", "2.5"}));
    }
    const QJsonArray after = DumpWorkbook(path);
    // The backup is added as a third sheet behind the two that were there, and the foreign sheet
    // Notes keeps its place and content.
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0]["name"].toString(), "Notes");
    EXPECT_EQ(after[0]["rows"][0][0]["v"].toString(), "keep me");
    EXPECT_EQ(after[1]["name"].toString(), "AddressList");
    EXPECT_EQ(after[2]["name"].toString(), "CSpreadSheetBackup");
    EXPECT_EQ(after[2]["rows"][1][1]["v"].toString(), "O'Neil");
    // The user's own sheet stays as openpyxl wrote it (a boolean, a formula), so it is read here
    // alone; the copy is this program's and is read by openpyxl too.
    std::vector<QStringList> own;
    {
        CSpreadSheet s(path, "AddressList", false);
        QStringList cells;
        for (int i = 1; i <= s.GetTotalRows(); ++i) {
            s.ReadRow(cells, i);
            own.push_back(cells);
        }
    }
    // The dump counts from 0: row 3 is Cid with the boolean, row 4 Dee with the formula. Both keep
    // their cell types, so the sheet was not rewritten as strings.
    EXPECT_EQ(after[1]["rows"][3][1]["t"].toString(), "b");
    EXPECT_EQ(after[1]["rows"][4][2]["t"].toString(), "f");
    EXPECT_EQ(own, ReadAllRows(path, "CSpreadSheetBackup"));

    // A second backup finds the copy there and leaves the workbook as it is.
    const QByteArray once = FileBytes(path);
    // A backup is asked for again, but the existing copy is left alone; the rows are still read.
    CSpreadSheet again(path, "AddressList", true);
    EXPECT_FALSE(again.HasBackup());
    EXPECT_EQ(again.GetTotalRows(), 5);
    EXPECT_EQ(FileBytes(path), once);
}

TEST_F(SpreadSheetTest, LegacyXlsIsReadButNeverRewritten) {
    ASSERT_FALSE(WorkbookPython().isEmpty()) << "python3-openpyxl and python3-xlwt are needed";
    const QString path = Path("old.xls");
    ASSERT_TRUE(MakeWorkbook(path,
                             Sheet("AddressList", {{"First", "Last", "Memo"},
                                                   {"Ann", "Lee", QString::fromUtf8("Grüße ' |")},
                                                   {"Bob", "", "0301234"}}),
                             true));
    const QByteArray before = FileBytes(path);
    CSpreadSheet s(path, "AddressList", true);
    EXPECT_TRUE(s.IsReadable());
    // A backup was requested, but it would mean writing into the old-format file, so none is made.
    // Reading still works.
    EXPECT_FALSE(s.HasBackup());
    EXPECT_EQ(s.GetTotalRows(), 3);
    QStringList cells;
    ASSERT_TRUE(s.ReadRow(cells, 2));
    EXPECT_EQ(cells, QStringList({"Ann", "Lee", QString::fromUtf8("Grüße ' |")}));
    ASSERT_TRUE(s.ReadRow(cells, 3));
    EXPECT_EQ(cells, QStringList({"Bob", "", "0301234"}));
    s.BeginTransaction();
    s.AddRow({"Cid"});
    // The refusal is reported by Commit, and the file keeps its bytes.
    EXPECT_FALSE(s.Commit());
    EXPECT_EQ(FileBytes(path), before);
}

TEST_F(SpreadSheetTest, DamagedWorkbookIsNeverOverwrittenUnlessReplaced) {
    const QString path = Path("bad.xlsx");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The zip signature makes the file look like a workbook at first, but no archive follows
        // it.
        f.write("PK\x03\x04 this is no zip at all");
    }
    const QByteArray before = FileBytes(path);
    CSpreadSheet s(path, "AddressList", true);
    EXPECT_FALSE(s.IsReadable());
    EXPECT_EQ(s.GetTotalRows(), 0);
    // Nothing could be read, so a commit would replace content the program never saw; it is
    // refused although the header was added.
    s.BeginTransaction();
    s.AddHeaders({"A"});
    EXPECT_FALSE(s.Commit());
    EXPECT_EQ(FileBytes(path), before);
    // Write passes replace, which gives up the old content expressly, so the same path can now be
    // written.
    EXPECT_TRUE(Write(path, "AddressList", {"A"}, {{"1"}}));
    EXPECT_EQ(ReadAllRows(path, "AddressList").size(), 2u);
}

TEST_F(SpreadSheetTest, DuplicateHeadersRefuseEveryWriteOfAWorkbook) {
    for (const QString& file : {QString("dup.xlsx"), QString("dup.csv")}) {
        SCOPED_TRACE(file.toStdString());
        const bool workbook = file.endsWith("xlsx");
        // The workbook gets a sheet name, the text file a comma as its separator.
        CSpreadSheet s(Path(file), workbook ? "CallList" : ",", true);
        s.BeginTransaction();
        // Text files accept repeated column names; a workbook refuses the whole header.
        EXPECT_EQ(s.AddHeaders({"Name", "Date", "Name"}), !workbook);
        if (workbook) {
            EXPECT_EQ(s.GetLastError(), "Duplicate header row field:Name\n");
        }
        // After the refused header the workbook has no fields, so even this row of three cells is
        // too wide. The message replaces the earlier one and is not appended to it.
        EXPECT_EQ(s.AddRow({"a", "b", "c"}), !workbook);
        if (workbook) {
            EXPECT_EQ(s.GetLastError(),
                      "Number of columns to be added cannot be greater than the number of fields\n");
        }
        EXPECT_EQ(s.Commit(), !workbook);
        // A refused commit does not even create the file.
        EXPECT_EQ(QFile::exists(Path(file)), !workbook);
    }
}

TEST_F(SpreadSheetTest, HeadersExtendAnExistingHeaderRow) {
    const QString path = Path("h.xlsx");
    ASSERT_TRUE(Write(path, "S", {"A", "B"}, {{"1", "2"}}));
    CSpreadSheet s(path, "S", false);
    s.BeginTransaction();
    // One duplicate refuses the whole call. C is not kept from it, which is why adding C alone
    // succeeds next and gives 3 columns, not 4.
    EXPECT_FALSE(s.AddHeaders({"C", "A"}));
    EXPECT_EQ(s.GetLastError(), "Duplicate header row field:A\n");
    EXPECT_TRUE(s.AddHeaders({"C"}));
    EXPECT_EQ(s.GetTotalColumns(), 3);
    // Row 1 is the header, which AddRow must not replace.
    EXPECT_FALSE(s.AddRow({"x", "y"}, 1, true));
    ASSERT_TRUE(s.Commit());
    // The old row is filled up with an empty cell to the new width.
    EXPECT_EQ(ReadAllRows(path, "S"), (std::vector<QStringList>{{"A", "B", "C"}, {"1", "2", ""}}));
}

TEST_F(SpreadSheetTest, RowPositions) {
    const struct {
        const char* name;
        int row;
        bool replace;
        std::vector<QStringList> expect;
    } cases[] = {
        {"append", 0, false, {{"H"}, {"a"}, {"b"}, {"new"}}},
        {"insert before line 2", 2, false, {{"H"}, {"new"}, {"a"}, {"b"}}},
        {"replace line 3", 3, true, {{"H"}, {"a"}, {"new"}}},
        {"past the end", 6, false, {{"H"}, {"a"}, {"b"}, {" "}, {" "}, {"new"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path("rows.xlsx");
        // The cases share one file, so each starts by replacing it with the same three lines.
        ASSERT_TRUE(Write(path, "S", {"H"}, {{"a"}, {"b"}}));
        CSpreadSheet s(path, "S", false);
        s.BeginTransaction();
        ASSERT_TRUE(s.AddRow({"new"}, c.row, c.replace));
        // The count already includes the new row before the commit.
        EXPECT_EQ(s.GetTotalRows(), int(c.expect.size()));
        ASSERT_TRUE(s.Commit());
        EXPECT_EQ(ReadAllRows(path, "S"), c.expect);
    }
}

TEST_F(SpreadSheetTest, ReadRowCursorAndLimits) {
    const QString path = Path("r.xlsx");
    ASSERT_TRUE(Write(path, "S", {"H"}, {{"1"}, {"2"}, {"3"}}));
    CSpreadSheet s(path, "S", false);
    EXPECT_EQ(s.GetTotalRows(), 4);
    QStringList cells;
    // The sheet has 4 rows with its header, so 5 is the first number refused.
    EXPECT_FALSE(s.ReadRow(cells, 5));
    EXPECT_EQ(s.GetLastError(), "Desired row is greater than total number of rows in spreadsheet\n");
    ASSERT_TRUE(s.ReadRow(cells, 3));
    EXPECT_EQ(cells, QStringList{"2"});
    // The cursor follows the last row read: after row 3 comes row 4, which holds "3", and then
    // there is no next row.
    ASSERT_TRUE(s.ReadRow(cells, 0));
    EXPECT_EQ(cells, QStringList{"3"});
    EXPECT_FALSE(s.ReadRow(cells, 0));
}

TEST_F(SpreadSheetTest, WithoutCommitAnExistingSheetKeepsItsContent) {
    const QString path = Path("k.xlsx");
    ASSERT_TRUE(Write(path, "S", {"H"}, {{"1"}}));
    const QByteArray before = FileBytes(path);
    {
        // The object goes away with a transaction still open; its pending row is dropped, not
        // written by the destructor.
        CSpreadSheet s(path, "S", false);
        s.BeginTransaction();
        s.AddRow({"2"});
    }
    EXPECT_EQ(FileBytes(path), before);
}

TEST_F(SpreadSheetTest, UnbufferedRowsAreWrittenAtOnce) {
    const QString path = Path("u.csv");
    // A single character such as ";" is taken as the separator itself, in place of the one the
    // extension would give.
    CSpreadSheet s(path, ";", false);
    s.AddHeaders({"H"});
    s.AddRow({"1"});
    // No transaction was begun, so each call writes the file, and it can be read while s still
    // exists.
    EXPECT_EQ(FileBytes(path), "H\r\n1\r\n");
}

TEST_F(SpreadSheetTest, TextFileRowsAsOtherProgramsWriteThem) {
    const struct {
        const char* file;
        QByteArray content;
        std::vector<QStringList> expect;
        // The column count is that of the widest row: rows of two and three cells give 3. A csv
        // file splits only at commas and a txt file only at tabs, so "a;b;c" and "Kim,Minsu" stay
        // single cells. A quoted line break stays inside its cell, and a leading byte order mark
        // is dropped.
        int columns;
    } cases[] = {
        {"in.csv", "\"a\",\"b\"\r\n\"c\",\"d\",\"e\"\r\n", {{"a", "b"}, {"c", "d", "e"}}, 3},
        {"in.csv", "only\r\n", {{"only"}}, 1},
        {"in.csv", "a;b;c\n", {{"a;b;c"}}, 1},
        {"in.txt", "a\tb\tc\n", {{"a", "b", "c"}}, 3},
        {"in.txt", "Kim,Minsu\n", {{"Kim,Minsu"}}, 1},
        {"in.csv", "\"one\ntwo\",b\r\n", {{"one\ntwo", "b"}}, 2},
        {"in.csv", "\xEF\xBB\xBF\"a\"\r\n", {{"a"}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        const QString path = Path(c.file);
        QFile f(path);
        // Several cases reuse one name, so the previous content is cut off first.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        // Closing flushes the bytes before the spreadsheet opens the same path.
        f.close();
        CSpreadSheet s(path, "AddressList", false);
        EXPECT_EQ(s.GetTotalColumns(), c.columns);
        EXPECT_EQ(ReadAllRows(path, "AddressList"), c.expect);
    }
}

TEST_F(SpreadSheetTest, TextExportSeparatesCellsByTheName) {
    const struct {
        const char* file;
        QByteArray bytes;
    } cases[] = {
        {"calls.csv", "First,Last\r\nKim,\"Min, su\"\r\n"},
        {"calls.txt", "First\tLast\r\nKim\tMin, su\r\n"},
        {"calls", "First\tLast\r\nKim\tMin, su\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(Write(Path(c.file), "CallList", {"First", "Last"}, {{"Kim", "Min, su"}}));
        EXPECT_EQ(FileBytes(Path(c.file)), c.bytes);
    }
}

TEST_F(SpreadSheetTest, TextFileBackupCopiesWhatWasRead) {
    const QString path = Path("list.csv");
    ASSERT_TRUE(Write(path, "CallList", {"A", "B"}, {{"1", "2"}}));
    const QByteArray before = FileBytes(path);
    {
        CSpreadSheet s(path, "CallList", true);
        EXPECT_TRUE(s.HasBackup());
    }
    // The copy equals the source byte for byte because the source was written by the same writer.
    EXPECT_EQ(FileBytes(path + ".bak"), before);
    // A file of that name is never replaced: it may be the user's own.
    {
        QFile mine(path + ".bak");
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("the user's own notes");
    }
    CSpreadSheet again(path, "CallList", true);
    EXPECT_FALSE(again.HasBackup());
    // A refused backup does not stop the file from being read.
    EXPECT_EQ(again.GetTotalRows(), 2);
    EXPECT_EQ(FileBytes(path + ".bak"), "the user's own notes");
}

// An import reads a text file for a sink: the rows go on in groups as they are read, numbered
// from 0 and without their empty cells, and are not kept; the copy holds the rows as the writer
// formats them, and the file is never written over.
TEST_F(SpreadSheetTest, TextFileRowsGoToTheSinkAndOnlyTheirCopyStays) {
    struct Sink : CSheetRowsSink {
        // The rows are handed over for good, so they are moved into got; groups counts the calls
        // to show that the file did not arrive in one piece.
        void Rows(std::vector<CSheetRow>&& rows) override {
            ++groups;
            for (CSheetRow& row : rows)
                got.push_back(std::move(row));
        }
        void Revoked() override { ++revoked; }
        int groups = 0, revoked = 0;
        std::vector<CSheetRow> got;
    };
    // Five thousand rows as another program writes them (LF line ends, every cell quoted, a blank
    // line, a row of empty cells), and the bytes our writer makes of them.
    QByteArray file = "\xEF\xBB\xBF\"First\",\"Last\",\"Memo\"\n\n";
    QByteArray copy = "First,Last,Memo\r\n";
    for (int i = 0; i < 5000; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Each row has an empty middle cell, and a last cell with a line break, a comma and
        // doubled quotes, so a row spans two lines of the file.
        file += "\"Ann" + n + "\",\"\",\"line\nbreak, \"\"" + n + "\"\"\"\n";
        copy += "Ann" + n + ",,\"line\nbreak, \"\"" + n + "\"\"\"\r\n";
    }
    // The row of empty cells is written to the copy as ",,", unlike the blank line, which is no
    // row at all.
    file += ",,\nZed,Zulu\n";
    copy += ",,\r\nZed,Zulu\r\n";
    const QString path = Path("people.csv");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();

    Sink sink;
    // Neither a backup nor a replacement is asked for here; the backup is made by hand further
    // down.
    CSpreadSheet s(path, "AddressList", false, false, &sink);
    EXPECT_TRUE(s.IsReadable());
    EXPECT_TRUE(s.HasSheet());
    // The rows went to the sink and are not held, so none are counted, while the column count is
    // still known.
    EXPECT_EQ(s.GetTotalRows(), 0);
    EXPECT_EQ(s.GetTotalColumns(), 3);
    EXPECT_GT(sink.groups, 1);
    EXPECT_EQ(sink.revoked, 0);
    // The header, 5000 people and Zed; the row of empty cells is not handed on.
    ASSERT_EQ(sink.got.size(), 5002u);
    const auto cells = [](const CSheetRow& row) {
        QStringList texts;
        for (const auto& [c, text] : row.m_aCells)
            texts << QString::number(c) + '=' + text;
        return texts;
    };
    EXPECT_EQ(sink.got[0].m_nRow, 0);
    EXPECT_EQ(cells(sink.got[0]), (QStringList{"0=First", "1=Last", "2=Memo"}));
    // The header is row 0 and the blank line takes no number, so Ann4320 is row 4321. Its empty
    // middle cell is missing, which shows as a gap between columns 0 and 2.
    EXPECT_EQ(sink.got[4321].m_nRow, 4321);
    EXPECT_EQ(cells(sink.got[4321]), (QStringList{"0=Ann4320", "2=line\nbreak, \"4320\""}));
    // The row of empty cells holds nothing to hand on, but keeps its number.
    EXPECT_EQ(sink.got[5001].m_nRow, 5002);
    EXPECT_EQ(cells(sink.got[5001]), (QStringList{"0=Zed", "1=Zulu"}));

    // The object does not hold the rows, so a commit would lose them; it is refused and the file
    // stays as it was.
    EXPECT_FALSE(s.Commit());
    EXPECT_EQ(FileBytes(path), file);
    ASSERT_TRUE(s.AddBackup());
    EXPECT_EQ(FileBytes(path + ".bak"), copy);
}

TEST_F(SpreadSheetTest, MoreRowsThanTheOldDriverAllowed) {
    const QString path = Path("big.xlsx");
    std::vector<QStringList> rows;
    // More than the 65536 rows of an old xls sheet.
    for (int i = 0; i < 70000; ++i)
        rows.push_back({QString::number(i), "x"});
    ASSERT_TRUE(Write(path, "CallList", {"N", "X"}, rows));
    CSpreadSheet s(path, "CallList", false);
    EXPECT_EQ(s.GetTotalRows(), 70001);
    QStringList cells;
    // With the header as row 1, the last number, 69999, stands in row 70001.
    ASSERT_TRUE(s.ReadRow(cells, 70001));
    EXPECT_EQ(cells, QStringList({"69999", "x"}));
}

// As root a folder's mode stops nobody, so the writer runs as an unprivileged user there.
TEST_F(SpreadSheetTest, ReadOnlyFolderKeepsTheOldWorkbookAndTellsWhy) {
    const QString path = Path("calls.xlsx");
    ASSERT_TRUE(Write(path, "CallList", {"A"}, {{"old"}}));
    const QByteArray before = FileBytes(path);
    // The old workbook stays readable for the other user, and only the folder is closed to
    // writing, so the failure has to come from the folder.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QProcess p;
    if (geteuid() == 0) {
        p.setChildProcessModifier([] {
            // The group has to change first, because after setuid the process may no longer do it.
            // Exit code 3 keeps a failed switch apart from the 1 that is expected of the writer.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        });
    }
    p.start(QStringLiteral(KSW_BINARY_DIR "/tests/exchange/workbook_writer"), {path, "CallList", "new"});
    ASSERT_TRUE(p.waitForFinished(30000));
    // The folder must be writable again before the fixture can remove it.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(p.exitCode(), 1) << p.readAllStandardOutput().toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().contains("Cannot write in this folder"));
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_EQ(FilesInDir(), QStringList{"calls.xlsx"});
}

} // namespace
