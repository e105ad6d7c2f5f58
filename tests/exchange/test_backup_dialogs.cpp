// The backup in the main window: the manual dialog and its progress, the schedule on the backup
// timer, the automatic-backup dialog, and closing while a backup runs.
#include "address/AddressPanes.h"
#include "app/MainApp.h"
#include "calls/CallPanes.h"
#include "controls/CustomTabCtrl.h"
#include "exchange/AutoBackupDlg.h"
#include "exchange/Backup.h"
#include "exchange/DiskInfoDlg.h"
#include "exchange/ManualBackupDlg.h"
#include "mainwnd/WaitProgressDlg.h"
#include "tests/mainwnd/mainfixture.h"
#include "tests/support/textfit.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <map>

namespace {

// Holds the worker after its first insert until released.
struct Gate {
    // The mutex guards open, which the test thread sets and the worker thread waits for. The flag
    // reached is atomic instead, so a test can poll it while serving events without taking the
    // lock.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> reached{false};
    // Setting open under the mutex means a worker that has just found it false cannot miss the
    // wake-up. Nothing closes the gate again, so later steps go straight through and a second
    // call, such as the one in TearDown, does no harm.
    void Release() {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
    // Runs on the worker's thread as its step hook. It raises reached before it blocks, so a test
    // that sees the flag knows a run is in progress and stays so until Release. The true it
    // returns lets the run go on; the hook of the cut-off test returns false to end it there.
    bool Pass() {
        reached = true;
        std::unique_lock l(m);
        cv.wait(l, [this] { return open; });
        return true;
    }
};

} // namespace

class BackupWindowTest : public MainWindowTest {
protected:
    // The panes are registered before OpenWindow, because the window built there must hold a
    // CBackup for the cast in OpenWindow to succeed. The folders and backup.mdb give the worker a
    // source, a target and a template.
    void SetUp() override {
        MainWindowTest::SetUp();
        RegisterCallPanes();
        RegisterBackupPanes();
        QDir().mkpath(dir() + "/Wave");
        QDir().mkpath(dir() + "/Backup");
        MakeDatabase("backup.mdb");
    }
    // A test that fails early may leave the worker blocked in the gate, and ending the window
    // waits for the worker, so the gate opens first. The pane factory is shared by the whole
    // process and is emptied for the next test.
    void TearDown() override {
        if (gate) gate->Release();
        MainWindowTest::TearDown();
        PaneFactory() = CPaneFactory{};
    }
    // Returns once the call list has loaded, so that no first load is still under way when a test
    // adds rows or waits for the reload after a backup.
    void OpenWindow() {
        Open();
        backup = dynamic_cast<CBackup*>(dlg->m_pBackup.get());
        ASSERT_TRUE(backup);
        ASSERT_TRUE(WaitFor([&] { return !dlg->m_pCallListPage->IsLoading(); }));
    }
    // The last name brings its own leading space: "Ann" and " One" are shown as "Ann One".
    // Recordings are named by first name and index (Ann_0.wav, Ann_1.wav), so contacts in one test
    // need different first names, and a contact added again after a backup reuses a name already
    // in the backup's wave folder. With zero calls just the contact is added.
    void AddContactWithCalls(const QString& first, const QString& last, int calls) {
        // The next number is the highest plus one, and ifnull makes it 1 in an empty table. Names
        // pass through EscapeForDb because an apostrophe, as in O'Three, would end the SQL text
        // early.
        dlg->m_pDB->Execute(QString("insert into address_tbl (user_seq, user_fname, user_lname) values "
                                    "((select ifnull(max(user_seq),0)+1 from address_tbl), '%1', '%2')")
                                .arg(EscapeForDb(first), EscapeForDb(last)));
        for (int i = 0; i < calls; ++i) {
            const QString wave = QString("%1_%2.wav").arg(first).arg(i);
            dlg->m_pDB->Execute(
                QString(
                    "insert into userlist_tbl values ((select ifnull(max(list_seq),0)+1 from userlist_tbl), "
                    "'%1', '%2', '00', '1', 's', 'm', '%3', '2026-01-02 03:04:05', '00:00:01')")
                    .arg(EscapeForDb(first), EscapeForDb(last), wave));
            // The file has to exist, since the tests check that a recording leaves this folder and
            // arrives in the backup's. Its content does not matter here.
            QFile f(dir() + "/Wave/" + wave);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("RIFF");
        }
    }
    long MainCalls() { return dlg->GetQueryLong("select count(*) from userlist_tbl"); }
    // The end of a backup, and of the call list's reload after it (under its own busy popup).
    bool WaitEnded(QSignalSpy& ended, int count) {
        // The count is the total since the spy was made, so a second run under the same spy waits
        // for 2. The spy must exist before the run can end, or the signal is missed and the wait
        // fails.
        return WaitFor([&] {
            return ended.count() == count && !dlg->m_pCallListPage->IsLoading() &&
                   (!dlg->m_pWaitDlg || !dlg->m_pWaitDlg->isVisible());
        });
    }
    // Puts the new dialog into the window's pointer without deleting an older one, so a test that
    // opens it twice deletes the first itself. m_bCanClose is 0 while the dialog is open, and
    // closing the dialog sets it back to 1. The result is null if the factory made another type.
    CManualBackupDlg* ShowManual() {
        dlg->m_pManualBackupDlg = PaneFactory().manualBackupDlg(dlg.get());
        dlg->m_bCanClose = 0;
        dlg->m_pManualBackupDlg->show();
        ProcessEventsFor(10);
        return qobject_cast<CManualBackupDlg*>(dlg->m_pManualBackupDlg);
    }
    // Call this before the run starts, because the hook is used from the worker's thread. It
    // ignores which step it is given, so the first one reported is where the run stops. The hook
    // keeps a plain pointer to the gate, which must therefore outlive the run.
    void HoldWorker() {
        gate = std::make_unique<Gate>();
        backup->m_Worker.m_fnStepHook = [g = gate.get()](CBackupWorker::Step, int) { return g->Pass(); };
    }
    // Writes the date under the key where the schedule looks for it, so a test can make a backup
    // due without going through the dialog.
    void SetDate(const char* name, const QDateTime& t) {
        CRegistry r;
        r.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(r.SetKey("SOFTWARE\\KSW", TRUE));
        ASSERT_TRUE(r.WriteDateTime(name, COleDateTime::FromDateTime(t)));
    }
    QDateTime Date(const char* name) {
        CRegistry r;
        r.SetRootKey(HKEY_LOCAL_MACHINE);
        r.SetKey("SOFTWARE\\KSW", TRUE);
        return r.ReadDateTime(name, COleDateTime()).ToDateTime();
    }

    // Belongs to the window and is set by OpenWindow. After dlg.reset() it points to nothing
    // usable, even when a new window has been made.
    CBackup* backup = nullptr;
    std::unique_ptr<Gate> gate;
};

// Two runs share one spy here. The first moves 2 + 1 + 1 = 4 calls of three contacts, and the
// second a single new call of one contact.
TEST_F(BackupWindowTest, ManualBackupOfAllUsersShowsItsProgressAndMovesTheCalls) {
    OpenWindow();
    AddContactWithCalls("Ann", " One", 2);
    AddContactWithCalls("Bob", " Two", 1);
    AddContactWithCalls("Cid", " O'Three", 1);
    CManualBackupDlg* m = ShowManual();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->m_cmbUser->itemText(0), "All List");
    EXPECT_EQ(m->m_cmbUser->itemText(1), "Unknown");
    // "All List", "Unknown" and the three contacts make five entries.
    EXPECT_EQ(m->m_cmbUser->count(), 5);
    EXPECT_TRUE(m->m_edtFileName->text().isEmpty());
    QSignalSpy ended(backup, &CBackup::BackupEnded);
    QTest::mouseClick(m->m_btnStart, Qt::LeftButton);
    EXPECT_FALSE(m->m_btnStart->isEnabled());
    ASSERT_TRUE(WaitEnded(ended, 1));
    EXPECT_EQ(m->m_lblPercent->text(), "100%");
    EXPECT_EQ(m->m_Progress->value(), m->m_Progress->maximum());
    // An all-users backup leaves Start off; Close is back.
    EXPECT_FALSE(m->m_btnStart->isEnabled());
    EXPECT_TRUE(m->m_btnClose->isEnabled());
    // The dialog reported; the main window's busy popup never came.
    EXPECT_TRUE(!dlg->m_pWaitDlg || !dlg->m_pWaitDlg->isVisible());
    EXPECT_EQ(MainCalls(), 0);
    EXPECT_TRUE(QFile::exists(dir() + "/Backup/Backup_Cid O'Three.mdb"));
    EXPECT_EQ(QDir(dir() + "/Backup/Wave").entryList(QDir::Files).size(), 4);
    // Choosing another user in the same dialog does not bring Start back after an all-users run;
    // the dialog has to be opened anew, as below.
    m->m_cmbUser->setCurrentIndex(m->m_cmbUser->findText("Bob Two"));
    m->OnSelChange();
    EXPECT_FALSE(m->m_btnStart->isEnabled());
    m->close();
    // One user, in the dialog opened again: his file name, and Start again afterwards.
    AddContactWithCalls("Bob", " Two", 1);
    delete dlg->m_pManualBackupDlg;
    m = ShowManual();
    m->m_cmbUser->setCurrentIndex(m->m_cmbUser->findText("Bob Two"));
    m->OnSelChange();
    EXPECT_EQ(m->m_edtFileName->text(), "Backup_Bob Two.mdb");
    // The new dialog starts from zero and keeps nothing of the earlier run's 100%.
    EXPECT_EQ(m->m_lblPercent->text(), "0%");
    QTest::mouseClick(m->m_btnStart, Qt::LeftButton);
    ASSERT_TRUE(WaitEnded(ended, 2));
    EXPECT_TRUE(m->m_btnStart->isEnabled());
    EXPECT_EQ(m->m_lblPercent->text(), "100%");
    m->close();
    EXPECT_FALSE(m->isVisible());
    EXPECT_EQ(dlg->m_bCanClose, 1);
}

// The file name shown is the file the backup writes: characters a file name cannot hold left out,
// "|" as stored, and an existing file of the person's name in another case taken as it is.
TEST_F(BackupWindowTest, ManualBackupShowsTheFileTheBackupWrites) {
    OpenWindow();
    // This file is there before the run, so the contact "Dan Roe" must be led to "Backup_dan
    // roe.mdb" even where the file system tells upper from lower case.
    ASSERT_TRUE(QFile::copy(dir() + "/backup.mdb", dir() + "/Backup/Backup_dan roe.mdb"));
    const struct {
        const char* first;
        const char* last;
        const char* shown;
    } cases[] = {
        {"Kim", " Lee:Ho?", "Backup_Kim LeeHo.mdb"},
        {"Eve", " A|B", "Backup_Eve A@()@!@B.mdb"},
        {"Dan", " Roe", "Backup_dan roe.mdb"},
    };
    for (const auto& c : cases)
        AddContactWithCalls(c.first, c.last, 1);
    CManualBackupDlg* m = ShowManual();
    ASSERT_TRUE(m);
    QSignalSpy ended(backup, &CBackup::BackupEnded);
    int runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // The list shows the name as typed, "Kim Lee:Ho?" or "Eve A|B", while the file name field
        // shows the changed form. The lookup therefore joins the raw names and does not use the
        // expected file name.
        const int index = m->m_cmbUser->findText(QString(c.first) + c.last);
        ASSERT_GE(index, 0);
        m->m_cmbUser->setCurrentIndex(index);
        m->OnSelChange();
        EXPECT_EQ(m->m_edtFileName->text(), QString::fromUtf8(c.shown));
        QTest::mouseClick(m->m_btnStart, Qt::LeftButton);
        ASSERT_TRUE(WaitEnded(ended, ++runs));
        EXPECT_EQ(m->m_edtFileName->text(), QString::fromUtf8(c.shown));
        EXPECT_TRUE(QFileInfo(dir() + "/Backup/" + c.shown).isFile());
    }
    // Exactly three files prove that no second "Backup_Dan Roe.mdb" was made beside the existing
    // one. Sorting by name here puts capitals before small letters, so "dan" comes last.
    EXPECT_EQ(QDir(dir() + "/Backup").entryList({"Backup_*"}, QDir::Files, QDir::Name),
              QStringList({"Backup_Eve A@()@!@B.mdb", "Backup_Kim LeeHo.mdb", "Backup_dan roe.mdb"}));
    EXPECT_EQ(MainCalls(), 0);
    m->close();
}

// A backup started while the address form is in front brings the call details to the front:
// the upper tab and the page below it agree, and a click on either tab shows its own page.
TEST_F(BackupWindowTest, AfterABackupTheUpperTabAndItsPageAgree) {
    RegisterAddressPanes();
    OpenWindow();
    AddContactWithCalls("Ann", " One", 1);
    CCustomTabCtrl* upper = dlg->m_tabUpper;
    QWidget* callInfo = upper->GetItemPage(0);
    QWidget* address = upper->GetItemPage(1);
    ASSERT_TRUE(callInfo && address);
    // A real click in the middle of the tab goes through the control's own handling, so the test
    // covers the page switch as a user causes it.
    auto click = [upper](int tab) {
        QTest::mouseClick(upper->GetTabBar(), Qt::LeftButton, {}, upper->GetTabBar()->tabRect(tab).center());
    };
    click(1);
    ASSERT_TRUE(address->isVisible());
    CManualBackupDlg* m = ShowManual();
    QSignalSpy ended(backup, &CBackup::BackupEnded);
    QTest::mouseClick(m->m_btnStart, Qt::LeftButton);
    ASSERT_TRUE(WaitEnded(ended, 1));
    m->close();
    EXPECT_EQ(upper->GetTabBar()->tabText(upper->GetCurSel()), "Call Info");
    EXPECT_TRUE(callInfo->isVisible());
    EXPECT_FALSE(address->isVisible());
    click(1);
    EXPECT_TRUE(address->isVisible());
    EXPECT_FALSE(callInfo->isVisible());
    click(0);
    EXPECT_TRUE(callInfo->isVisible());
    EXPECT_FALSE(address->isVisible());
}

TEST_F(BackupWindowTest, ProgressTexts) {
    OpenWindow();
    CManualBackupDlg* m = ShowManual();
    // The second number is a zero-based index, so the bar stands at i + 1 of n. The percentage is
    // cut, not rounded: (3, 1) gives 2 of 3, which is 66%. An index equal to n stretches the
    // maximum, so (3, 3) gives 4 of 4, and (0, 0) gives 1 of 1 with no division by zero.
    struct {
        int n, i;
        const char* percent;
        int value, max;
    } cases[] = {{3, 0, "33%", 1, 3},  {3, 1, "66%", 2, 3},  {3, 2, "100%", 3, 3},
                 {3, 3, "100%", 4, 4}, {0, 0, "100%", 1, 1}, {7, 6, "100%", 7, 7}};
    for (const auto& c : cases) {
        m->OnBackupProgress(c.n, c.i);
        EXPECT_EQ(m->m_lblPercent->text(), c.percent) << c.n << "/" << c.i;
        EXPECT_EQ(m->m_Progress->value(), c.value);
        EXPECT_EQ(m->m_Progress->maximum(), c.max);
    }
}

// A scheduled backup that finds the manual dialog open reports to it: the dialog cannot be closed
// or replaced until the backup has ended, and the program cannot be closed either.
TEST_F(BackupWindowTest, TheManualDialogAndTheWindowStayWhileAScheduledBackupReports) {
    OpenWindow();
    AddContactWithCalls("Ann", " One", 2);
    CManualBackupDlg* m = ShowManual();
    HoldWorker();
    SetSetting("Backup_Type", 0);
    SetSetting("Backup_period", 7);
    // Due a minute ago, so the tick called by hand on the next line starts the run without waiting
    // for the real timer.
    SetDate("Next_Backup", QDateTime::currentDateTime().addSecs(-60));
    dlg->OnTimer(TIMER_AUTO_BACKUP);
    ASSERT_TRUE(backup->IsRunning());
    ASSERT_TRUE(WaitFor([&] { return gate->reached.load(); }));
    EXPECT_FALSE(m->m_btnClose->isEnabled());
    EXPECT_FALSE(m->m_btnStart->isEnabled());
    m->close();
    QTest::keyClick(m, Qt::Key_Escape);
    EXPECT_TRUE(m->isVisible());
    // A second manual command opens nothing over it and deletes nothing.
    dlg->OnCommand(ID_BACKUP_MANUAL);
    EXPECT_EQ(dlg->m_pManualBackupDlg, m);
    // Closing the program (window or tray menu) is refused with a word.
    m->hide();
    // With the dialog hidden and this flag back at 1, the open dialog is no longer a reason to
    // refuse. What refuses the exit is the running backup alone.
    dlg->m_bCanClose = 1;
    dlg->boxes.clear();
    dlg->OnCommand(ID_FILE_EXIT);
    EXPECT_FALSE(dlg->IsEnded());
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].text, "A backup is running. The program can be closed when it has ended.");
    // The next tick starts nothing more while the worker runs.
    dlg->OnTimer(TIMER_AUTO_BACKUP);
    m->show();
    // The worker is still held at this point, so the spy is in place before the run can end.
    QSignalSpy ended(backup, &CBackup::BackupEnded);
    gate->Release();
    ASSERT_TRUE(WaitEnded(ended, 1));
    EXPECT_TRUE(m->m_btnClose->isEnabled());
    EXPECT_EQ(m->m_lblPercent->text(), "100%");
    EXPECT_EQ(MainCalls(), 0);
    // The date moved on a week, and the next tick finds nothing due.
    EXPECT_GT(Date("Next_Backup"), QDateTime::currentDateTime());
    dlg->OnTimer(TIMER_AUTO_BACKUP);
    EXPECT_FALSE(backup->IsRunning());
    m->close();
    EXPECT_FALSE(m->isVisible());
}

TEST_F(BackupWindowTest, AManualDialogDeletedDuringARunIsNotReportedTo) {
    OpenWindow();
    AddContactWithCalls("Ann", " One", 1);
    CManualBackupDlg* m = ShowManual();
    HoldWorker();
    m->OnStart();
    ASSERT_TRUE(WaitFor([&] { return gate->reached.load(); }));
    // The worker stands at the gate while its dialog goes away. The run must still end, signal
    // that end and move the call without touching the deleted dialog.
    delete dlg->m_pManualBackupDlg;
    dlg->m_pManualBackupDlg = nullptr;
    QSignalSpy ended(backup, &CBackup::BackupEnded);
    gate->Release();
    ASSERT_TRUE(WaitEnded(ended, 1));
    EXPECT_EQ(MainCalls(), 0);
}

TEST_F(BackupWindowTest, TheScheduleRunsWithTheBusyPopupAndNotWithoutADate) {
    OpenWindow();
    AddContactWithCalls("Ann", " One", 1);
    // No schedule saved: the tick does nothing.
    dlg->OnTimer(TIMER_AUTO_BACKUP);
    EXPECT_FALSE(backup->IsRunning());
    // A stored date that is no date, or no period: nothing either.
    SetSetting("Backup_Type", 1);
    // The date alone would make the backup due, so the zero period is what stops it. With the
    // period at 1 and the same date, the tick further down does start a run.
    SetSetting("Backup_period", 0);
    SetDate("Next_Month_Backup", QDateTime::currentDateTime().addDays(-40));
    dlg->OnTimer(TIMER_AUTO_BACKUP);
    EXPECT_FALSE(backup->IsRunning());
    SetSetting("Backup_period", 1);
    HoldWorker();
    dlg->OnTimer(TIMER_AUTO_BACKUP);
    ASSERT_TRUE(backup->IsRunning());
    ASSERT_TRUE(WaitFor([&] { return gate->reached.load(); }));
    ASSERT_TRUE(dlg->m_pWaitDlg);
    EXPECT_TRUE(dlg->m_pWaitDlg->isVisible());
    EXPECT_FALSE(dlg->isEnabled());
    QSignalSpy ended(backup, &CBackup::BackupEnded);
    gate->Release();
    ASSERT_TRUE(WaitEnded(ended, 1));
    EXPECT_TRUE(dlg->isEnabled());
    // The stored date was 40 days old. One month added to it would still lie at least nine days in
    // the past, so the new date has to be carried beyond the present, not moved by a single
    // period.
    EXPECT_GT(Date("Next_Month_Backup"), QDateTime::currentDateTime());
    EXPECT_EQ(MainCalls(), 0);
}

// Schedules of garbage: the tick returns at once and runs nothing, the stored values stay, and
// the Auto Backup dialog says that nothing is scheduled, in either language.
TEST_F(BackupWindowTest, AScheduleOfGarbageIsNotScheduled) {
    OpenWindow();
    AddContactWithCalls("Ann", " One", 1);
    // Sets the day number and status directly, which allows values no QDateTime can supply, such
    // as NaN or infinity. An OLE date counts days from 30 December 1899, so -800000 falls more
    // than two thousand years earlier.
    auto raw = [](double value, COleDateTime::Status status = COleDateTime::valid) {
        COleDateTime v;
        v.m_dt = value;
        v.m_status = status;
        return v;
    };
    const struct {
        const char* what;
        int type, period;
        COleDateTime next;
    } cases[] = {
        {"a monthly date before year 1", 1, 1, raw(-800000.0)},
        {"a weekly period of 0x7fffffff", 0, 0x7fffffff,
         COleDateTime::FromDateTime(QDateTime::currentDateTime().addDays(-3))},
        {"a NaN date", 0, 7, raw(std::numeric_limits<double>::quiet_NaN())},
        {"an infinite date", 1, 1, raw(std::numeric_limits<double>::infinity())},
        {"fifty months", 1, 50, COleDateTime::FromDateTime(QDateTime::currentDateTime().addDays(-3))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetSetting("Backup_Type", c.type);
        SetSetting("Backup_period", c.period);
        const char* name = c.type == 0 ? "Next_Backup" : "Next_Month_Backup";
        CRegistry r;
        r.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(r.SetKey("SOFTWARE\\KSW", TRUE));
        ASSERT_TRUE(r.WriteDateTime(name, c.next));
        dlg->OnTimer(TIMER_AUTO_BACKUP);
        EXPECT_FALSE(backup->IsRunning());
        EXPECT_EQ(MainCalls(), 1);
        const COleDateTime after = r.ReadDateTime(name, COleDateTime());
        // The bytes are compared because NaN is not equal even to itself, and a comparison with ==
        // would fail on an unchanged value.
        EXPECT_EQ(std::memcmp(&after.m_dt, &c.next.m_dt, sizeof(double)), 0);
        for (const auto& [language, text] :
             {std::pair{"English", "Not scheduled"}, {"Local Language", "Nicht geplant"}}) {
            // The language is set before the dialog is built, since its text is read straight
            // after construction.
            dlg->m_strLanguage = language;
            CAutoBackupDlg a(dlg.get());
            EXPECT_EQ(a.m_edtNext->text(), text) << language;
            a.reject();
        }
        dlg->m_strLanguage = "English";
    }
}

// The program killed after the recordings moved and before their calls left the main database:
// the next start finishes that backup before the window shows, so the user never sees (or edits)
// those calls twice.
TEST_F(BackupWindowTest, ABackupCutOffIsFinishedAtTheNextStart) {
    OpenWindow();
    AddContactWithCalls("Ann", " One", 3);
    AddContactWithCalls("Bob", " Two", 2);
    // Set on the worker's thread and read by the waiting test. It is declared here because the
    // hook refers to it until the window, and with it the worker, is gone.
    std::atomic<bool> cut{false};
    backup->m_Worker.m_fnStepHook = [&cut](CBackupWorker::Step step, int) {
        // Earlier steps pass. Returning false at AfterMove ends the run where a killed program
        // would have stopped: the recordings are in the backup folder, the journal remains and the
        // main database still lists the calls.
        if (step != CBackupWorker::AfterMove) return true;
        cut = true;
        return false;
    };
    backup->RunAutoBackup();
    ASSERT_TRUE(WaitFor([&] { return cut.load(); }));
    dlg.reset();
    ASSERT_TRUE(QFile::exists(dir() + "/Backup.journal"));
    ASSERT_TRUE(QFile::exists(dir() + "/Backup/Wave/Ann_0.wav"));

    // A second window over the same folder plays the next start of the program. InitDialog alone
    // must do the recovery, so the window is not shown before the checks.
    dlg = std::make_unique<CTestDlg>();
    dlg->InitDialog();
    // Before the window shows.
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(MainCalls(), 0);
    EXPECT_FALSE(QFile::exists(dir() + "/Backup.journal"));
    EXPECT_TRUE(dlg->boxes.empty());
    for (const char* file : {"Backup_Ann One.mdb", "Backup_Bob Two.mdb"}) {
        CMTDaoDatabase db;
        db.Open(dir() + "/Backup/" + file);
        CMTDaoRecordset rs(&db);
        // One row answers both questions: the number of calls, and the number of integrity rows
        // that say "ok". An intact database gives exactly one such row, hence the 1 expected
        // below.
        rs.Open(dbOpenDynaset, "select count(*), (select count(*) from pragma_integrity_check "
                               "where integrity_check = 'ok') from userlist_tbl");
        EXPECT_EQ(rs.GetFieldLong(0), QString(file).contains("Ann") ? 3 : 2) << file;
        EXPECT_EQ(rs.GetFieldLong(1), 1) << file;
    }
    EXPECT_EQ(QDir(dir() + "/Backup/Wave").entryList(QDir::Files).size(), 5);
    EXPECT_TRUE(QDir(dir() + "/Wave").entryList(QDir::Files).isEmpty());
    EXPECT_EQ(dlg->GetQueryString("pragma integrity_check"), "ok");
}

TEST_F(BackupWindowTest, ClosingTheProgramWaitsForAHeldBackup) {
    OpenWindow();
    AddContactWithCalls("Ann", " One", 3);
    HoldWorker();
    backup->RunAutoBackup();
    ASSERT_TRUE(WaitFor([&] { return gate->reached.load(); }));
    // The window goes while the worker still runs: it is released and waited for.
    QTimer::singleShot(50, [g = gate.get()] { g->Release(); });
    dlg.reset();
    // The recording has left the source folder and is in the backup, so the held run was carried
    // on and not dropped.
    EXPECT_FALSE(QFile::exists(dir() + "/Wave/Ann_0.wav"));
    EXPECT_TRUE(QFile::exists(dir() + "/Backup/Wave/Ann_0.wav"));
}

// The next backup's date reads with a four-digit year, at the moment stored.
TEST(AutoBackupNextDate, FourDigitYearInEachLocale) {
    // The locale is passed in, so the result does not depend on the machine. The 1 December cases
    // show the difference in the day: "1 Dec" without a leading zero, "01.12." with one.
    const struct {
        const char* locale;
        QDateTime stored;
        const char* shown;
    } cases[] = {
        {"C", QDateTime(QDate(2027, 2, 14), QTime(0, 0, 30)), "14 Feb 2027 00:00:30"},
        {"C", QDateTime(QDate(2031, 12, 1), QTime(23, 59, 59)), "1 Dec 2031 23:59:59"},
        {"de_DE", QDateTime(QDate(2027, 2, 14), QTime(0, 0, 30)), "14.02.2027 00:00:30"},
        {"de_DE", QDateTime(QDate(2031, 12, 1), QTime(23, 59, 59)), "01.12.2031 23:59:59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAutoBackupDlg::NextDateText(c.stored, QLocale(c.locale)), c.shown) << c.locale;
}

TEST_F(BackupWindowTest, AutoBackupDialogStoresTheChosenScheduleOnlyOnOk) {
    OpenWindow();
    SetSetting("Backup_Type", 1);
    SetSetting("Backup_period", 3);
    SetDate("Next_Month_Backup", QDateTime(QDate(2027, 2, 14), QTime(5, 0, 30)));
    {
        CAutoBackupDlg a(dlg.get());
        EXPECT_TRUE(a.m_rdoMonthly->isChecked());
        EXPECT_EQ(a.m_cmbMonths->currentText(), "3");
        EXPECT_EQ(a.m_cmbMonthDay->currentText(), "14");
        EXPECT_FALSE(a.m_cmbWeekday->isEnabled());
        const QString shown =
            QLocale::system().name() == "de_DE" ? "14.02.2027 05:00:30" : "14 Feb 2027 05:00:30";
        EXPECT_EQ(a.m_edtNext->text(), shown);
        // These choices are made and then rejected; the stored type must still be monthly
        // afterwards.
        a.OnWeekly();
        a.m_cmbWeekday->setCurrentIndex(5); // Friday
        a.reject();
    }
    EXPECT_EQ(Setting("Backup_Type", -1), 1);
    {
        CAutoBackupDlg a(dlg.get());
        a.OnWeekly();
        EXPECT_EQ(a.m_cmbWeekday->currentText(), "Sunday");
        a.m_cmbWeekday->setCurrentIndex(5);
        // The current time is passed in. From Wednesday 16 December 2026 the next Friday is the
        // 18th, and the run is set for 00:00:30. Weekly is stored as a period of 7 days, and the
        // date of the monthly schedule stays as it was.
        a.OnOK(QDateTime(QDate(2026, 12, 16), QTime(14, 0)));
    }
    EXPECT_EQ(Setting("Backup_Type", -1), 0);
    EXPECT_EQ(Setting("Backup_period", -1), 7);
    EXPECT_EQ(Date("Next_Backup"), QDateTime(QDate(2026, 12, 18), QTime(0, 0, 30)));
    EXPECT_EQ(Date("Next_Month_Backup"), QDateTime(QDate(2027, 2, 14), QTime(5, 0, 30)));
}

// The dialog shows the moment the backup runs: first the stored one (00:00:30, as OK stores it),
// then, at each change of the choices, the one OK would store, which OK then stores.
TEST_F(BackupWindowTest, AutoBackupDialogShowsTheMomentTheBackupRunsAndFollowsTheChoice) {
    OpenWindow();
    const bool german = QLocale::system().name() == "de_DE";
    {
        // Nothing stored yet: nothing runs, and the dialog says so.
        CAutoBackupDlg fresh(dlg.get());
        EXPECT_EQ(fresh.m_edtNext->text(), "Not scheduled");
    }
    SetSetting("Backup_Type", 0);
    SetSetting("Backup_period", 7);
    SetDate("Next_Backup", QDateTime(QDate(2026, 12, 18), QTime(0, 0, 30)));
    SetDate("Next_Month_Backup", QDateTime(QDate(2027, 2, 14), QTime(0, 0, 30)));
    CAutoBackupDlg a(dlg.get());
    // A Wednesday afternoon.
    a.m_fnNow = [] { return QDateTime(QDate(2026, 12, 16), QTime(14, 0)); };
    a.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&a));
    EXPECT_EQ(a.m_edtNext->text(), german ? "18.12.2026 00:00:30" : "18 Dec 2026 00:00:30");
    // The steps build on each other and must keep their order. At 14:00 on Wednesday the 16th,
    // that day's 00:00:30 has passed, so Wednesday means the 23rd. Three months from December, on
    // day 1, is 1 March 2027. Going back to weekly starts from Sunday, not from the weekday chosen
    // before.
    const struct {
        const char* what;
        std::function<void()> choose;
        const char* en;
        const char* de;
    } steps[] = {
        {"Monday", [&] { a.m_cmbWeekday->setCurrentIndex(1); }, "21 Dec 2026 00:00:30",
         "21.12.2026 00:00:30"},
        {"Wednesday, today but past its hour", [&] { a.m_cmbWeekday->setCurrentIndex(3); },
         "23 Dec 2026 00:00:30", "23.12.2026 00:00:30"},
        {"monthly: one month, day 1", [&] { a.m_rdoMonthly->click(); }, "1 Jan 2027 00:00:30",
         "01.01.2027 00:00:30"},
        {"three months", [&] { a.m_cmbMonths->setCurrentIndex(2); }, "1 Mar 2027 00:00:30",
         "01.03.2027 00:00:30"},
        {"weekly again: Sunday", [&] { a.m_rdoWeekly->click(); }, "20 Dec 2026 00:00:30",
         "20.12.2026 00:00:30"},
        {"Friday", [&] { a.m_cmbWeekday->setCurrentIndex(5); }, "18 Dec 2026 00:00:30",
         "18.12.2026 00:00:30"},
    };
    for (const auto& step : steps) {
        step.choose();
        EXPECT_EQ(a.m_edtNext->text(), german ? step.de : step.en) << step.what;
    }
    // The longest date of each language's usual clock reads whole, and so does the label beside it.
    for (const auto& [lang, date] : {std::pair{"English", "12/20/2026 12:00:30 AM"},
                                     std::pair{"Local Language", "20.12.2026 00:00:30"}}) {
        dlg->m_strLanguage = lang;
        CAutoBackupDlg shown(dlg.get());
        shown.show();
        shown.ShowNextText(date);
        EXPECT_EQ(CutLineText(shown.m_edtNext).toStdString(), "") << lang;
        ExpectTextsFit(&shown, lang);
    }
    // OK stores what the last choice showed, Monday the 21st, although monthly was tried in
    // between. The monthly date keeps its stored value.
    a.m_cmbWeekday->setCurrentIndex(1);
    a.m_btnOk->click();
    EXPECT_EQ(Date("Next_Backup"), QDateTime(QDate(2026, 12, 21), QTime(0, 0, 30)));
    EXPECT_EQ(Date("Next_Month_Backup"), QDateTime(QDate(2027, 2, 14), QTime(0, 0, 30)));
}

TEST_F(BackupWindowTest, ScreenshotsOfTheThreeDialogsInBothLanguages) {
    // Each dialog's title and one caption, as a user reads them.
    const std::map<QString, std::pair<QString, QString>> kWords = {
        {"backup_auto_en", {"Auto Backup", "Cancel"}},
        {"backup_auto_de", {"Automatische Sicherung", "Abbrechen"}},
        {"backup_manual_en", {"Manual Backup", "Close"}},
        {"backup_manual_de", {"Manuelle Sicherung", "Schließen"}},
        {"backup_diskinfo_en", {"Disk Info", "Close"}},
        {"backup_diskinfo_de", {"Speicherplatz", "Schließen"}},
    };
    OpenWindow();
    // A very long name strains the widths of the user list and the file name. It needs no calls,
    // since no backup is run here.
    AddContactWithCalls("Bartholomew", " Featherstonehaugh-Cholmondeley", 0);
    for (const char* language : {"English", "Local Language"}) {
        dlg->m_strLanguage = language;
        const QString suffix = QString(language) == "English" ? "en" : "de";
        std::vector<std::pair<QString, std::unique_ptr<QDialog>>> dialogs;
        dialogs.emplace_back("backup_auto", PaneFactory().autoBackupDlg(dlg.get()));
        dialogs.emplace_back("backup_manual", PaneFactory().manualBackupDlg(dlg.get()));
        dialogs.emplace_back("backup_diskinfo", PaneFactory().diskInfoDlg(dlg.get()));
        // The cast is unchecked and relies on the manual dialog being the second one added above.
        auto* m = static_cast<CManualBackupDlg*>(dialogs[1].second.get());
        // Entries 0 and 1 are "All List" and "Unknown", so 2 is the long-named contact. The
        // progress call then leaves the bar partly filled, at 66%, for the picture.
        m->m_cmbUser->setCurrentIndex(2);
        m->OnSelChange();
        m->OnBackupProgress(3, 1);
        for (auto& [name, d] : dialogs) {
            d->show();
            ProcessEventsFor(20);
            // Every text fits its control.
            for (QLabel* l : d->findChildren<QLabel*>()) {
                if (l->isVisible() && !l->text().isEmpty()) {
                    EXPECT_LE(l->sizeHint().width(), l->width())
                        << name.toStdString() << ": " << l->text().toStdString();
                }
            }
            for (QAbstractButton* b : d->findChildren<QAbstractButton*>()) {
                if (b->isVisible()) {
                    // The text's own width plus 8 pixels must fit, which leaves some room for the
                    // frame around it.
                    EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width())
                        << name.toStdString() << ": " << b->text().toStdString();
                }
            }
            const QString shot = name + "_" + suffix;
            const auto words = kWords.find(shot);
            ASSERT_NE(words, kWords.end()) << shot.toStdString();
            ExpectCaptions(d.get(), words->second.first, words->second.second, shot);
            ExpectTextsFit(d.get());
            SaveScreenshot(d.get(), shot);
            d->hide();
        }
    }
    dlg->m_strLanguage = "English";
}
