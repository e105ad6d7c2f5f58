/*
 * Drives the address panes of the main window for tests: rows go into the database by SQL, the
 * panes reload them, and helpers read back the widgets or the table. OpenPanes fills the pointers
 * that the pane helpers use, so it comes before them. Loading and tree filling are waited for
 * before their results are read.
 */
#include "tests/address/addressfixture.h"

#include "address/AddressPanes.h"

#include <QSignalSpy>

void AddressTest::SetUp() {
    MainWindowTest::SetUp();
    RegisterAddressPanes();
}

void AddressTest::TearDown() {
    MainWindowTest::TearDown();
    // The registration would otherwise outlast this test and reach later ones in the same process.
    PaneFactory() = CPaneFactory{};
}

void AddressTest::OpenPanes() {
    Open();
    book = dynamic_cast<CAddressBookPane*>(dlg->m_pAddressBookPage);
    entry = dynamic_cast<CAddressEntryPane*>(dlg->m_pAddressPage);
    append = dynamic_cast<CAddressAppendDlg*>(dlg->m_pAddressAppendDlg);
    tree = dynamic_cast<CUserTreeCtrl*>(dlg->m_treeUsers);
    // A pane of another type casts to null and fails here. ASSERT leaves only this function, not
    // the test that called it.
    ASSERT_TRUE(book && entry && append && tree);
    WaitLoaded();
    WaitTreeFilled();
}

void AddressTest::Store(const std::vector<ContactRow>& rows) {
    std::vector<QString> sql;
    // A null string is stored as NULL, an empty one as ''.
    auto q = [](const QString& s) { return s.isNull() ? QString("NULL") : "'" + EscapeForDb(s) + "'"; };
    // All six values go into one arg() call, so a "%2" inside a contact's text is not taken for a
    // placeholder.
    for (const ContactRow& r : rows)
        sql.push_back(
            QString("insert into address_tbl (user_seq,user_fname,user_lname,user_tel,user_mobile,user_memo) "
                    "values (%1,%2,%3,%4,%5,%6)")
                .arg(QString::number(r.seq), q(r.first), q(r.last), q(r.tel), q(r.mobile), q(r.memo)));
    dlg->m_pDB->ExecuteBatch(sql);
}

void AddressTest::Reload() {
    book->StartLoad();
    WaitLoaded();
    tree->Fill();
    tree->SetLanguage(1);
    WaitTreeFilled();
}

void AddressTest::WaitLoaded() {
    ASSERT_TRUE(WaitFor([&] { return !book->IsLoading(); }));
}

void AddressTest::WaitTreeFilled() {
    ASSERT_TRUE(WaitFor([&] { return !tree->IsFilling(); }));
}

QStringList AddressTest::Column(int column) const {
    QStringList out;
    for (int r = 0; r < book->GetItemCount(); ++r)
        out << book->m_list.GetItemText(r, column);
    return out;
}

QStringList AddressTest::TreeUsers(int root) const {
    QStringList out;
    // Null for an index with no root, which gives an empty list.
    QTreeWidgetItem* item = tree->topLevelItem(root);
    for (int i = 0; item && i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

// The clause includes its own "where" keyword; an empty string counts the whole table.
long AddressTest::Count(const QString& where) {
    CMTDaoRecordset rs(dlg->m_pDB);
    rs.Open(dbOpenDynaset, "select count(*) from address_tbl " + where);
    return rs.GetFieldLong(0);
}

QString AddressTest::Field(const QString& sql) {
    CMTDaoRecordset rs(dlg->m_pDB);
    rs.Open(dbOpenDynaset, sql);
    // The marker tells a missing row from an empty value.
    return rs.IsEOF() ? QString("<none>") : rs.GetFieldString(0);
}

void AddressTest::SelectRows(std::initializer_list<int> rows) {
    book->m_list.clearSelection();
    for (int r : rows)
        book->m_list.SetItemFlags(r, ITEM_SELECTED);
}

int AddressTest::RowOf(const QString& first) const {
    for (int r = 0; r < book->GetItemCount(); ++r)
        if (book->m_list.GetItemText(r, 0) == first) return r;
    return -1;
}

// Each trigger aborts its statement with an error. Store the contact first, as inserts of that
// name are refused too. The trigger names are fixed, so call this once per database.
void AddressTest::RefuseChangesOf(const QString& first) {
    const QString name = EscapeForDb(first);
    dlg->m_pDB->Execute("create trigger refuse_del before delete on address_tbl when old.user_fname = '" +
                        name + "' begin select raise(abort, 'contact is locked'); end");
    dlg->m_pDB->Execute("create trigger refuse_upd before update on address_tbl when old.user_fname = '" +
                        name + "' begin select raise(abort, 'contact is locked'); end");
    dlg->m_pDB->Execute("create trigger refuse_ins before insert on address_tbl when new.user_fname = '" +
                        name + "' begin select raise(abort, 'contact is locked'); end");
}

QStringList AddressTest::BoxTexts() const {
    QStringList out;
    for (const ShownBox& b : dlg->boxes)
        out << b.text;
    return out;
}
