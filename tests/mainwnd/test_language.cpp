/*
 * Checks that the main window's texts follow the chosen language, both on a switch while it is
 * open and when a stored choice is read at start. A switch goes through OnCommand with a language
 * command, then the tests read the texts straight from the widgets and the choice back from the
 * settings. Where the start is under test, the setting or the language file has to be written
 * before Open. Other tests set up a state first, such as a running recording, the simple layout or
 * an open caution box, and check that the switch respects it.
 */
#include "tests/mainwnd/mainfixture.h"

#include "app/MainApp.h"
#include "mainwnd/CautionDlg.h"
#include "mainwnd/MainStatusBar.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Collects the top-level menu titles in bar order, so one comparison covers their number, order
// and text.
QStringList MenuBarTexts(CTestDlg* d) {
    QStringList out;
    for (QAction* a : d->MenuBar()->actions())
        out << a->text();
    return out;
}

// Qt's own dialogs and boxes (file dialogs, the folder browser, standard buttons) follow the
// window's language, and go back to English with it.
TEST_F(MainWindowTest, QtsOwnTextsFollowTheLanguage) {
    const QString qm = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm";
    // Without Qt's German catalogue its dialogs would stay English whatever the window does, so
    // the test is skipped rather than failed.
    if (!QFileInfo::exists(qm)) GTEST_SKIP() << qm.toStdString() << " is not installed (qt6-translations-l10n)";
    CTestDlg* d = Open();
    // Builds a new box and a new file dialog on each call, so the texts come from the translation
    // in force at that moment and not from widgets made before the switch. Neither is shown.
    auto texts = [] {
        QMessageBox box(QMessageBox::Question, "t", "x", QMessageBox::Ok | QMessageBox::Cancel);
        QFileDialog files;
        // Only Qt's own file dialog has child widgets; a native one would leave findChildren
        // nothing to read.
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setAcceptMode(QFileDialog::AcceptSave);
        QStringList out{box.button(QMessageBox::Cancel)->text()};
        for (QDialogButtonBox* b : files.findChildren<QDialogButtonBox*>())
            for (QAbstractButton* button : b->buttons())
                out << button->text();
        return out;
    };
    d->OnCommand(ID_LANGUAGE_LOCAL);
    // The message box's Cancel comes first, then the file dialog's Save and Cancel. The ampersand
    // marks the shortcut letter and is part of the text.
    EXPECT_EQ(texts(), QStringList({"Abbrechen", "S&peichern", "Abbrechen"}));
    d->OnCommand(ID_LANGUAGE_ENGLISH);
    EXPECT_EQ(texts(), QStringList({"Cancel", "&Save", "Cancel"}));
}

TEST_F(MainWindowTest, SwitchToLocalLanguageAndBack) {
    CTestDlg* d = Open();
    EXPECT_EQ(MenuBarTexts(d), QStringList({"File", "View", "Controls", "Tools", "About"}));
    d->OnCommand(ID_LANGUAGE_LOCAL);
    EXPECT_EQ(d->m_strLanguage, "Local Language");
    // Read while the window is still open: the switch itself stores the choice, without waiting
    // for the close.
    EXPECT_EQ(Setting("Language", QString()), "Local Language");
    EXPECT_EQ(MenuBarTexts(d), QStringList({"Datei", "Ansicht", "Steuerung", "Extras", "Hilfe"}));
    EXPECT_EQ(d->GetItemText(IDC_LABEL_NUMBER), "Telefonnummer");
    EXPECT_EQ(d->GetItemText(IDC_LABEL_TIME), "Aufnahmezeit");
    EXPECT_EQ(d->m_btnRec->text(), "Aufnahme");
    EXPECT_EQ(d->m_btnStop->toolTip(), "Stopp");
    EXPECT_EQ(d->MenuCommand(ID_FILE_EXIT)->text(), "Beenden");
    EXPECT_EQ(d->MenuCommand(ID_SEARCH_CALL_LIST)->text(), "Anrufliste") << "the export key's text";
    EXPECT_EQ(d->MenuCommand(ID_SEARCH_ADDRESS_BOOK)->text(), "Adressbuch");
    EXPECT_EQ(d->MenuCommand(ID_VOLUME_UP)->text(), "Lauter");
    EXPECT_EQ(d->MenuCommand(ID_VIEW_SIMPLE_MODE)->text(), "Einfache Ansicht");
    // Items addressed by position inside their popups.
    QMenu* file = d->MenuBar()->actions()[0]->menu();
    // Qt counts separators as actions too, so an item or separator added higher up in a menu
    // shifts these positions.
    EXPECT_EQ(file->actions()[0]->text(), "Neu");
    EXPECT_EQ(file->actions()[4]->text(), "Drucken");
    EXPECT_EQ(d->MenuBar()->actions()[2]->menu()->actions()[5]->text(), "Lautstärke");
    EXPECT_EQ(d->MenuBar()->actions()[3]->menu()->actions()[2]->text(), "Sprache");
    // Message texts, toolbar and status bar follow.
    EXPECT_EQ(theApp.Msg("#:CAUTION"), "Achtung");
    EXPECT_EQ(d->ToolbarButton(ID_BACKUP_MANUAL)->text(), "Sicherung");
    EXPECT_EQ(d->StatusBar()->PaneText(0), "  Bereit");
    SaveScreenshot(d, "main_german_full");

    // The same window goes back, so English has to replace German texts already set.
    d->OnCommand(ID_LANGUAGE_ENGLISH);
    EXPECT_EQ(Setting("Language", QString()), "English");
    EXPECT_EQ(MenuBarTexts(d), QStringList({"File", "View", "Controls", "Tools", "About"}));
    EXPECT_EQ(d->m_btnRec->text(), "Record");
    EXPECT_EQ(d->StatusBar()->PaneText(0), "  Ready");
}

// The transport's states come back after a switch either way, and also when the settings do not
// keep what was written.
TEST_F(MainWindowTest, SwitchKeepsTransportButtonStates) {
    CTestDlg* d = Open();
    const struct {
        const char* state;
        bool idle; // Record and Play on, Stop and Hold off; a recording the other way round
        UINT command;
        // The states as the settings hold them, "1" for enabled. While recording, Record is off
        // and Hold on, which gives "0" and "1".
        QString recStored, holdStored;
    } cases[] = {
        {"recording, to German", false, ID_LANGUAGE_LOCAL, "0", "1"},
        {"idle, to English", true, ID_LANGUAGE_ENGLISH, "1", "0"},
    };
    // Both cases share one window: the second starts in the German left by the first, which makes
    // its command a real change of language.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        const auto arrange = [&] {
            d->m_btnRec->setEnabled(c.idle);
            d->m_btnPlay->setEnabled(c.idle);
            d->m_btnStop->setEnabled(!c.idle);
            d->m_btnHold->setEnabled(!c.idle);
        };
        const auto expectKept = [&] {
            EXPECT_EQ(d->m_btnRec->isEnabled(), c.idle);
            EXPECT_EQ(d->m_btnPlay->isEnabled(), c.idle);
            EXPECT_EQ(d->m_btnStop->isEnabled(), !c.idle);
            EXPECT_EQ(d->m_btnHold->isEnabled(), !c.idle);
        };
        arrange();
        d->OnCommand(c.command);
        expectKept();
        EXPECT_EQ(Setting("rec_status", QString()), c.recStored);
        EXPECT_EQ(Setting("Hold_status", QString()), c.holdStored);
        // Settings that do not keep what was written.
        arrange();
        // Save and restore are called directly so that the stored values can be spoiled between
        // them. "x" is neither "0" nor "1": if it were taken as off, Stop and Hold would go dark
        // in the recording case, and Record and Play in the idle one.
        d->SaveButtonStates();
        for (const char* name : {"rec_status", "play_status", "Stop_status", "Hold_status"})
            SetSetting(name, "x");
        d->RestoreButtonStates();
        expectKept();
    }
}

TEST_F(MainWindowTest, SwitchInSimpleLayoutKeepsToolbarTextsHidden) {
    CTestDlg* d = Open();
    // The simple layout comes first, so the switch rewrites the toolbar while its texts are
    // hidden. Hidden means a single blank, not an empty string, and the menu item then names the
    // way back to the normal view.
    d->OnCommand(ID_VIEW_SIMPLE_MODE);
    d->OnCommand(ID_LANGUAGE_LOCAL);
    EXPECT_EQ(d->ToolbarButton(ID_BACKUP_MANUAL)->text(), " ");
    EXPECT_EQ(d->MenuCommand(ID_VIEW_SIMPLE_MODE)->text(), "Normale Ansicht");
    SaveScreenshot(d, "main_german_simple");
}

TEST_F(MainWindowTest, StoredLanguageIsAppliedAtStart) {
    struct {
        QString stored;
        QString title;
        // A name that is neither of the two known ones counts as the local language and is
        // corrected in the settings: "Klingon" opens with "Datei" and is stored as "Local
        // Language".
        QString writtenBack;
    } cases[] = {{"English", "File", "English"},
                 {"Local Language", "Datei", "Local Language"},
                 {"Klingon", "Datei", "Local Language"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        SetSetting("Language", c.stored);
        CTestDlg* d = Open();
        EXPECT_EQ(d->MenuBar()->actions()[0]->text(), c.title);
        EXPECT_EQ(Setting("Language", QString()), c.writtenBack);
        // The language is read at start, so each case needs a new window.
        dlg.reset();
    }
}

TEST_F(MainWindowTest, SwitchReplacesTheOpenCautionText) {
    CTestDlg* d = Open();
    SendMessage(d, WM_DEVICE_LOST, 0, 0);
    // The box exists as soon as the message returns. The test stops here if it does not, as the
    // pointer is used below.
    ASSERT_NE(d->m_pCautionDlg, nullptr);
    d->OnCommand(ID_LANGUAGE_LOCAL);
    EXPECT_EQ(d->m_pCautionDlg->m_text->text(), "VKA-3300 USB-Treiber nicht gefunden!");
    EXPECT_EQ(theApp.Msg("#:DRIVERNOTMESSAGE"), "VKA-3300 USB-Treiber nicht gefunden!");
}

// A language file that lacks texts: the window shows the program's own English texts for them
// (not blanks) and the log names the missing keys once.
TEST_F(MainWindowTest, MissingKeysTakeTheProgramsEnglishTexts) {
    // Each line holds a key, its English text and its German text. Only the window title and the
    // first menu are given, so the other texts have to come from the program.
    WriteLanguageFile("QVT\n#:main_window_title \"Only a title\" \"Nur ein Titel\"\n"
                      "#:menu_file_first \"File\" \"Datei\"\n");
    // Like "Klingon" above, this is not one of the names the window stores, and it selects the
    // German column.
    SetSetting("Language", "Deutsch");
    SetSetting("LOGFILE", 1);
    CTestDlg* d = Open();
    EXPECT_EQ(d->windowTitle(), "Nur ein Titel");
    EXPECT_EQ(MenuBarTexts(d), QStringList({"Datei", "View", "Controls", "Tools", "About"}));
    EXPECT_EQ(d->m_btnRec->text(), "Record");
    const QStringList notes = DailyLogLines().filter("language file");
    // One line names the missing keys together; a line for each key would fail here.
    ASSERT_EQ(notes.size(), 1) << notes.join("\n").toStdString();
    EXPECT_TRUE(notes[0].startsWith("KSW : The language file lacks #:SAVEMESSAGE #:EDITMESSAGE "))
        << notes[0].toStdString();
    EXPECT_FALSE(notes[0].contains("#:main_window_title"));
    // The blank after the key keeps a longer key with the same beginning from matching.
    EXPECT_FALSE(notes[0].contains("#:menu_file_first "));
    EXPECT_TRUE(notes[0].endsWith(": the program's own English texts are shown for them"));
}

} // namespace
