/*
 * Gives the call tests a main window over a scratch folder and shortcuts to fill its database,
 * load the call list and read results back. A test opens the panes first, which sets the info and
 * list pointers the loading and selecting helpers rely on. It then stores rows and loads them, and
 * loading returns only once the background load has ended and its rows are in the list.
 */
#include "tests/calls/callfixture.h"

#include "app/MailDispatch.h"
#include "calls/CallPanes.h"
#include "controls/SortListCtrl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void CallPanesTest::SetUp() {
    MainWindowTest::SetUp();
    RegisterCallPanes();
}

void CallPanesTest::TearDown() {
    MainWindowTest::TearDown();
    // The factory is not a member of the fixture, so an empty one is put back; otherwise the next
    // test would start with these panes registered.
    PaneFactory() = CPaneFactory{};
}

void CallPanesTest::OpenPanes() {
    Open();
    info = dynamic_cast<CCallInfoPane*>(dlg->m_pCallInfoPage);
    list = dynamic_cast<CCallListPane*>(dlg->m_pCallListPage);
    ASSERT_TRUE(info);
    ASSERT_TRUE(list);
}

void CallPanesTest::StoreCall(const CallRow& r, CMTDaoDatabase* db) {
    if (!db) db = dlg->m_pDB;
    db->Execute(CallInsertSql(r));
}

void CallPanesTest::StoreCalls(const std::vector<CallRow>& rows) {
    std::vector<QString> sql;
    for (const CallRow& r : rows)
        sql.push_back(CallInsertSql(r));
    dlg->m_pDB->ExecuteBatch(sql);
}

QString CallPanesTest::MakeBackupDb(const QString& person) {
    QDir().mkpath(dir() + "/Backup");
    MakeDatabase("Backup/Backup_" + person + ".mdb");
    return dir() + "/Backup/Backup_" + person + ".mdb";
}

void CallPanesTest::WaitLoaded() {
    // A loaded machine may take long; the test's own time-out bounds it.
    ASSERT_TRUE(WaitFor([&] { return !list->IsLoading(); }, 120000));
    // The load is over, so its last batches are posted to the list: deliver them now.
    QCoreApplication::sendPostedEvents(&list->m_List, QEvent::MetaCall);
    QCoreApplication::processEvents();
}

void CallPanesTest::Load(const QString& user) {
    list->Refresh(user);
    WaitLoaded();
}

void CallPanesTest::LoadBackupView(const QString& person, bool allCalls) {
    // Set before Load, so the refresh already finds the backup view chosen. The flags stay set for
    // later loads on this window.
    dlg->m_bMainDbView = 0;
    dlg->m_bBackupView = 1;
    dlg->m_bAllCalls = allCalls ? 1 : 0;
    Load(person);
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
    // The condition brings its own keyword, as in "where list_seq=7"; an empty one counts the
    // whole table.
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

void CallPanesTest::MakeEmptyFile(const QString& path) {
    QDir().mkpath(QFileInfo(dir() + "/" + path).absolutePath());
    QFile file(dir() + "/" + path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

void CallPanesTest::UseFakeMailProgram() {
    QFile fake(dir() + "/fake-xdg-email");
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    // The shell's printf repeats its format for each argument, and > empties the log first, so
    // only the last call is kept.
    fake.write(QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1/mail.log'\n").arg(dir()).toUtf8());
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    dlg->m_pMail->m_strProgram = fake.fileName();
}

QString CallPanesTest::MailArguments() const {
    QFile log(dir() + "/mail.log");
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

void ExpectDatesAndLengthsWhole(CSortListCtrl& list, int dateColumn, int lengthColumn) {
    ASSERT_GT(list.GetItemCount(), 0);
    // The cast is needed because Qt's derived views make sizeHintForColumn protected; the call is
    // virtual and still measures with the list's own code.
    for (int column : {dateColumn, lengthColumn})
        EXPECT_GE(list.GetColumnWidth(column), static_cast<QAbstractItemView&>(list).sizeHintForColumn(column))
            << "column " << column << ", first cell " << list.GetItemText(0, column).toStdString();
}
