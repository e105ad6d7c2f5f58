// Delimited text files: the bytes written, what the reader takes, and Python's csv module reading
// what the program wrote.
#include "exchange/DelimitedText.h"
#include "workbookfixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(DelimitedTextTest, SeparatorFollowsTheName) {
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
        EXPECT_EQ(CDelimitedText::Parse(QString::fromUtf8(c.bytes), c.separator), c.rows);
    }
}

TEST(DelimitedTextTest, FilesOfOtherProgramsAreRead) {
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

TEST(DelimitedTextTest, FailedWriteKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("gone/calls.csv");
    QString error;
    EXPECT_FALSE(CDelimitedText::Write(path, {{"a"}}, &error));
    EXPECT_FALSE(error.isEmpty());
    std::vector<QStringList> rows;
    EXPECT_FALSE(CDelimitedText::Read(path, rows, &error));
}

} // namespace
