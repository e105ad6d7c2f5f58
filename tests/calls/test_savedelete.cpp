// Save and Delete of the call details, in the main database and in a backup database.
#include "tests/calls/callfixture.h"

#include <QFileInfo>

class CallEditTest : public CallPanesTest {
protected:
    void Fill(CMTDaoDatabase* db = nullptr) {
        for (int i = 1; i <= 4; ++i)
            StoreCall({i, "Tom", " Kay", "00", "1", QString("s%1").arg(i), "", "w.wav",
                       QString("2024-01-0%1 10:00:00").arg(i), "00:00:01"},
                      db);
    }
    // Four calls of Tom Kay in the main database and in his backup database, whose calls are
    // shown; returns the backup's path.
    QString OpenFilledBackupView() {
        OpenPanes();
        Fill();
        const QString path = MakeBackupDb("Tom Kay");
        {
            CMTDaoDatabase db;
            db.Open(path);
            Fill(&db);
        }
        LoadBackupView("Tom Kay", false);
        return path;
    }
    QString Subject(int seq, CMTDaoDatabase* db = nullptr) {
        return UnescapeFromDb(
            Field(QString("select call_subject from userlist_tbl where list_seq=%1").arg(seq), db));
    }
};

TEST_F(CallEditTest, SaveWritesTheShownCallAndItsRow) {
    OpenPanes();
    Fill();
    Load("All");
    list->SelectRow(1); // list_seq 3
    info->m_edtSubject->setText("Bob's | deal");
    info->m_edtMemo->setPlainText("one\ntwo");
    info->m_chkIssue->setChecked(true);
    info->OnSave();
    EXPECT_TRUE(dlg->boxes.empty());
    EXPECT_EQ(Subject(3), "Bob's | deal");
    EXPECT_EQ(Field("select call_memo from userlist_tbl where list_seq=3"), "one\r\ntwo");
    EXPECT_EQ(Field("select cfg_code from userlist_tbl where list_seq=3"), "01");
    EXPECT_EQ(Subject(4), "s4");
    EXPECT_EQ(list->GetCellByColumnName(1, "Subject"), "Bob's | deal");
    EXPECT_EQ(list->GetCellByColumnName(1, "Memo"), "one two");
    EXPECT_EQ(list->m_List.GetItemImage(1, 1), 1);
    EXPECT_EQ(info->m_edtMemo->toPlainText(), "one\ntwo");
}

TEST_F(CallEditTest, SaveRefusals) {
    OpenPanes();
    Fill();
    Load("All");
    // Nothing selected.
    list->m_List.clearSelection();
    info->OnSave();
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].text, "Select one of the list!");
    // A list number that is no number is refused, not put into the statement.
    list->SelectRow(0);
    list->m_List.SetItemText(0, 0, "4 or 1=1");
    info->m_edtSubject->setText("changed");
    info->OnSave();
    ASSERT_EQ(dlg->boxes.size(), 2u);
    EXPECT_EQ(dlg->boxes[1].text, "Select one of the list!");
    EXPECT_EQ(Count("where call_subject='changed'"), 0);
    // While REC is disabled Save does nothing at all.
    list->m_List.SetItemText(0, 0, "4");
    dlg->m_btnRec->setEnabled(false);
    info->OnSave();
    EXPECT_EQ(dlg->boxes.size(), 2u);
    EXPECT_EQ(Subject(4), "s4");
}

TEST_F(CallEditTest, SaveInTheBackupViewChangesTheBackupOnly) {
    const QString path = OpenFilledBackupView();
    list->SelectRow(0);
    info->m_edtSubject->setText("in backup");
    info->OnSave();
    EXPECT_TRUE(dlg->boxes.empty());
    {
        CMTDaoDatabase db;
        db.Open(path);
        EXPECT_EQ(Subject(4, &db), "in backup");
    }
    EXPECT_EQ(Subject(4), "s4");
    // The file went away meanwhile: the warning, nothing changes.
    ASSERT_TRUE(QFile::remove(path));
    info->m_edtSubject->setText("lost");
    info->OnSave();
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].text, "Database file is not exist!");
    EXPECT_EQ(list->GetCellByColumnName(0, "Subject"), "in backup");
}

TEST_F(CallEditTest, DeleteRemovesTheSelectedCalls) {
    OpenPanes();
    Fill();
    Load("All");
    // Cancelled: nothing happens.
    SelectRows({0});
    dlg->answers = {FALSE};
    info->OnDelete();
    EXPECT_EQ(Count(), 4);
    EXPECT_EQ(list->GetItemCount(), 4);

    SelectRows({0, 1, 3});
    info->OnDelete();
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Count("where list_seq=2"), 1);
    EXPECT_EQ(Column("SEQ"), QStringList({"2"}));
    // The list then shows its first call.
    EXPECT_EQ(info->m_strListSeq, "2");
    EXPECT_EQ(info->m_edtSubject->text(), "s2");

    // The last one: the details and the caller displays are emptied.
    SelectRows({0});
    info->OnDelete();
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(info->m_edtSubject->text(), "");
    EXPECT_EQ(dlg->m_edtName->text(), "");
    EXPECT_EQ(dlg->m_edtTime->text(), "");

    // Nothing selected.
    info->OnDelete();
    EXPECT_EQ(dlg->boxes.back().text, "Select one of the list!");
}

TEST_F(CallEditTest, DeleteInTheBackupView) {
    const QString path = OpenFilledBackupView();
    SelectRows({0, 2});
    info->OnDelete();
    {
        CMTDaoDatabase db;
        db.Open(path);
        EXPECT_EQ(Count(QString(), &db), 2);
        EXPECT_EQ(Count("where list_seq in (1, 3)", &db), 2);
    }
    EXPECT_EQ(Count(), 4);
    EXPECT_EQ(Column("SEQ"), QStringList({"3", "1"}));
    EXPECT_FALSE(info->m_pBackupDb);

    // Its file is missing: nothing is removed, nothing said.
    ASSERT_TRUE(QFile::remove(path));
    const size_t boxes = dlg->boxes.size();
    SelectRows({0});
    info->OnDelete();
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(dlg->boxes.size(), boxes + 1); // the question only
}

// A deleted call's recording stays in its folder, in the main database's view and in the
// backup view alike.
TEST_F(CallEditTest, DeleteLeavesTheRecordingInItsFolder) {
    OpenPanes();
    StoreCall({1, "Tom", " Kay", "00", "1", "s1", "", "kay1.wav", "2024-01-01 10:00:00", "00:00:01"});
    const QString path = MakeBackupDb("Tom Kay");
    {
        CMTDaoDatabase db;
        db.Open(path);
        StoreCall({2, "Tom", " Kay", "00", "1", "s2", "", "kay2.wav", "2024-01-02 10:00:00", "00:00:01"},
                  &db);
    }
    MakeEmptyFile("Wave/kay1.wav");
    MakeEmptyFile("Backup/Wave/kay2.wav");
    const struct {
        bool backupView;
        const char* file;
    } cases[] = {{false, "Wave/kay1.wav"}, {true, "Backup/Wave/kay2.wav"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.backupView)
            LoadBackupView("Tom Kay", false);
        else
            Load("All");
        ASSERT_EQ(list->GetItemCount(), 1);
        SelectRows({0});
        dlg->answers = {TRUE};
        info->OnDelete();
        EXPECT_EQ(list->GetItemCount(), 0) << "the call is deleted";
        EXPECT_TRUE(QFileInfo(dir() + "/" + c.file).isFile());
    }
    EXPECT_EQ(Count(), 0);
    CMTDaoDatabase db;
    db.Open(path);
    EXPECT_EQ(Count(QString(), &db), 0);
}
