// A caller handed in by another program becomes or updates a contact.
#include "tests/address/addressfixture.h"

#include "address/ContactTable.h"

class HandInTest : public AddressTest {
protected:
    void HandIn(const char* text) {
        QByteArray bytes(text);
        SendMessage(dlg.get(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&bytes));
    }
    QString Tel(int seq) {
        return ContactText(Field(QString("select user_tel from address_tbl where user_seq=%1").arg(seq)));
    }
};

TEST_F(HandInTest, Cases) {
    const QString kTaken = "Another contact has this telephone number. OK takes the number from the other contact and gives it to this one.";
    const QString kReplace = "Same date exist. Do you want to replace it ?";
    const struct {
        const char* what;
        const char* text;
        std::vector<BOOL> answers;
        QStringList boxes; // the questions asked, in order
        long contacts;     // rows in the table afterwards
        QString newTel;    // Tel of the handed-in person ("<none>" when not a contact)
        QString heldTel;   // Tel of Held Elsewhere (seq 1) afterwards
        QString knownTel;  // Tel of Kim Known (seq 2) afterwards
    } cases[] = {
        {"new name, free number", "#:0301#:Neu#:Mann", {}, {}, 4, "0301", "0555", "0444"},
        {"new name, number held, OK", "#:0555#:Neu#:Mann", {TRUE}, {kTaken}, 4, "0555", "", "0444"},
        {"new name, number held, Cancel",
         "#:0555#:Neu#:Mann",
         {FALSE},
         {kTaken},
         4,
         "",
         "0555",
         "0444"},
        {"known contact, Mobile equals the number", "#:0170#:Kim#:Known", {}, {}, 3, "0444", "0555", "0444"},
        {"known contact, Tel equals the number", "#:0444#:kim#:known", {}, {}, 3, "0444", "0555", "0444"},
        {"known contact, other number, Cancel",
         "#:0999#:Kim#:Known",
         {FALSE},
         {kReplace},
         3,
         "0444",
         "0555",
         "0444"},
        {"known contact, other number, OK",
         "#:0999#:kim#:KNOWN",
         {TRUE},
         {kReplace},
         3,
         "0999",
         "0555",
         "0999"},
        {"known contact without numbers gets a held one after consent",
         "#:0555#:No#:Numbers",
         {TRUE},
         {kTaken},
         3,
         "0555",
         "",
         "0444"},
        {"known contact, no number: the stored numbers stay",
         "#:#:Kim#:Known",
         {},
         {},
         3,
         "0444",
         "0555",
         "0444"},
        {"a last name alone makes a contact", "#:0302#:#:O'Hara|x", {}, {}, 4, "0302", "0555", "0444"},
    };
    OpenPanes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dlg->m_pDB->Execute("delete from address_tbl");
        Store({{1, "Held", " Elsewhere", "0555", "", ""},
               {2, "Kim", " Known", "0444", "0170", "memo"},
               {3, "No", " Numbers", "", "", ""}});
        Reload();
        dlg->boxes.clear();
        dlg->answers = c.answers;
        HandIn(c.text);
        QStringList asked;
        for (const ShownBox& b : dlg->boxes)
            asked << b.text;
        EXPECT_EQ(asked, c.boxes);
        EXPECT_EQ(Count(), c.contacts);
        const QString first = dlg->m_strFirstName, last = dlg->m_strLastName;
        CContact person;
        if (ReadContact(dlg->m_pDB, first + last, &person)) {
            EXPECT_EQ(person.tel, c.newTel);
        }
        EXPECT_EQ(Tel(1), c.heldTel);
        EXPECT_EQ(Tel(2), c.knownTel);
        EXPECT_EQ(Field("select user_memo from address_tbl where user_seq=2"), "memo");
        // List and tree follow the table.
        EXPECT_EQ(book->GetItemCount(), c.contacts);
        EXPECT_EQ(TreeUsers(2).size(), c.contacts + 1);
        const int held = RowOf("Held");
        EXPECT_EQ(book->GetCellByColumnName(held, "Tel"), c.heldTel);
        // Every row of the person shows its Tel.
        for (int r = 0; r < book->GetItemCount(); ++r) {
            if (first.isEmpty() || book->m_list.GetItemText(r, 0).compare(first, Qt::CaseInsensitive) != 0)
                continue;
            EXPECT_EQ(book->m_list.GetItemText(r, CAddressBookPane::COL_TEL), c.newTel);
        }
    }
    // The last case: the stored form of a last name alone.
    EXPECT_EQ(Count("where user_fname='' and user_lname=' O''Hara@()@!@x'"), 1);
}

// Names that differ only in case, beyond ASCII too, are the stored contact: its spelling stays.
TEST_F(HandInTest, NamesInAnotherCaseAreTheStoredContact) {
    OpenPanes();
    Store({{1, "Jürgen", " Müller", "0444", "0170", ""}, {2, "Sean", " O'Neil", "0555", "", ""}});
    Reload();
    const struct {
        const char* text;
        int seq;
        const char* tel;
    } cases[] = {{"#:0999#:JÜRGEN#:MÜLLER", 1, "0999"}, {"#:0888#:SEAN#:O'NEIL", 2, "0888"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        dlg->boxes.clear();
        dlg->answers = {TRUE};
        HandIn(c.text);
        EXPECT_EQ(BoxTexts(), QStringList{"Same date exist. Do you want to replace it ?"});
        EXPECT_EQ(Count(), 2);
        EXPECT_EQ(Tel(c.seq), c.tel);
    }
    EXPECT_EQ(Column(0), (QStringList{"Jürgen", "Sean"}));
    EXPECT_EQ(book->GetCellByColumnName(0, "Tel"), "0999");
    EXPECT_EQ(TreeUsers(2), (QStringList{"Jürgen Müller", "Sean O'Neil", "Unknown"}));
}

TEST_F(HandInTest, RefusedInsertChangesNeitherListNorTree) {
    OpenPanes();
    RefuseChangesOf("Locked");
    HandIn("#:0301#:Locked#:Out");
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_TRUE(dlg->boxes[0].text.contains("contact is locked"));
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(book->GetItemCount(), 0);
    EXPECT_EQ(TreeUsers(2), QStringList({"Unknown"}));
}

TEST_F(HandInTest, FloodOfQuestionsIsAskedOneAtATimeAndBounded) {
    OpenPanes();
    Store({{2, "Kim", " Known", "0444", "", ""}});
    Reload();
    dlg->boxes.clear();
    // While the first question is open a peer floods the window with texts that each ask again.
    const int flood = 3000;
    bool flooded = false;
    dlg->whileOpen = [&] {
        if (flooded) return;
        flooded = true;
        for (int i = 0; i < flood; ++i)
            HandIn(QString("#:1%1#:Kim#:Known").arg(i, 4, 10, QChar('0')).toUtf8().constData());
    };
    HandIn("#:0999#:Kim#:Known");
    EXPECT_EQ(dlg->maxOpenBoxes, 1);
    // The first text, then the ones that found room while it was open, each asked once.
    ASSERT_EQ(dlg->boxes.size(), size_t(1 + CMainDlg::kMaxQueuedCallerTexts));
    for (const ShownBox& b : dlg->boxes)
        EXPECT_EQ(b.text, "Same date exist. Do you want to replace it ?");
    EXPECT_EQ(Tel(2), QString("1%1").arg(CMainDlg::kMaxQueuedCallerTexts - 1, 4, 10, QChar('0')));
    // The window takes texts again afterwards.
    dlg->boxes.clear();
    HandIn("#:0777#:Kim#:Known");
    EXPECT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(Tel(2), "0777");
}

// A contact stored with a NUL in its name before the imports kept control characters out is
// listed, shown and deleted like any other; callers handed in while it sorts first are filed
// without a database error.
TEST_F(HandInTest, AContactHoldingANulIsShownAndDeletedAndCallersStillFiled) {
    OpenPanes();
    const QString nul = QString("A") + QChar(0) + "nn";
    Store({{1, nul, " Lee", "0301", "", "a memo"}, {2, "Bob", " B", "2", "", ""}});
    Reload();
    ASSERT_EQ(RowOf(nul), 0);
    book->OnClickList(0);
    EXPECT_EQ(entry->GetItemText(IDC_ADDR_MEMO), "a memo");
    book->SelectRow(0);
    EXPECT_EQ(entry->GetItemText(IDC_ADDR_TEL), "0301");
    HandIn("#:0999#:Neu#:Mann");
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(Tel(3), "0999");
    SelectRows({RowOf(nul)});
    dlg->answers = {TRUE};
    entry->OnDelete();
    EXPECT_EQ(Count("where user_seq = 1"), 0);
    EXPECT_EQ(Column(0), QStringList({"Bob", "Neu"}));
    // Only the delete's question was asked: no database error anywhere.
    EXPECT_EQ(BoxTexts(), QStringList({"Are you sure you want to delete the selected item?"}));
}
