#pragma once
// A main window with the call panes, over a scratch program folder.
#include "app/MainApp.h"
#include "calls/CallInfoPane.h"
#include "calls/CallListPane.h"
#include "tests/calls/callrows.h"
#include "tests/mainwnd/mainfixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

class CallPanesTest : public MainWindowTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Builds the window with both panes.
    void OpenPanes();
    // Writes a call row as stored (texts escaped here) into the database file at path, or the main one.
    void StoreCall(const CallRow& r, CMTDaoDatabase* db = nullptr);
    // Many rows in one transaction.
    void StoreCalls(const std::vector<CallRow>& rows);
    // Makes <backup folder>/Backup_<person>.mdb and returns its path.
    QString MakeBackupDb(const QString& person);
    // Loads the list for the user and waits until every row is in.
    void Load(const QString& user);
    // Loads the person's calls from the backup database, as the backup view shows them; allCalls
    // is the view's all-calls flag.
    void LoadBackupView(const QString& person, bool allCalls = true);
    void WaitLoaded();
    // Cell texts of the list by column name, top to bottom.
    QStringList Column(const QString& name) const;
    long Count(const QString& where = QString(), CMTDaoDatabase* db = nullptr);
    QString Field(const QString& sql, CMTDaoDatabase* db = nullptr);
    void SelectRows(std::initializer_list<int> rows);
    // An empty file (a recording) at the path inside the program folder, its folders made.
    void MakeEmptyFile(const QString& path);
    // Mail goes to a stand-in program that writes its arguments, one a line, to a log.
    void UseFakeMailProgram();
    // The arguments the stand-in mail program was last given.
    QString MailArguments() const;

    CCallInfoPane* info = nullptr;
    CCallListPane* list = nullptr;
};

class CSortListCtrl;
// The Date and Length cells of every row are shown whole (the column as wide as the list's own
// measure of its cells).
void ExpectDatesAndLengthsWhole(CSortListCtrl& list, int dateColumn, int lengthColumn);
