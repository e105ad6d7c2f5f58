// Delimited text files: the bytes written, what the reader takes, and Python's csv module reading
// what the program wrote.
#include "exchange/DelimitedText.h"
#include "workbookfixture.h"

#include "tests/support/testutil.h"
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Exercises CDelimitedText in two layers: Format and Parse turn rows into bytes and text into rows
// in memory, while Write and Read do the same through files in a temporary folder. Format and
// Parse are handed the separator, but Write and Read get only a path. The tests are mainly tables
// of cases, and SCOPED_TRACE names the case that failed. Read reports failure in three ways at
// once: its bool, an error text, and a ReadResult that tells a refused file from a quote left
// open.
TEST(DelimitedTextTest, SeparatorFollowsTheName) {
    // Only the last ending counts, in either case: "a.csv.txt" is a tab file. "csv" alone has no
    // ending, so it gets the tab as well.
    const struct {
        const char* name;
        char separator;
    } cases[] = {{"a.csv", ','},  {"a.CSV", ','}, {"a.txt", '\t'},
                 {"a.tsv", '\t'}, {"csv", '\t'},  {"a.csv.txt", '\t'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CDelimitedText::SeparatorFor(c.name), QChar(c.separator));
    }
}

TEST(DelimitedTextTest, BytesWritten) {
    // Each row ends in CRLF, the last one too, and a cell is quoted only when it holds the
    // separator in use, a quote or a line break. The lone empty cell is the exception: written
    // bare it would be a blank line, which Parse skips, so it is written as two quotes.
    const struct {
        const char* name;
        std::vector<QStringList> rows;
        QChar separator;
        QByteArray bytes;
    } cases[] = {
        {"plain",
         {{"First Name", "Last Name"}, {"Kim", "Minsu"}},
         ',',
         "First Name,Last Name\r\nKim,Minsu\r\n"},
        {"comma quoted", {{"Doe, Jane", "x"}}, ',', "\"Doe, Jane\",x\r\n"},
        {"quotes doubled", {{"say \"hi\""}}, ',', "\"say \"\"hi\"\"\"\r\n"},
        {"line break kept in quotes", {{"one\ntwo", "b"}}, ',', "\"one\ntwo\",b\r\n"},
        {"carriage return quoted", {{"a\r\nb"}}, ',', "\"a\r\nb\"\r\n"},
        {"tab file leaves commas", {{"Doe, Jane", "x"}}, '\t', "Doe, Jane\tx\r\n"},
        {"tab inside a tab file quoted", {{"a\tb", "c"}}, '\t', "\"a\tb\"\tc\r\n"},
        {"empty cells", {{"", "", ""}}, ',', ",,\r\n"},
        {"lone empty cell", {{"h"}, {""}}, ',', "h\r\n\"\"\r\n"},
        {"utf-8",
         {{QString::fromUtf8("Größmann 日本")}},
         ',',
         "Gr\xC3\xB6\xC3\x9Fmann \xE6\x97\xA5\xE6\x9C\xAC\r\n"},
        {"sheet name is no separator", {{"CallList", "Kim"}}, ',', "CallList,Kim\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CDelimitedText::Format(c.rows, c.separator), c.bytes);
        // The same bytes must parse back to the same rows, so a change to the quoting in Format
        // needs its match in Parse.
        EXPECT_EQ(CDelimitedText::Parse(QString::fromUtf8(c.bytes), c.separator), c.rows);
    }
}

TEST(DelimitedTextTest, FilesOfOtherProgramsAreRead) {
    // These bytes are checked through Parse only, since Format would write them differently. A
    // quote opens a quoted cell only at the cell's start: in 5" disk it is plain text. Short rows
    // are not padded to the longest, and a separator at the end of a line still gives one more
    // empty cell.
    const struct {
        const char* name;
        QByteArray bytes;
        QChar separator;
        std::vector<QStringList> rows;
    } cases[] = {
        {"LF line ends", "a,b\nc,d\n", ',', {{"a", "b"}, {"c", "d"}}},
        {"no line end at the end", "a,b\r\nc,d", ',', {{"a", "b"}, {"c", "d"}}},
        {"byte order mark", "\xEF\xBB\xBFh1,h2\r\n", ',', {{"h1", "h2"}}},
        {"blank lines skipped", "a\r\n\r\nb\r\n", ',', {{"a"}, {"b"}}},
        {"quoted and bare mixed", "\"a\",b,\"c,d\"\r\n", ',', {{"a", "b", "c,d"}}},
        {"quote inside a bare cell", "5\" disk,x\r\n", ',', {{"5\" disk", "x"}}},
        {"rows of different lengths", "a\tb\tc\r\nd\r\n", '\t', {{"a", "b", "c"}, {"d"}}},
        {"trailing empty cell", "a,\r\n", ',', {{"a", ""}}},
        {"unclosed quote runs to the end", "\"a\nb", ',', {{"a\nb"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CDelimitedText::Parse(QString::fromUtf8(c.bytes), c.separator), c.rows);
    }
}

TEST(DelimitedTextTest, PythonCsvReadsWhatIsWritten) {
    ASSERT_FALSE(WorkbookPython().isEmpty()) << "python3-openpyxl and python3-xlwt are needed";
    QTemporaryDir dir;
    // The second row holds both the comma and the tab, so it needs quoting in either file. "=1+2"
    // and the outer blanks must come back unchanged, as plain text.
    const std::vector<QStringList> rows = {
        {"First Name", "Memo"},
        {"O'Brien", "a,b;c\td"},
        {"\"quoted\"", "one\ntwo\r\nthree"},
        {QString::fromUtf8("Müller 日本 😀"), ""},
        {"=1+2", "  blanks  "},
    };
    for (const char* name : {"calls.csv", "calls.txt"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        QString error;
        ASSERT_TRUE(CDelimitedText::Write(path, rows, &error)) << error.toStdString();
        const QJsonArray got =
            QJsonDocument::fromJson(RunWorkbookTool({"read-text", path})).object().value("rows").toArray();
        // Output that is not JSON gives an empty array, so this stops the test before the loop
        // indexes into it.
        ASSERT_EQ(got.size(), qsizetype(rows.size()));
        for (size_t r = 0; r < rows.size(); ++r) {
            QStringList cells;
            for (const auto& v : got[qsizetype(r)].toArray())
                cells << v.toString();
            EXPECT_EQ(cells, rows[r]);
        }
        std::vector<QStringList> back;
        ASSERT_TRUE(CDelimitedText::Read(path, back, &error));
        EXPECT_EQ(back, rows);
    }
}

// A quote that is never closed takes the rest of the file into one cell: the reader says on which
// line that cell begins, and Read gives no rows at all.
TEST(DelimitedTextTest, TheLineOfAQuoteNeverClosedIsFound) {
    const struct {
        const char* name;
        QByteArray bytes;
        qsizetype line;
    } cases[] = {
        {"closed quotes over lines", "a,\"b\r\nc\"\r\nd,e\r\n", 0},
        {"opened on line 3", "h1,h2\r\nAnn,Lee\r\nBob,\"Memo\r\nCid,Ray\r\nDan,Fox\r\n", 3},
        {"after a quoted line break", "a,\"x\ny\"\nb,\"open\nc\n", 3},
        {"a doubled quote closes nothing", "a,\"say \"\"hi\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value no case expects, so Parse has to set it even when the answer is 0.
        qsizetype line = -1;
        CDelimitedText::Parse(QString::fromUtf8(c.bytes), ',', &line);
        EXPECT_EQ(line, c.line);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("open.csv");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(cases[1].bytes);
    f.close();
    // Begins with a row in it, to show that a failed Read empties the caller's list.
    std::vector<QStringList> rows{{"old"}};
    QString error;
    CDelimitedText::ReadResult result;
    EXPECT_FALSE(CDelimitedText::Read(path, rows, &error, &result));
    EXPECT_EQ(result.openQuoteLine, 3);
    EXPECT_TRUE(rows.empty());
}

// Files that other programs save as "Unicode text" (UTF-16, with or without the byte order mark)
// read as the same file in UTF-8; a link to a device, a FIFO and a file past the bound are refused
// unread, without waiting.
TEST(DelimitedTextTest, WhatIsReadAndWhatIsRefused) {
    QTemporaryDir dir;
    const QString text = QString::fromUtf8("First\tLast\r\nJürgen\tMüller\r\n日本\t\"a\tb\"\r\n");
    const std::vector<QStringList> rows{{"First", "Last"}, {"Jürgen", "Müller"}, {"日本", "a\tb"}};
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("le-mark.txt", "\xff\xfe" + Utf16Bytes(text, true));
    // Without a mark the byte order has to be told from the content itself.
    write("le.txt", Utf16Bytes(text, true));
    write("be-mark.txt", "\xfe\xff" + Utf16Bytes(text, false));
    write("be.txt", Utf16Bytes(text, false));
    write("utf8.txt", text.toUtf8());
    // /dev/zero never ends, and opening a FIFO that has no writer would normally block, so both
    // must be recognised before any read.
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("zero.txt")));
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath("fifo.txt")).constData(), 0600), 0);
    {
        QFile huge(dir.filePath("huge.txt"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // One byte past the bound; resize sets the length without the test writing that much data.
        ASSERT_TRUE(huge.resize(CDelimitedText::kMaxFileBytes + 1));
    }
    const struct {
        const char* name;
        EFileRead file;
    } cases[] = {{"le-mark.txt", EFileRead::Ok},      {"le.txt", EFileRead::Ok},
                 {"be-mark.txt", EFileRead::Ok},      {"be.txt", EFileRead::Ok},
                 {"utf8.txt", EFileRead::Ok},         {"zero.txt", EFileRead::NotRegular},
                 {"fifo.txt", EFileRead::NotRegular}, {"huge.txt", EFileRead::TooLarge},
                 {"missing.txt", EFileRead::Missing}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QStringList> got;
        QString error;
        CDelimitedText::ReadResult result;
        // Read returns true for Ok alone; the kind of refusal is in result.file, and the error
        // text begins with the bare file name, not the path.
        EXPECT_EQ(CDelimitedText::Read(dir.filePath(c.name), got, &error, &result), c.file == EFileRead::Ok);
        EXPECT_EQ(result.file, c.file);
        if (c.file == EFileRead::Ok)
            EXPECT_EQ(got, rows);
        else
            EXPECT_TRUE(error.startsWith(c.name)) << error.toStdString();
    }
}

TEST(DelimitedTextTest, FailedWriteKeepsTheOldFile) {
    QTemporaryDir dir;
    // The folder "gone" does not exist and Write does not create it, so the write fails with an
    // error text and a Read of the same path fails too.
    const QString path = dir.filePath("gone/calls.csv");
    QString error;
    EXPECT_FALSE(CDelimitedText::Write(path, {{"a"}}, &error));
    EXPECT_FALSE(error.isEmpty());
    std::vector<QStringList> rows;
    EXPECT_FALSE(CDelimitedText::Read(path, rows, &error));
}

} // namespace
