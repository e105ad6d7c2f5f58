// The address-entry pane: Update with the one-number-one-contact rule, and Delete.
#include "tests/address/addressfixture.h"

#include "address/ContactTable.h"
#include "tests/support/textfit.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>

#include "controls/CustomTabCtrl.h"

// Works the entry pane the way a user does: a row of the list is selected and clicked, fields are
// changed, and Update or Delete runs with prepared answers to its questions. Afterwards the table,
// the list, the tree and the pane itself are compared, since a change or a refusal has to reach
// all of them alike. Other tests cover the keys, and how a text longer than its field is drawn.
class EntryTest : public AddressTest {
protected:
    QString Tel(const QString& first) {
        return ContactText(Field("select user_tel from address_tbl where user_fname='" + first + "'"));
    }
    // A failed ASSERT in a helper leaves only the helper, so the calling test goes on. Select and
    // click are both needed: the pane's handlers work on the selection, and the click fills the
    // fields.
    void Show(const QString& first) {
        const int row = RowOf(first);
        ASSERT_GE(row, 0);
        SelectRows({row});
        book->OnClickList(row);
    }
};

TEST_F(EntryTest, UpdateWithANumberOthersHold) {
    const struct {
        const char* what;
        const char* tel;
        std::vector<BOOL> answers;
        int questions;
        const char* annTel;
        const char* bobTel;
        const char* cidTel;
    } cases[] = {
        {"own number: nothing asked", "111", {}, 0, "111", "222", "222"},
        {"held by two others, Cancel: both keep it", "222", {FALSE}, 1, "111", "222", "222"},
        {"held by two others, OK: asked once, moved", " 222 ", {TRUE}, 1, " 222 ", "", ""},
    };
    // The typed " 222 " matches the stored 222, so blanks around a number do not count when
    // holders are looked for, yet it is stored as typed. Bob and Cid both hold it, but there is
    // one question for both, and OK empties both.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened once; the later passes start from a fresh table in the same window.
        if (!dlg) OpenPanes();
        dlg->m_pDB->Execute("delete from address_tbl");
        Store({{1, "Ann", " O'Neil", "111", "", ""},
               {2, "Bob", " B", "222", "", ""},
               {3, "Cid", " C", "222", "", ""}});
        Reload();
        Show("Ann");
        entry->SetItemText(IDC_ADDR_TEL, c.tel, TRUE);
        entry->SetItemText(IDC_ADDR_JOB, "Boss", TRUE);
        // Goes in with its line break, which the table and the pane keep while the list shows a
        // blank.
        entry->SetItemText(IDC_ADDR_MEMO, "two\r\nlines", TRUE);
        dlg->boxes.clear();
        dlg->answers = c.answers;
        entry->OnUpdate();
        EXPECT_EQ(int(dlg->boxes.size()), c.questions);
        if (c.questions) {
            EXPECT_EQ(dlg->boxes[0].text, "Another contact has this telephone number. OK takes the number from the other contact and gives it to this one.");
        }
        EXPECT_EQ(Tel("Ann"), c.annTel);
        EXPECT_EQ(Tel("Bob"), c.bobTel);
        EXPECT_EQ(Tel("Cid"), c.cidTel);
        // Every other field is saved in any case; the list shows what the database holds.
        EXPECT_EQ(Field("select job_title from address_tbl where user_fname='Ann'"), "Boss");
        EXPECT_EQ(Field("select user_memo from address_tbl where user_fname='Ann'"), "two\r\nlines");
        EXPECT_EQ(book->GetCellByColumnName(RowOf("Ann"), "Tel"), c.annTel);
        EXPECT_EQ(book->GetCellByColumnName(RowOf("Bob"), "Tel"), c.bobTel);
        EXPECT_EQ(book->GetCellByColumnName(RowOf("Cid"), "Tel"), c.cidTel);
        EXPECT_EQ(book->GetCellByColumnName(RowOf("Ann"), "Memo"), "two lines");
        EXPECT_EQ(entry->GetItemText(IDC_ADDR_MEMO), "two\r\nlines");
    }
}

TEST_F(EntryTest, UpdateAndDeleteWithoutASelectedRowOnlyWarn) {
    OpenPanes();
    Store({{1, "Ann", " A", "1", "", ""}});
    Reload();
    // Rows are loaded but none is selected. Each handler shows its own warning, which gives the
    // same text twice, and no delete question is asked.
    entry->OnUpdate();
    entry->OnDelete();
    EXPECT_EQ(BoxTexts(), QStringList({"Select one of the list!", "Select one of the list!"}));
    EXPECT_EQ(Count(), 1);
}

TEST_F(EntryTest, RefusedUpdateChangesNothing) {
    OpenPanes();
    Store({{1, "Ann", " A", "111", "", ""}, {2, "Bob", " B", "222", "", ""}});
    Reload();
    RefuseChangesOf("Ann");
    Show("Ann");
    entry->SetItemText(IDC_ADDR_TEL, "222", TRUE);
    // Agrees to take Bob's number, so the update gets as far as the database before it is refused.
    // The first box is the question, the second the refusal.
    dlg->answers = {TRUE};
    entry->OnUpdate();
    ASSERT_EQ(dlg->boxes.size(), 2u);
    EXPECT_TRUE(dlg->boxes[1].text.contains("contact is locked"));
    // The number was not taken from Bob either: one transaction.
    EXPECT_EQ(Tel("Bob"), "222");
    // The list is checked as well, since it must not show a move that was undone.
    EXPECT_EQ(book->GetCellByColumnName(RowOf("Bob"), "Tel"), "222");
    EXPECT_EQ(book->GetCellByColumnName(RowOf("Ann"), "Tel"), "111");
}

TEST_F(EntryTest, DeleteRemovesTheSelectedContactsFromTableListAndTree) {
    OpenPanes();
    Store({{1, "Ann", " A", "", "", ""},
           {2, "Bob", " B", "", "", ""},
           {3, "Cid", " C", "", "", ""},
           {4, "Dan", QString(), "", "", ""}});
    Reload();
    // The rows are not all next to each other, so removing one shifts those below it. Dan has no
    // last name, which makes sure that a delete also finds a NULL one.
    SelectRows({RowOf("Ann"), RowOf("Cid"), RowOf("Dan")});
    dlg->answers = {TRUE};
    entry->OnDelete();
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Column(0), QStringList({"Bob"}));
    EXPECT_EQ(TreeUsers(0), QStringList({"Bob B", "Unknown"}));
    EXPECT_EQ(TreeUsers(2), QStringList({"Bob B", "Unknown"}));
    // With the shown contact gone, the pane moves on to the one that is left instead of keeping
    // deleted data.
    EXPECT_EQ(entry->GetItemText(IDC_ADDR_FNAME), "Bob");
    // Bob is now the only row. Deleting him shows what an empty list does: the pane is cleared.
    SelectRows({0});
    dlg->answers = {TRUE};
    entry->OnDelete();
    EXPECT_EQ(book->GetItemCount(), 0);
    EXPECT_EQ(entry->GetItemText(IDC_ADDR_FNAME), "");
}

TEST_F(EntryTest, DeleteCancelledOrFailingInTheMiddleLeavesTableListAndTreeAgreeing) {
    OpenPanes();
    Store({{1, "Ann", " A", "", "", ""}, {2, "Bob", " B", "", "", ""}, {3, "Cid", " C", "", "", ""}});
    Reload();
    // All three are selected so that the locked Bob lies between two contacts that could be
    // deleted. Ann and Cid have to survive with him.
    SelectRows({0, 1, 2});
    dlg->answers = {FALSE};
    entry->OnDelete();
    EXPECT_EQ(Count(), 3);
    RefuseChangesOf("Bob");
    dlg->answers = {TRUE};
    entry->OnDelete();
    // The boxes are not cleared between the runs: the cancelled question, the confirmed one and
    // the database's refusal make three.
    ASSERT_EQ(dlg->boxes.size(), 3u);
    EXPECT_TRUE(dlg->boxes[2].text.contains("contact is locked"));
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(Column(0), QStringList({"Ann", "Bob", "Cid"}));
    EXPECT_EQ(TreeUsers(0), QStringList({"Ann A", "Bob B", "Cid C", "Unknown"}));
    EXPECT_EQ(TreeUsers(2), QStringList({"Ann A", "Bob B", "Cid C", "Unknown"}));
}

TEST_F(EntryTest, EnterAndEscapeDoNothing) {
    OpenPanes();
    // Brings the address page to the front, because the pane has to be visible for the check that
    // Escape does not hide it.
    dlg->m_tabUpper->GetTabBar()->setCurrentIndex(1);
    ASSERT_TRUE(entry->isVisible());
    auto* tel = static_cast<QLineEdit*>(entry->Item(IDC_ADDR_TEL));
    tel->setFocus();
    QTest::keyClick(tel, Qt::Key_Return);
    QTest::keyClick(tel, Qt::Key_Escape);
    EXPECT_TRUE(entry->isVisible());
    EXPECT_TRUE(dlg->boxes.empty());
    // The memo is the exception: Enter makes a line break there, and it reads back as a carriage
    // return and line feed.
    auto* memo = static_cast<QPlainTextEdit*>(entry->Item(IDC_ADDR_MEMO));
    memo->setFocus();
    QTest::keyClicks(memo, "a");
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, "b");
    EXPECT_EQ(entry->GetItemText(IDC_ADDR_MEMO), "a\r\nb");
}

namespace {
// Empty when the field's picture shows `text` from its first character: its left part matches
// a twin field of the same size and font that holds only the longest start of the text that it
// shows whole (so the twin cannot scroll).
QString StartShown(QLineEdit* field, const QString& text) {
    // Copies what affects how the text is drawn, from font and margins to palette and size. A
    // difference in one of these would show up as a wrong pixel although the text is right.
    QLineEdit twin;
    twin.setFont(field->font());
    twin.setTextMargins(field->textMargins());
    twin.setFrame(field->hasFrame());
    twin.setAlignment(field->alignment());
    twin.setReadOnly(field->isReadOnly());
    twin.setEnabled(field->isEnabled());
    twin.setPalette(field->palette());
    twin.setStyle(field->style());
    twin.resize(field->size());
    QString start = text;
    twin.setText(start);
    // Drops one character at a time from the end until nothing is cut off, which leaves the
    // longest start that fits.
    while (!start.isEmpty() && !CutLineText(&twin).isEmpty()) {
        start.chop(1);
        twin.setText(start);
    }
    // A text that fits whole would look the same from either end and prove nothing, so it is
    // reported as a failure.
    if (start == text) return "the text fits the field whole: " + text;
    const QImage want = twin.grab().toImage();
    const QImage got = field->grab().toImage();
    // The columns up to the end of the start that fits; the last glyph may touch the next one.
    const int width = field->contentsRect().left() + field->textMargins().left() +
                      field->fontMetrics().horizontalAdvance(start.chopped(1));
    // Stops at the first pixel that differs and names its place. Only the columns of the shared
    // start are compared, because beyond them the real field goes on with text the twin does not
    // have.
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < got.height(); ++y)
            if (got.pixel(x, y) != want.pixel(x, y))
                return QString("\"%1\" does not show \"%2\" first (pixel %3,%4)")
                    .arg(field->text(), start)
                    .arg(x)
                    .arg(y);
    return {};
}
} // namespace

// The fields the program fills show a text longer than the field from its start, also when they
// were filled while the address page was behind the call details.
TEST_F(EntryTest, AFieldTheProgramFillsShowsItsTextFromTheStart) {
    OpenPanes();
    Store({{1, "Anna", " Berg", "01701234567", "04012345678901", ""}});
    dlg->m_pDB->Execute("update address_tbl set user_company='Müller & Söhne GmbH', "
                        "user_email='anna.berg@mueller-und-soehne-gmbh.example.de'");
    Reload();
    // Puts the call details in front, so the fields are filled while hidden. A field may scroll to
    // its end when it is filled, and this has to be right once the page is shown.
    dlg->m_tabUpper->SetCurFocus(0);
    ASSERT_FALSE(entry->isVisible());
    SelectRows({0});
    book->ShowRow(0);
    dlg->m_tabUpper->SetCurFocus(1);
    ASSERT_TRUE(entry->isVisible());
    const struct {
        int id;
        const char* text;
    } fields[] = {{IDC_ADDR_TEL, "01701234567"},
                  {IDC_ADDR_MOBILE, "04012345678901"},
                  {IDC_ADDR_COMPANY, "Müller & Söhne GmbH"},
                  {IDC_ADDR_EMAIL, "anna.berg@mueller-und-soehne-gmbh.example.de"}};
    for (const auto& f : fields) {
        auto* edit = static_cast<QLineEdit*>(entry->Item(f.id));
        // Makes sure the whole text arrived before its picture is judged; a shortened text could
        // otherwise pass for one shown from its start.
        ASSERT_EQ(edit->text(), QString::fromUtf8(f.text));
        EXPECT_EQ(StartShown(edit, QString::fromUtf8(f.text)).toStdString(), "") << f.text;
    }
    SaveScreenshot(dlg->m_tabUpper, "address_long_fields");
}
