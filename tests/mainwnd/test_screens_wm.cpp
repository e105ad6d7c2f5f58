// What a user sees under a real window manager: the main window, the address pane and the dialogs
// around them, framed by openbox on a private X server, in English under the C locale and in
// German under de_DE.UTF-8. The pictures (frame included) go to artifacts/wm for a person to look
// at; every text is checked to be shown whole.
//
// The window is built in a child run of this program: Qt picks its display when it starts, so the
// child starts on the X server that this test started with openbox.
#include "Subsystems.h"
#include "address/AddressBookPane.h"
#include "calls/CallEditDlg.h"
#include "calls/CallSearchDlg.h"
#include "controls/CustomTabCtrl.h"
#include "exchange/AutoBackupDlg.h"
#include "exchange/Backup.h"
#include "exchange/ManualBackupDlg.h"
#include "mainwnd/AboutDlg.h"
#include "mainwnd/CautionDlg.h"
#include "options/OptionDlg.h"
#include "tests/calls/callfixture.h"
#include "tests/support/textfit.h"
#include "tests/support/xserver.h"

#include <QDir>
#include <QFileDialog>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// The child's side: the whole program's panes, one language.
class ScreensChild : public CallPanesTest {
protected:
    void SetUp() override {
        CallPanesTest::SetUp();
        RegisterSubsystems();
    }
    // Shows the window, waits until openbox has framed and drawn it, checks that no text is cut
    // and saves the screen's picture of the frame and what is in it.
    void Shoot(QWidget* w, const QString& name) {
        SCOPED_TRACE(name.toStdString());
        w->show();
        w->raise();
        w->activateWindow();
        // Generous waits: on a loaded machine Xvfb and openbox get little time.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 30000));
        // The frame only makes the picture whole; Qt may learn of it late under load, so its
        // absence is said, not failed (the placement test checks what openbox does).
        if (!WaitFor([w] { return w->frameGeometry().top() < w->geometry().top(); }, 20000))
            std::fprintf(stderr, "%s: openbox's frame not seen, the picture shows the window only\n",
                         qPrintable(name));
        ASSERT_TRUE(WaitFor([w] { return w->isActiveWindow(); }, 30000));
        DeliverPosted();
        const QString shot = name + m_suffix;
        ExpectTextsFit(w, shot);
        const QRect frame = w->frameGeometry();
        const QPixmap picture =
            w->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        EXPECT_TRUE(picture.save(ArtifactsDir() + "/" + shot + ".png")) << shot.toStdString();
    }
    QString m_suffix;
};

TEST_F(ScreensChild, DISABLED_MainWindowAndDialogs) {
    const int language = qEnvironmentVariableIntValue("KSW_SCREEN_LANGUAGE");
    ASSERT_TRUE(language == 1 || language == 2);
    m_suffix = language == 1 ? "_en" : "_de";
    OpenPanes();
    UseLanguage(language);
    StoreCall({7, "Anna", " Berg", "00", "0401112233", "Angebot", "Rückruf bis Freitag\r\nzweite Zeile",
               "w.wav", "2026-03-05 10:11:12", "00:01:02"});
    dlg->m_pDB->Execute(
        "insert into address_tbl (user_seq,user_fname,user_lname,user_tel,user_mobile,user_memo) "
        "values (1,'Anna',' Berg','0401112233','0888888888','Einkauf und Vertrieb')");
    Load("All");
    auto* book = dynamic_cast<CAddressBookPane*>(dlg->m_pAddressBookPage);
    ASSERT_TRUE(book);
    book->StartLoad();
    ASSERT_TRUE(WaitFor([&] { return !book->IsLoading(); }));
    dlg->SetOuterSize(800, 600);

    // The main window at its start size, the call list in front, then the address pane.
    dlg->m_tabUpper->GetTabBar()->setCurrentIndex(0);
    dlg->m_tabLower->GetTabBar()->setCurrentIndex(0);
    list->SelectRow(0);
    Shoot(dlg.get(), "main");
    dlg->m_tabUpper->GetTabBar()->setCurrentIndex(1);
    dlg->m_tabLower->GetTabBar()->setCurrentIndex(1);
    book->SelectRow(0);
    DeliverPosted();
    Shoot(dlg.get(), "main_address");

    // Fields longer than their place show their start.
    dlg->m_pDB->Execute("update address_tbl set user_tel='01701234567', user_company='Müller & Söhne GmbH'");
    book->StartLoad();
    ASSERT_TRUE(WaitFor([&] { return !book->IsLoading(); }));
    book->SelectRow(0);
    DeliverPosted();
    Shoot(dlg.get(), "main_address_long_fields");

    // A manual backup started while the address form is in front: afterwards the upper tab and
    // its page are the call details.
    if (!QFile::exists(dir() + "/backup.mdb")) MakeDatabase("backup.mdb");
    auto* backupRun = dynamic_cast<CBackup*>(dlg->m_pBackup.get());
    ASSERT_TRUE(backupRun);
    dlg->m_pManualBackupDlg = PaneFactory().manualBackupDlg(dlg.get());
    auto* manual = qobject_cast<CManualBackupDlg*>(dlg->m_pManualBackupDlg);
    ASSERT_TRUE(manual);
    manual->show();
    bool ended = false;
    QObject::connect(backupRun, &CBackup::BackupEnded, [&ended] { ended = true; });
    manual->OnStart();
    ASSERT_TRUE(WaitFor([&] { return ended; }, 60000));
    Shoot(manual, "manual_backup_done");
    manual->close();
    ASSERT_TRUE(WaitFor([&] { return !list->IsLoading(); }, 60000));
    EXPECT_EQ(dlg->m_tabUpper->GetCurSel(), 0);
    EXPECT_TRUE(dlg->m_tabUpper->GetItemPage(0)->isVisible());
    EXPECT_FALSE(dlg->m_tabUpper->GetItemPage(1)->isVisible());
    Shoot(dlg.get(), "main_after_backup");
    dlg->m_tabUpper->GetTabBar()->setCurrentIndex(0);
    dlg->m_tabLower->GetTabBar()->setCurrentIndex(0);

    // The caution box about the missing recorder (the window is usable after it).
    dlg->OnDeviceLost(0, 0);
    Shoot(dlg->m_pCautionDlg, "caution");
    dlg->m_pCautionDlg->m_btnOk->click();

    CAboutDlg about(dlg.get());
    Shoot(&about, "about");
    about.hide();

    CAutoBackupDlg backup(dlg.get());
    Shoot(&backup, "auto_backup");
    backup.hide();

    list->SelectRow(0);
    CCallListEditDlg edit(dlg.get());
    edit.m_nListSeq = 7;
    edit.OnInitDialog();
    Shoot(&edit, "call_edit");
    edit.hide();

    CCallSearchDlg search(dlg.get());
    Shoot(&search, "call_search");
    search.hide();

    COptionDlg options(dlg.get());
    Shoot(&options, "options");
    options.hide();

    // Qt's own dialogs, as Save As and the folder browser show them.
    QFileDialog save(dlg.get(), "Save As", dir());
    save.setAcceptMode(QFileDialog::AcceptSave);
    Shoot(&save, "qt_save_as");
    save.hide();
    QFileDialog folder(dlg.get(), QString(), dir());
    folder.setFileMode(QFileDialog::Directory);
    folder.setOption(QFileDialog::ShowDirsOnly);
    Shoot(&folder, "qt_folder");
    folder.hide();
}

// The parent's side: the X server, openbox, and one child run a language.
TEST(ScreensUnderWm, MainWindowAndDialogsInBothLanguages) {
    for (const char* tool : {"Xvfb", "openbox", "xprop"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    CXServer x;
    if (!x.Start(false, "1280x1024x24")) GTEST_SKIP() << "Xvfb did not start";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x.Display());
    QProcess wm;
    wm.setProcessEnvironment(env);
    wm.start("openbox", {});
    ASSERT_TRUE(WaitFor(
        [&] {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            p.waitForFinished(5000);
            return p.readAllStandardOutput().contains("window id");
        },
        10000))
        << "openbox did not start";
    const QString pictures = ArtifactsDir() + "/wm";
    QDir().mkpath(pictures);
    const struct {
        int language;
        const char* locale;
    } runs[] = {{1, "C.UTF-8"}, {2, "de_DE.UTF-8"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.locale);
        QProcessEnvironment childEnv = env;
        childEnv.insert("QT_QPA_PLATFORM", "xcb");
        childEnv.insert("KSW_TEST_LOCALE", run.locale);
        childEnv.insert("KSW_SCREEN_LANGUAGE", QString::number(run.language));
        childEnv.insert("KSW_ARTIFACTS", pictures);
        QProcess child;
        child.setProcessEnvironment(childEnv);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(
            QCoreApplication::applicationFilePath(),
            {"--gtest_also_run_disabled_tests", "--gtest_filter=ScreensChild.DISABLED_MainWindowAndDialogs"});
        ASSERT_TRUE(child.waitForFinished(240000));
        const QByteArray out = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    }
    wm.terminate();
    wm.waitForFinished(5000);
}

} // namespace
