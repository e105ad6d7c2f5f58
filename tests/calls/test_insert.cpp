// Filing a finished recording: the call row, its numbering and the recording's file name.
#include "tests/calls/callfixture.h"

#include "device/WaveFileWriter.h"
#include "tests/mainwnd/fakesound.h"
#include "tests/support/testutil.h"

#include <QRegularExpression>

namespace {

// Checks how the caller's names and the typed details become a row in userlist_tbl, a recording
// file name and a row in the call list. InsertNewCall writes the database row, leaves a copy in
// the main window's m_CallFiler as Pending() and returns the file name, which is empty on failure.
// The later tests pass that result on, either through AddRow or through SaveRecording, and look
// for one matching list row. NameCase pairs the names put in with the stored name and file name
// expected from them.
struct NameCase {
    QString first, last; // the main window's current caller
    QString storedFirst; // user_fname as written
    QString filePrefix;  // the recording file name before "_YYYYMMDDhhmmss.wav"
};

} // namespace

TEST_F(CallPanesTest, InsertNewCallStoresNamesAndNamesTheFile) {
    // Characters such as / : ? * are dropped from the file name only, while the row keeps them. In
    // the last case each letter takes 3 bytes: 150 + 1 + 21 * 3 = 214 fit, and one more letter
    // would make 217, over the 216 allowed, so the cut falls between whole letters.
    const NameCase cases[] = {
        {"", "", "Unknown", "Unknown"},
        {"  ", " ", "Unknown", "Unknown"},
        {"John", " Smith", "John", "John Smith"},
        {"A|B", " O'Neil", "A|B", "A@()@!@B O'Neil"},
        {"Jo/hn:", " X?*\"<>", "Jo/hn:", "John X"},
        // 301 bytes of name: cut to the 216 that fit beside the date (and room to spare).
        {QString::fromUtf8("한").repeated(50), " " + QString::fromUtf8("한").repeated(50),
         QString::fromUtf8("한").repeated(50),
         QString::fromUtf8("한").repeated(50) + " " + QString::fromUtf8("한").repeated(21)},
    };
    OpenPanes();
    // The table starts empty, so the cases are numbered from 1 in their order; the check after the
    // loop relies on this when it reads the A|B case as number 4.
    long seq = 0;
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.filePrefix.toStdString());
        dlg->m_strFirstName = c.first;
        dlg->m_strLastName = c.last;
        const QString file = info->InsertNewCall();
        ++seq;
        EXPECT_EQ(info->m_pMain->m_CallFiler.Pending().listSeq, seq);
        // The prefix is escaped because one case holds parentheses, which a pattern would take as
        // an empty group instead of as text.
        const QRegularExpression form("^" + QRegularExpression::escape(c.filePrefix) + "_(\\d{14})\\.wav$");
        const auto m = form.match(file);
        ASSERT_TRUE(m.hasMatch()) << file.toStdString();
        // A blank first name is replaced in the main window too, so it then shows Unknown; a name
        // that was given stays as it was.
        EXPECT_EQ(dlg->m_strFirstName, c.storedFirst == "Unknown" ? "Unknown" : c.first);
        const QString where = QString(" where list_seq=%1").arg(seq);
        EXPECT_EQ(UnescapeFromDb(Field("select user_fname from userlist_tbl" + where)), c.storedFirst);
        // The last name exactly as held, blanks included.
        EXPECT_EQ(UnescapeFromDb(Field("select user_lname from userlist_tbl" + where)), c.last);
        EXPECT_EQ(Field("select wave_name from userlist_tbl" + where), file);
        // One moment for the file name and the row.
        const QString date = Field("select write_date from userlist_tbl" + where);
        // A row dated 2024-03-05 14:07:09 needs the stamp 20240305140709. Two separate readings of
        // the clock could fall on either side of a second and differ.
        EXPECT_EQ(QDateTime::fromString(date, "yyyy-MM-dd HH:mm:ss").toString("yyyyMMddHHmmss"),
                  m.captured(1));
    }
    // The bar is stored escaped.
    EXPECT_EQ(Field("select user_fname from userlist_tbl where list_seq=4"), "A@()@!@B");
}

TEST_F(CallPanesTest, InsertNewCallTakesTheDetailsAndNumbersAfterTheLargest) {
    OpenPanes();
    // Number 41 stands alone in the table, so a number taken from the count of rows would be 2,
    // while one after the largest is 42.
    StoreCall({41, "Old", " Call", "00", "1", "", "", "old.wav", "2020-01-01 10:00:00", "00:00:01"});
    dlg->m_strFirstName = "Ann";
    dlg->m_strLastName = " Lee";
    dlg->m_edtNumber->setText("0301234");
    dlg->m_edtTime->setText("00:01:05");
    info->m_edtSubject->setText("It's about | the bill");
    info->m_edtMemo->setPlainText("line one\nline two");
    info->m_chkIssue->setChecked(true);
    ASSERT_FALSE(info->InsertNewCall().isEmpty());

    const QString where = " where list_seq=42";
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Field("select cfg_code from userlist_tbl" + where), "01");
    EXPECT_EQ(Field("select phone_num from userlist_tbl" + where), "0301234");
    EXPECT_EQ(Field("select rec_length from userlist_tbl" + where), "00:01:05");
    EXPECT_EQ(UnescapeFromDb(Field("select call_subject from userlist_tbl" + where)),
              "It's about | the bill");
    // Line ends are stored as CR LF, although the edit field holds a bare LF.
    EXPECT_EQ(Field("select call_memo from userlist_tbl" + where), "line one\r\nline two");
    // The pane keeps what the user typed.
    EXPECT_EQ(info->m_edtSubject->text(), "It's about | the bill");
    EXPECT_EQ(GetCallCfgCode(dlg->m_Foundation, "42"), "01");
    EXPECT_EQ(GetCallCfgCode(dlg->m_Foundation, "41"), "00");
    EXPECT_EQ(GetCallCfgCode(dlg->m_Foundation, "999"), "00");
    // An unknown number and text that is not a plain number both give 00. Reading only the leading
    // 42 would give 01, the code of the call just filed.
    EXPECT_EQ(GetCallCfgCode(dlg->m_Foundation, "42 or 1=1"), "00");
}

TEST_F(CallPanesTest, AFailedInsertFilesNothing) {
    OpenPanes();
    // The trigger makes SQLite abort the insert, so the statement fails with the table still in
    // place and readable for the count below.
    dlg->m_pDB->Execute(
        "create trigger refuse before insert on userlist_tbl begin select raise(abort, 'full'); end");
    dlg->m_strFirstName = "Ann";
    EXPECT_TRUE(info->InsertNewCall().isEmpty());
    EXPECT_EQ(Count(), 0);
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].type, 1);
    EXPECT_EQ(dlg->boxes[0].text, "Database error!");
}

// The window files a call as the recording pipeline does: insert, then the row at the top.
static void FileCall(CCallInfoPane* info, CCallListPane* list) {
    const QString file = info->InsertNewCall();
    // ASSERT leaves only this helper, not the test that called it; the row is then not added and
    // the caller's own checks go on.
    ASSERT_FALSE(file.isEmpty());
    // Pending() is the row of the latest insert, so it has to be taken before another call is
    // filed.
    list->AddRow(info->m_pMain->m_CallFiler.Pending());
}

TEST_F(CallPanesTest, ANewCallIsListedOnceWhateverTheListShowed) {
    OpenPanes();
    // Enough rows that the reload still runs while the new row is added.
    std::vector<CallRow> rows;
    // Odd numbers are Eve's and even ones Bob's, 1500 each. Row 125 gets 02:05:00, and the times
    // repeat after 1440 rows; the dates are all old, so a new call belongs at the top.
    for (int i = 1; i <= 3000; ++i)
        rows.push_back({i, i % 2 ? "Eve" : "Bob", " Stone", "00", "1", "", "", "x.wav",
                        QString("2021-01-01 %1:%2:00")
                            .arg(i / 60 % 24, 2, 10, QChar('0'))
                            .arg(i % 60, 2, 10, QChar('0')),
                        "00:00:01"});
    StoreCalls(rows);

    struct View {
        const char* user;
        int mainDb, all, backup;
    } views[] = {{"Bob Stone", 1, 0, 0}, {"All", 1, 1, 0}, {"Eve Stone", 0, 0, 1}};
    int filed = 0;
    for (const View& v : views) {
        SCOPED_TRACE(v.user);
        if (v.backup) MakeBackupDb(v.user);
        dlg->m_bMainDbView = v.mainDb;
        dlg->m_bAllCalls = v.all;
        dlg->m_bBackupView = v.backup;
        Load(v.user);
        // A recording starts: the backup view ends.
        dlg->m_bBackupView = 0;
        dlg->m_strFirstName = "New";
        dlg->m_strLastName = QString(" Caller%1").arg(filed);
        // Filing from a view of one caller or of a backup switches the list to all calls of the
        // main database. That reload can read the new row as well as AddRow adding it, so the
        // checks below look for a double.
        FileCall(info, list);
        ++filed;
        EXPECT_EQ(dlg->m_bAllCalls, 1);
        EXPECT_EQ(dlg->m_bMainDbView, 1);
        WaitLoaded();
        // Calls filed for earlier views stay in the table, so the third view ends with 3003 rows.
        EXPECT_EQ(list->GetItemCount(), 3000 + filed);
        EXPECT_EQ(Column("SEQ").count(QString::number(info->m_pMain->m_CallFiler.Pending().listSeq)), 1);
        EXPECT_EQ(list->GetCellByColumnName(0, "Last Name"), dlg->m_strLastName);
    }
}

// A finished recording is filed and its row reaches the list with the values it was filed with:
// nothing is read back, and a reload shows the same row.
TEST_F(CallPanesTest, AFiledCallReachesTheListWithTheValuesFiled) {
    struct FakeOutput {
        // Tied to the scope so that the fake output is also removed when an ASSERT ends the test
        // early.
        FakeOutput() { InstallFakeSoundOutput(); }
        ~FakeOutput() { RemoveFakeSoundOutput(); }
    } output;
    OpenPanes();
    WaitLoaded();
    const struct {
        QString first, last, number, subject, memo;
        bool issue;
        QString shownFirst, filePrefix, shownMemo;
    } cases[] = {
        {"Jo|hn", " O'Neil", "0301234", "It's about | the bill", "line one\nline two", true, "Jo|hn",
         "Jo@()@!@hn O'Neil", "line one line two"},
        {"", "", "", "", "", false, "Unknown", "Unknown", ""},
    };
    int seq = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filePrefix.toStdString());
        // Three seconds of a device recording waiting in Tmp.wav; the clock ran five.
        const int frames = 3 * 8000;
        // One channel of 8 bits makes a frame one byte, so 24000 serves as both frame count and
        // byte count; the value 128 is silence in unsigned 8-bit sound. The file is closed before
        // SaveRecording needs it.
        CWaveFileWriter w;
        w.Open(dir() + "/Wave", "Tmp.wav");
        w.SetFormat(1, 8000, 8);
        w.WriteHeader(DWORD(frames));
        w.Write(QByteArray(frames, char(128)).constData(), unsigned(frames));
        w.Close();
        dlg->m_strActiveRecordMode = "usb";
        dlg->m_strFirstName = c.first;
        dlg->m_strLastName = c.last;
        dlg->m_edtNumber->setText(c.number);
        dlg->m_edtTime->setText("00:00:05");
        info->m_edtSubject->setText(c.subject);
        info->m_edtMemo->setPlainText(c.memo);
        info->m_chkIssue->setChecked(c.issue);

        // The insert runs first and files the clock's 00:00:05. SaveRecording then has to put the
        // length of the sound, 00:00:03, into both the table and the list.
        dlg->SaveRecording(info->InsertNewCall());
        ++seq;
        ASSERT_TRUE(dlg->boxes.empty()) << dlg->boxes.back().text.toStdString();
        WaitLoaded();
        ASSERT_EQ(list->GetItemCount(), seq);
        const QString wave = list->GetWaveName(0);
        const auto stamp =
            QRegularExpression("^" + QRegularExpression::escape(c.filePrefix) + "_(\\d{14})\\.wav$")
                .match(wave);
        ASSERT_TRUE(stamp.hasMatch()) << wave.toStdString();
        // The expected date is worked out from the stamp in the file name, not from the clock,
        // which may have moved on since the insert.
        const QString date = StatedCallDate(QDateTime::fromString(stamp.captured(1), "yyyyMMddHHmmss"));
        const QStringList shown = {QString::number(seq), c.shownFirst, c.last,    c.number, c.subject,
                                   c.shownMemo,          date,         "00:00:03"};
        const QStringList columns = {"SEQ",     "First Name", "Last Name", "Phone Number",
                                     "Subject", "Memo",       "Date",      "Length"};
        auto cells = [&](int row) {
            QStringList texts;
            for (const QString& column : columns)
                texts << list->GetCellByColumnName(row, column);
            return texts;
        };
        EXPECT_EQ(cells(0), shown);
        EXPECT_EQ(list->m_List.GetItemImage(0, 1), c.issue ? 1 : 0);
        EXPECT_EQ(Field(QString("select rec_length from userlist_tbl where list_seq=%1").arg(seq)),
                  "00:00:03");

        // The list read from the database shows the same row (calls of one second in either order).
        Load("All");
        const int row = int(Column("SEQ").indexOf(QString::number(seq)));
        // indexOf gives -1 when the number is not listed, so this stops the test before the row is
        // used to read cells.
        ASSERT_GE(row, 0);
        EXPECT_EQ(cells(row), shown);
        EXPECT_EQ(list->m_List.GetItemImage(row, 1), c.issue ? 1 : 0);
    }
}
