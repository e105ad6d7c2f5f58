#include "tests/calls/callfixture.h"

#include "calls/CallPanes.h"

#include <QDir>

void CallPanesTest::SetUp() {
    MainWindowTest::SetUp();
    RegisterCallPanes();
}

void CallPanesTest::TearDown() {
    MainWindowTest::TearDown();
    PaneFactory() = CPaneFactory{};
}

void CallPanesTest::OpenPanes() {
    Open();
    info = dynamic_cast<CCallInfoPane*>(dlg->m_pCallInfoPage);
    list = dynamic_cast<CCallListPane*>(dlg->m_pCallListPage);
    ASSERT_TRUE(info);
    ASSERT_TRUE(list);
}

QString CallPanesTest::InsertSql(const CallRow& r) {
    auto q = [](const QString& s) { return "'" + EscapeForDb(s) + "'"; };
    return QString("insert into userlist_tbl values (%1, %2, %3, %4, %5, %6, %7, %8, %9, %10)")
        .arg(QString::number(r.seq), q(r.first), q(r.last), q(r.cfg.isEmpty() ? "00" : r.cfg), q(r.phone),
             q(r.subject), q(r.memo), q(r.wave), q(r.date), q(r.length));
}

void CallPanesTest::StoreCall(const CallRow& r, CMTDaoDatabase* db) {
    if (!db) db = dlg->m_pDB;
    db->Execute(InsertSql(r));
}

void CallPanesTest::StoreCalls(const std::vector<CallRow>& rows) {
    std::vector<QString> sql;
    for (const CallRow& r : rows)
        sql.push_back(InsertSql(r));
    dlg->m_pDB->ExecuteBatch(sql);
}

QString CallPanesTest::MakeBackupDb(const QString& person) {
    QDir().mkpath(dir() + "/Backup");
    MakeDatabase("Backup/Backup_" + person + ".mdb");
    return dir() + "/Backup/Backup_" + person + ".mdb";
}

void CallPanesTest::WaitLoaded() {
    ASSERT_TRUE(WaitFor([&] { return !list->IsLoading(); }));
    // The last batches are queued for the list.
    ProcessEventsFor(20);
}

void CallPanesTest::Load(const QString& user) {
    list->Refresh(user);
    WaitLoaded();
}

QStringList CallPanesTest::Column(const QString& name) const {
    QStringList out;
    for (int r = 0; r < list->GetItemCount(); ++r)
        out << list->GetCellByColumnName(r, name);
    return out;
}

long CallPanesTest::Count(const QString& where, CMTDaoDatabase* db) {
    if (!db) db = dlg->m_pDB;
    CMTDaoRecordset rs(db);
    rs.Open(dbOpenDynaset, "select count(*) from userlist_tbl " + where);
    return rs.GetFieldLong(0);
}

QString CallPanesTest::Field(const QString& sql, CMTDaoDatabase* db) {
    if (!db) db = dlg->m_pDB;
    CMTDaoRecordset rs(db);
    rs.Open(dbOpenDynaset, sql);
    return rs.IsEOF() ? QString("<none>") : rs.GetFieldString(0);
}

void CallPanesTest::SelectRows(std::initializer_list<int> rows) {
    list->m_List.clearSelection();
    for (int r : rows)
        list->m_List.SetItemFlags(r, ITEM_SELECTED);
}
