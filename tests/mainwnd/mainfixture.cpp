/*
 * Gives each test a fresh program folder, database and global state, and undoes the process-wide
 * hooks afterwards. Open must come before the helpers that work through dlg, such as SetClientSize
 * and UseLanguage, while settings meant for the start are written before it. The screenshot
 * helpers switch the language through the window's own handlers and check the shown texts.
 */
#include "tests/mainwnd/mainfixture.h"

#include "app/MainApp.h"
#include "mainwnd/TrayIcon.h"
#include "tests/support/textfit.h"

#include <QFileInfo>
#include <QMenuBar>
#include <QTest>

void MainWindowTest::SetUp() {
    ProgramFolder::SetUp();
    MakeDatabase();
    theApp.SetLanguage(1);
    // No notification area unless a test gives one.
    CTrayIcon::SetAvailabilityCheck([] { return false; });
    // These are globals, so values left by an earlier test would carry over.
    g_bUsePassword = 0;
    g_bPwExit = 0;
    g_strPassword.clear();
    // The handler captures this, so TearDown has to put the previous one back before the fixture
    // goes.
    m_previousBoxHandler = SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned) {
        systemBoxes.push_back(caption + "|" + text);
        return 1;
    });
}

void MainWindowTest::TearDown() {
    // The window goes first, while the box handler and the program folder it may use are still in
    // place.
    dlg.reset();
    SetMessageBoxHandler(m_previousBoxHandler);
    CTrayIcon::SetAvailabilityCheck(nullptr);
    theApp.SetLanguage(1);
    ProgramFolder::TearDown();
}

CTestDlg* MainWindowTest::Open() {
    dlg = std::make_unique<CTestDlg>();
    dlg->InitDialog();
    dlg->show();
    ProcessEventsFor(20);
    return dlg.get();
}

void MainWindowTest::SetSetting(const QString& name, int value) {
    CRegistry r;
    r.SetRootKey(HKEY_LOCAL_MACHINE);
    // A failed ASSERT leaves only this helper; the test itself runs on, marked as failed.
    ASSERT_TRUE(r.SetKey("SOFTWARE\\KSW", TRUE));
    ASSERT_TRUE(r.WriteInt(name, value));
}

void MainWindowTest::SetSetting(const QString& name, const QString& value) {
    CRegistry r;
    r.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(r.SetKey("SOFTWARE\\KSW", TRUE));
    ASSERT_TRUE(r.WriteString(name, value));
}

int MainWindowTest::Setting(const QString& name, int def) {
    CRegistry r;
    r.SetRootKey(HKEY_LOCAL_MACHINE);
    r.SetKey("SOFTWARE\\KSW", TRUE);
    return r.ReadInt(name, def);
}

QString MainWindowTest::Setting(const QString& name, const QString& def) {
    CRegistry r;
    r.SetRootKey(HKEY_LOCAL_MACHINE);
    r.SetKey("SOFTWARE\\KSW", TRUE);
    return r.ReadString(name, def);
}

void MainWindowTest::SetClientSize(int cx, int cy) {
    // The menu bar takes its height from the window: for cy 600 and a menu 22 high the window
    // becomes 622 high.
    dlg->resize(cx, cy + dlg->MenuBar()->sizeHint().height());
    ProcessEventsFor(10);
}

void MainWindowTest::UseLanguage(int language) {
    if (language == 1)
        dlg->OnLanguageEnglish();
    else
        dlg->OnLanguageLocal();
}

void MainWindowTest::ScreenshotsInBothLanguages(QWidget* w, const QString& name, const ShownWords& english,
                                               const ShownWords& german) {
    ScreenshotsInBothLanguages([w] { return w; }, name, english, german);
}

void MainWindowTest::ScreenshotsInBothLanguages(const std::function<QWidget*()>& open, const QString& name,
                                               const ShownWords& english, const ShownWords& german) {
    // English comes last, so the main window is left in English.
    for (int language : {2, 1}) {
        UseLanguage(language);
        // Called after the switch, so a window built here is made in the new language.
        QWidget* w = open();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w)) << name.toStdString();
        DeliverPosted();
        const ShownWords& words = language == 1 ? english : german;
        const QString shot = name + (language == 1 ? "_en" : "_de");
        ExpectCaptions(w, words.title, words.caption, shot);
        ExpectTextsFit(w, shot);
        EXPECT_TRUE(QFileInfo::exists(SaveScreenshot(w, shot))) << shot.toStdString();
        w->hide();
    }
}
