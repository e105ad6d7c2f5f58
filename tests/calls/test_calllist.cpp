// The call list: its loads, the shown call, the keys, the widths and the language.
#include "tests/calls/callfixture.h"
#include "tests/support/sortcheck.h"
#include "tests/support/textfit.h"

#include "controls/CustomTabCtrl.h"
#include "device/WaveFileWriter.h"
#include "tests/mainwnd/fakesound.h"
#include "mainwnd/WaitProgressDlg.h"

#include <QHeaderView>
#include <QLocale>
#include <QTest>
#include <algorithm>
#include <functional>

// The pane over its loader (whose rows are tested in test_calllist_load.cpp): the columns by their
// names, the issue images, the shown person, and the busy state that ends with the load.
TEST_F(CallPanesTest, LoadFillsThePanesColumnsAndEndsTheBusyState) {
    OpenPanes();
    for (const CallRow& r : kThreeCalls)
        StoreCall(r);
    Load("All");
    EXPECT_EQ(Column("SEQ"), QStringList({"3", "2", "1"}));
    EXPECT_EQ(list->m_List.model()->headerData(2, Qt::Horizontal).toString(), "First Name");
    EXPECT_EQ(Column("First Name"), QStringList({"Tom", "A|B", "Tom"}));
    EXPECT_EQ(Column("Memo"), QStringList({"m", "", "first second"}));
    EXPECT_EQ(list->GetWaveName(2), "TomO'Brien_1.wav");
    EXPECT_EQ(list->m_List.GetItemImage(2, 1), 1);
    EXPECT_EQ(list->m_List.GetItemImage(0, 1), 0);
    EXPECT_TRUE(list->m_strShownUser.isEmpty());
    // The busy popup has closed and everything is enabled again.
    EXPECT_TRUE(dlg->isEnabled());
    EXPECT_TRUE(list->isEnabled());
    EXPECT_TRUE(!dlg->m_pWaitDlg || !dlg->m_pWaitDlg->isVisible());
    dlg->m_bAllCalls = 0;
    Load("Tom O'Brien");
    EXPECT_EQ(Column("SEQ"), QStringList({"3", "1"}));
    EXPECT_EQ(list->m_strShownUser, "Tom O'Brien");
    // The backup view reads the person's backup database; a broken one is said in the window.
    QFile bad(MakeBackupDb("Broken"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write("not a database at all, not even close to one.............................................");
    bad.close();
    LoadBackupView("Broken");
    EXPECT_EQ(list->GetItemCount(), 0);
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].text, "Database error!");
    EXPECT_TRUE(dlg->isEnabled());
    EXPECT_TRUE(list->isEnabled());
}

TEST_F(CallPanesTest, ThePaneGoesWhileALoadRuns) {
    OpenPanes();
    std::vector<CallRow> rows;
    for (int i = 1; i <= 20000; ++i)
        rows.push_back({i, "Many", " Calls", "00", "", "", "", "", "2022-01-01 10:00:00", ""});
    StoreCalls(rows);
    // The pane waits for the load, whose closing relays still reach the window.
    list->Refresh("All");
    delete dlg->m_pCallListPage;
    dlg->m_pCallListPage = nullptr;
    EXPECT_TRUE(dlg->isEnabled());
    EXPECT_TRUE(!dlg->m_pWaitDlg || !dlg->m_pWaitDlg->isVisible());
}

TEST_F(CallPanesTest, AClickShowsTheCall) {
    OpenPanes();
    for (const CallRow& r : kThreeCalls)
        StoreCall(r);
    Load("All");
    auto click = [&](int row) {
        const QRect cell = list->m_List.visualRect(list->m_List.model()->index(row, 2));
        QTest::mouseClick(list->m_List.viewport(), Qt::LeftButton, {}, cell.center());
    };
    click(2);
    EXPECT_EQ(list->m_nCurRow, 2);
    EXPECT_EQ(list->m_nShownRow, 2);
    EXPECT_EQ(info->m_strListSeq, "1");
    EXPECT_EQ(info->m_edtSubject->text(), "Quote's");
    EXPECT_EQ(info->m_edtMemo->toPlainText(), "first\nsecond");
    EXPECT_TRUE(info->m_chkIssue->isChecked());
    EXPECT_EQ(dlg->m_edtName->text(), "Tom  O'Brien");
    EXPECT_EQ(dlg->m_edtNumber->text(), "");
    EXPECT_EQ(dlg->m_edtTime->text(), "00:00:10");
}

namespace {

// Four calls; the list shows them newest first: 4 bravo, 3 charlie, 2 alpha, 1 delta.
const CallRow kMoveCalls[] = {
    {1, "Dan", " One", "00", "01", "delta", "m1", "c1.wav", "2024-01-01 10:00:00", "00:00:30"},
    {2, "Ann", " Two", "00", "02", "alpha", "m2", "c2.wav", "2024-01-02 10:00:00", "00:00:30"},
    {3, "Cid", " Three", "01", "03", "charlie", "m3", "c3.wav", "2024-01-03 10:00:00", "00:00:30"},
    {4, "Bea", " Four", "00", "04", "bravo", "m4", "c4.wav", "2024-01-04 10:00:00", "00:00:30"},
};

QString SubjectOf(const QString& seq) {
    for (const CallRow& r : kMoveCalls)
        if (QString::number(r.seq) == seq) return r.subject;
    return QString();
}

} // namespace

// However the current row moves, the highlighted row is the one shown, played, saved and deleted.
TEST_F(CallPanesTest, OneRowIsHighlightedShownPlayedSavedAndDeleted) {
    InstallFakeSoundOutput(4);
    OpenPanes();
    auto writeRecordings = [&] {
        for (const CallRow& r : kMoveCalls) {
            if (QFileInfo::exists(dlg->GetWaveDir() + "/" + r.wave)) continue;
            const int n = 8000 * 30;
            CWaveFileWriter w;
            w.Open(dlg->GetWaveDir(), r.wave);
            w.SetFormat(1, 8000, 8);
            w.WriteHeader(DWORD(n));
            w.Write(QByteArray(n, char(128)).constData(), unsigned(n));
            w.Close();
        }
    };
    auto rowOf = [&](int row) { return list->m_List.model()->index(row, 2); };
    auto click = [&](int row) {
        QTest::mouseClick(list->m_List.viewport(), Qt::LeftButton, {},
                          list->m_List.visualRect(rowOf(row)).center());
    };
    auto key = [&](Qt::Key k) { QTest::keyClick(&list->m_List, k); };
    const struct {
        const char* name;
        std::function<void()> move;
        QString seq;
    } moves[] = {
        {"click", [&] { click(1); }, "3"},
        {"click, Down, Down", [&] { click(0), key(Qt::Key_Down), key(Qt::Key_Down); }, "2"},
        {"click, Up", [&] { click(2), key(Qt::Key_Up); }, "3"},
        {"click, End", [&] { click(0), key(Qt::Key_End); }, "1"},
        {"click, Home", [&] { click(3), key(Qt::Key_Home); }, "4"},
        {"click, Page Down", [&] { click(0), key(Qt::Key_PageDown); }, "1"},
        {"click, sort by subject", [&] { click(1), list->m_List.SortItems(7, TRUE); }, "3"},
        {"click, sort by subject, Down", [&] { click(0), list->m_List.SortItems(7, TRUE), key(Qt::Key_Down); }, "3"},
        {"click, sort descending, Up", [&] { click(1), list->m_List.SortItems(7, FALSE), key(Qt::Key_Up); }, "1"},
        {"click, a row above goes", [&] { click(2), list->RemoveRows({0}); }, "2"},
        {"click, the row is deleted",
         [&] {
             click(1);
             dlg->answers = {TRUE};
             info->OnDelete();
         },
         "4"},
        {"right click", [&] { delete list->CreateRowMenu(2); }, "2"},
        {"selected by the program", [&] { list->SelectRow(3); }, "1"},
        {"selected by the program, Up", [&] { list->SelectRow(3), key(Qt::Key_Up); }, "2"},
        {"click while playing, then stop",
         [&] {
             click(0);
             dlg->OnPlay();
             ASSERT_NE(dlg->m_pStream, nullptr);
             click(2);
             // The details keep the played call while it plays.
             EXPECT_EQ(info->m_strListSeq, "4");
             dlg->OnStop();
         },
         "2"},
    };
    enum Action { Play, Save, Delete };
    for (const auto& m : moves) {
        for (Action action : {Play, Save, Delete}) {
            SCOPED_TRACE(std::string(m.name) + " then " + (action == Play ? "Play" : action == Save ? "Save" : "Delete"));
            dlg->m_pDB->Execute("delete from userlist_tbl");
            for (const CallRow& r : kMoveCalls)
                StoreCall(r);
            writeRecordings();
            Load("All");
            list->m_List.setFocus();
            m.move();
            // Highlighted, current and shown: the same call.
            ASSERT_EQ(list->m_List.GetSelectedCount(), 1);
            int pos = list->m_List.GetFirstSelectedItemPosition();
            const int selected = list->m_List.GetNextSelectedItem(pos);
            EXPECT_EQ(list->GetCellByColumnName(selected, "SEQ"), m.seq);
            EXPECT_EQ(list->m_List.currentIndex().row(), selected);
            EXPECT_EQ(list->m_nCurRow, selected);
            EXPECT_EQ(list->m_nShownRow, selected);
            EXPECT_EQ(info->m_strListSeq, m.seq);
            EXPECT_EQ(info->m_edtSubject->text(), SubjectOf(m.seq));
            const long before = Count();
            switch (action) {
            case Play:
                dlg->OnPlay();
                EXPECT_EQ(dlg->m_strPlayFile, dlg->GetWaveDir() + "/c" + m.seq + ".wav");
                EXPECT_EQ(info->m_strListSeq, m.seq);
                dlg->OnStop();
                break;
            case Save:
                info->m_edtSubject->setText("edited");
                info->OnSave();
                EXPECT_EQ(Field("select call_subject from userlist_tbl where list_seq=" + m.seq), "edited");
                EXPECT_EQ(Count("where call_subject='edited'"), 1);
                EXPECT_EQ(list->GetCellByColumnName(list->m_nCurRow, "Subject"), "edited");
                break;
            case Delete:
                dlg->answers = {TRUE};
                info->OnDelete();
                EXPECT_EQ(Count("where list_seq=" + m.seq), 0);
                EXPECT_EQ(Count(), before - 1);
                EXPECT_FALSE(Column("SEQ").contains(m.seq));
                break;
            }
        }
    }
    RemoveFakeSoundOutput();
}

TEST_F(CallPanesTest, ShowCallOfABackupRowReadsItsMemoThere) {
    OpenPanes();
    const QString path = MakeBackupDb("Tom O'Brien");
    {
        CMTDaoDatabase db;
        db.Open(path);
        StoreCall(
            {7, "Tom", " O'Brien", "00", "1", "s", "backup\r\nmemo", "w.wav", "2023-01-01 00:00:00", ""},
            &db);
    }
    LoadBackupView("Tom O'Brien");
    list->ShowCall(0);
    EXPECT_EQ(info->m_edtMemo->toPlainText(), "backup\nmemo");
    // The file went away: the call is not shown, without a word.
    info->m_edtMemo->setPlainText("kept");
    ASSERT_TRUE(QFile::remove(path));
    list->ShowCall(0);
    EXPECT_EQ(info->m_edtMemo->toPlainText(), "kept");
    EXPECT_TRUE(dlg->boxes.empty());
}

TEST_F(CallPanesTest, ColumnWidthsAreKeptAndSeqStaysHidden) {
    SetSetting("CALL_SEQ_STR", 77);
    SetSetting("CALL_NAME_STR", 123);
    OpenPanes();
    EXPECT_TRUE(list->m_List.header()->isSectionHidden(0));
    EXPECT_EQ(list->m_List.GetColumnWidth(2), 123);
    EXPECT_EQ(list->m_List.GetColumnWidth(7), 150);
    list->m_List.SetColumnWidth(3, 99);
    list->SaveColumnWidths();
    EXPECT_EQ(Setting("CALL_LNAME_STR", -1), 99);
    EXPECT_EQ(Setting("CALL_SEQ_STR", -1), 0);
    EXPECT_EQ(Setting("CALL_MEMO_STR", -1), 100);
    dlg.reset();
    OpenPanes();
    EXPECT_EQ(list->m_List.GetColumnWidth(3), 99);
    EXPECT_TRUE(list->m_List.header()->isSectionHidden(0));
}

// The headings over the columns in each language, in the order the cells are filled (the first,
// the list number, is hidden).
TEST_F(CallPanesTest, ColumnHeadingsInBothLanguages) {
    OpenPanes();
    const struct {
        int language;
        QStringList headings;
    } cases[] = {
        {2, {"Nr.", "!", "Vorname", "Nachname", "Telefon", "Datum", "Dauer", "Betreff", "Notiz"}},
        {1, {"No.", "!", "First Name", "Last Name", "Phone", "Date", "Length", "Subject", "Memo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        UseLanguage(c.language);
        EXPECT_EQ(ColumnHeadings(list->m_List.model(), 9), c.headings);
    }
}

TEST_F(CallPanesTest, NewRowsFillTheirColumnsInEitherLanguage) {
    OpenPanes();
    list->SetLanguage(2);
    info->SetLanguage(2);
    auto* header = list->m_List.model();
    EXPECT_EQ(header->headerData(2, Qt::Horizontal).toString(), "Vorname");
    EXPECT_EQ(info->m_btnSave->text(), "Speichern");
    EXPECT_EQ(dlg->m_tabUpper->GetTabBar()->tabText(0), "Anrufdetails");
    list->AddRow({5, "Eva", " Berg", "01", "0301", "Betreff", "a\r\nb", "EvaBerg_1.wav",
                  "2024-03-05 14:07:00", "00:00:05"});
    list->AddRow(
        {6, "Max", " Roth", "00", "Unknown", "", "", "MaxRoth_1.wav", "2024-03-06 14:07:00", "00:00:06"});
    EXPECT_EQ(Column("SEQ"), QStringList({"6", "5"}));
    EXPECT_EQ(Column("First Name"), QStringList({"Max", "Eva"}));
    EXPECT_EQ(Column("Phone Number"), QStringList({"", "0301"}));
    EXPECT_EQ(Column("Memo"), QStringList({"", "a b"}));
    EXPECT_EQ(list->m_List.GetItemImage(1, 1), 1);
    EXPECT_EQ(list->m_List.GetItemImage(0, 1), 0);
    EXPECT_EQ(list->GetWaveName(1), "EvaBerg_1.wav");
}

TEST_F(CallPanesTest, PanesScreenshot) {
    OpenPanes();
    for (const CallRow& r : kThreeCalls)
        StoreCall(r);
    Load("All");
    list->SelectRow(2);
    dlg->resize(900, 600);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // What the picture shows: three calls, the third one highlighted and shown above.
    EXPECT_EQ(list->GetItemCount(), 3);
    int pos = list->m_List.GetFirstSelectedItemPosition();
    EXPECT_EQ(pos ? list->m_List.GetNextSelectedItem(pos) : -1, 2);
    auto* info = dynamic_cast<CCallInfoPane*>(dlg->m_pCallInfoPage);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->m_strListSeq, list->GetCellByColumnName(2, "SEQ"));
    EXPECT_FALSE(SaveScreenshot(dlg.get(), "calls_panes").isEmpty());
}

// Dates in the user's locale and lengths are shown whole at the columns' default widths, whatever
// the month, day half or language; a width the user chose stays.
TEST_F(CallPanesTest, DatesAndLengthsShowWholeAtTheDefaultWidths) {
    SetSetting("CALL_REC_LENGTH", 30);
    OpenPanes();
    StoreCall({1, "Eva", " Berg", "00", "0301", "", "", "1.wav", "2024-09-28 23:59:58", "10:00:00"});
    StoreCall({2, "Max", " Roth", "00", "0302", "", "", "2.wav", "2024-05-01 08:00:00", "00:00:01"});
    Load("All");
    ExpectDatesAndLengthsWhole(list->m_List, 5, 5);
    EXPECT_EQ(list->m_List.GetColumnWidth(6), 30);
    list->m_List.SetColumnWidth(6, 70);
    list->SetLanguage(2);
    ExpectDatesAndLengthsWhole(list->m_List, 5, 6);
}

// A ten-digit number shows whole in the Phone Number column at its default width, in both
// languages, in the list and in the search results.
TEST_F(CallPanesTest, TenDigitNumbersShowWholeAtTheDefaultWidth) {
    OpenPanes();
    StoreCall({1, "Eva", " Berg", "00", "0401112233", "", "", "1.wav", "2024-09-28 23:59:58", "00:00:05"});
    StoreCall({2, "Max", " Roth", "00", "0888888888", "", "", "2.wav", "2024-05-01 08:00:00", "00:00:01"});
    Load("All");
    for (int language : {1, 2}) {
        SCOPED_TRACE(language);
        list->SetLanguage(language);
        EXPECT_EQ(list->GetCellByColumnName(0, "Phone Number").size(), 10);
        EXPECT_EQ(CutColumnTexts(&list->m_List, 4), "");
    }
}

// Every column sorts by its kind, ascending and descending, the same way every time: ties go by the
// list number, empty cells come first (last when descending), dates by the stored moment.
TEST_F(CallPanesTest, EveryColumnSortsByItsKindInBothDirections) {
    OpenPanes();
    const CallRow rows[] = {
        {1, "Ann", " Zed", "01", "030123", "b", "", "1.wav", "2023-12-31 23:59:30", "00:00:09"},
        {2, "ann", " Young", "00", "4567", "", "m", "2.wav", "2024-01-01 00:00:10", "00:10:00"},
        {3, QString::fromUtf8("\xc3\x89mile"), " Xu", "01", "", "a", "z", "3.wav", "1999-06-01 12:00:00", "01:00:00"},
        {4, "Bob", " Zed", "00", "0049 30 1", "b", "", "4.wav", "2024-01-01 00:00:10", "00:00:09"},
        {5, "", "", "00", "Unknown", "", "", "5.wav", "2000-01-01 00:00:00", ""},
        {6, "Bob", " Adams", "01", "4567", "a", "m", "6.wav", "2023-12-31 23:59:59", "10:00:00"},
    };
    for (const CallRow& r : rows)
        StoreCall(r);
    Load("All");
    const struct {
        int column;
        QStringList ascending;
    } cases[] = {
        {0, {"1", "2", "3", "4", "5", "6"}}, // list number
        {1, {"2", "4", "5", "1", "3", "6"}}, // issue flag: none first
        {2, {"5", "1", "2", "4", "6", "3"}}, // first name, without regard to case
        {3, {"5", "6", "3", "2", "1", "4"}}, // last name
        {4, {"3", "5", "2", "6", "1", "4"}}, // number: by value, whatever its length and spacing
        {5, {"3", "5", "1", "6", "2", "4"}}, // date: across years and midnight
        {6, {"5", "1", "4", "2", "3", "6"}}, // length
        {7, {"2", "5", "3", "6", "1", "4"}}, // subject
        {8, {"1", "4", "5", "2", "6", "3"}}, // memo
    };
    // Twice: each sort starts from the order the one before left.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(round);
            ExpectSortsBothWays(list->m_List, c.column, c.ascending, [&] { return Column("SEQ"); });
            // The issue images and the hidden cells travel with their rows.
            for (int r = 0; r < list->GetItemCount(); ++r) {
                const int seq = list->GetCellByColumnName(r, "SEQ").toInt();
                EXPECT_EQ(list->m_List.GetItemImage(r, 1), rows[seq - 1].cfg == "01" ? 1 : 0);
                EXPECT_EQ(list->GetWaveName(r), rows[seq - 1].wave);
            }
        }
    }
    // The header: a first click sorts ascending, the second descending.
    QHeaderView* header = list->m_List.header();
    for (bool ascending : {true, false}) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
        QStringList expected = cases[1].ascending;
        if (!ascending) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(Column("SEQ"), expected) << ascending;
    }
    // A recording filed meanwhile sorts by its stored moment too.
    StoreCall({7, "New", " Call", "00", "1", "", "", "7.wav", "1998-01-01 00:00:00", "00:00:01"});
    list->AddRow({7, "New", " Call", "00", "1", "", "", "7.wav", "1998-01-01 00:00:00", "00:00:01"});
    list->m_List.SortItems(5, TRUE);
    EXPECT_EQ(list->GetCellByColumnName(0, "SEQ"), "7");
}
