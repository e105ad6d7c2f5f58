// The options dialog and its pages: loading, OK in order, Cancel, the gates, the key map, folders,
// the debug page and the password page.
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/Settings.h"
#include "controls/FlatButton.h"
#include "controls/SortListCtrl.h"
#include "device/DeviceLink.h"
#include "exchange/Backup.h"
#include "options/HotKeyText.h"
#include "options/KeyMapPage.h"
#include "options/OptionDebugPage.h"
#include "options/OptionDlg.h"
#include "options/OptionPathPage.h"
#include "options/PasswordPage.h"
#include "options/PasswordStore.h"
#include "options/RecOptionPage.h"
#include "platform/registry.h"
#include "tests/mainwnd/mainfixture.h"
#include "tests/options/optionsfixture.h"
#include "tests/support/textfit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <sys/stat.h>

namespace {
// Counts the hot-key registrations of the main window.
class COptTestDlg : public CTestDlg {
public:
    // Counts the call and then runs the window's own registration, so a test sees the number of
    // calls as well as their usual effect. The flag registered follows the latest of the two
    // calls, which tells a window left without hot keys from one that has them back.
    void LoadHotKeys() override {
        ++loads;
        registered = true;
        CTestDlg::LoadHotKeys();
    }
    void UnregisterHotKeys() override {
        ++unloads;
        registered = false;
        CTestDlg::UnregisterHotKeys();
    }
    int loads = 0, unloads = 0;
    bool registered = true;
};
} // namespace

// Builds a main window and the options dialog on it without a modal loop, so a test can fill
// fields, call OnOK or OnCancel itself and then look at the settings and the window. Order
// matters: settings that the window reads at its start go in before OpenMain, values the dialog
// shows go in before OpenOptions, and the loops that rebuild both release the dialog before the
// window it was built on.
class OptionDlgTest : public MainWindowTest {
protected:
    COptTestDlg* OpenMain() {
        dlg = std::make_unique<COptTestDlg>();
        dlg->InitDialog();
        dlg->show();
        ProcessEventsFor(20);
        // The cast holds because dlg was filled with a COptTestDlg just above. Tests that repeat
        // this cast rely on having called OpenMain first.
        auto* d = static_cast<COptTestDlg*>(dlg.get());
        // Starting the window may register hot keys by itself. Clearing the counters after the
        // start makes them count just what the test does later; registered keeps its value.
        d->loads = d->unloads = 0;
        return d;
    }
    // The options dialog, shown as the main window's Option command would (without its own loop).
    std::unique_ptr<COptionDlg> OpenOptions() {
        // Set by hand because the command that opens the dialog is bypassed here. Tests expect the
        // flag back at 0 after OK, after Cancel and after the close box.
        dlg->m_bOptionDlgOpen = 1;
        auto o = std::make_unique<COptionDlg>(dlg.get());
        o->show();
        ProcessEventsFor(10);
        return o;
    }
    // The folder chooser outlives a test, and some tests install lambdas that capture their locals
    // by reference. Removing it first keeps the window's teardown and later tests from calling
    // into a finished test.
    void TearDown() override {
        SetFolderChooser(nullptr);
        MainWindowTest::TearDown();
    }
    // As a fixture member it clears the password globals before SetUp runs and again after
    // TearDown, then empties the password services. A test can therefore set g_bUsePassword or
    // askPassword and leave them as they are.
    PasswordStateGuard guard;
};

// The settings are stored before the window opens, and the dialog must show them unchanged. Values
// that are not set here check the defaults: RX shows +6dB and the recording folder is Wave in the
// program folder.
TEST_F(OptionDlgTest, LayoutAndLoadedValues) {
    SetSetting("TX", "+7dB");
    SetSetting("SELECTWAVE", 1);
    SetSetting("SPECMODE", 1);
    SetSetting("COIN", "EUR");
    SetSetting("NATIONCODE", "49");
    SetSetting("RECYN", "1");
    SetSetting("mode_wave_usb", "wave");
    OpenMain();
    auto o = OpenOptions();
    EXPECT_EQ(o->size(), QSize(522, 353));
    EXPECT_EQ(o->m_pTree->geometry(), QRect(12, 11, 133, 258));
    EXPECT_EQ(o->m_btnOk->geometry(), QRect(320, 285, 86, 23));
    EXPECT_EQ(o->m_pRecPage->geometry(), QRect(150, 10, 360, 260));
    EXPECT_TRUE(o->m_pRecPage->isVisible());
    EXPECT_EQ(o->m_pRecPage->m_cmbTx->currentText(), "+7dB");
    EXPECT_EQ(o->m_pRecPage->m_cmbRx->currentText(), "+6dB");
    EXPECT_EQ(o->m_pRecPage->m_cmbCompression->currentIndex(), 1);
    EXPECT_TRUE(o->m_pRecPage->m_rdoMode2->isChecked());
    EXPECT_EQ(o->m_pRecPage->m_edtCoin->text(), "EUR");
    EXPECT_EQ(o->m_pRecPage->m_edtNationCode->text(), "49");
    // RECYN is loaded into a check box that stays hidden, so its state has to be checked apart
    // from its visibility.
    EXPECT_TRUE(o->m_pRecPage->m_chkRecYn->isChecked());
    EXPECT_FALSE(o->m_pRecPage->m_chkRecYn->isVisible());
    EXPECT_EQ(o->m_pPathPage->m_edtWave->text(), dir() + "/Wave");
    EXPECT_EQ(o->m_pDebugPage->RecordMode(), "wave");
    // The key map has one row for each of its 15 bindings. Column 1 holds the binding's name and
    // column 2 its key text; rows count from 0, so row 5 is the sixth binding.
    EXPECT_EQ(o->m_pKeyMapPage->m_pList->GetItemCount(), 15);
    EXPECT_EQ(o->m_pKeyMapPage->m_pList->GetItemText(5, 1), "REWIND");
    EXPECT_EQ(o->m_pKeyMapPage->m_pList->GetItemText(5, 2), "ALT+R");
}

// A missing TX takes the main window's gain; an unknown text falls back to the list's defaults.
TEST_F(OptionDlgTest, GainListSelection) {
    // The row without TX must come first, because nothing removes TX between rounds. In the "loud"
    // row the window's gain is 0, yet -1dB is expected: an unknown text leads to the list's
    // default and not to the window's gain. A plain "0" still finds the entry 0dB.
    struct {
        const char* tx;
        int current;
        const char* shown;
    } cases[] = {{nullptr, -5, "-5dB"}, {"+12dB", 0, "+12dB"}, {"loud", 0, "-1dB"}, {"0", 0, "0dB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        if (c.tx) SetSetting("TX", c.tx);
        OpenMain();
        // Set between the two openings: the window has to exist to own the link, and the dialog
        // picks its gain entry when it is built.
        dlg->m_pLink->m_nTxGain = c.current;
        auto o = OpenOptions();
        EXPECT_EQ(o->m_pRecPage->m_cmbTx->currentText(), c.shown);
        o->m_pRecPage->OnDefaultValue();
        EXPECT_EQ(o->m_pRecPage->m_cmbTx->currentText(), "-1dB");
        EXPECT_EQ(o->m_pRecPage->m_cmbRx->currentText(), "+6dB");
        // Cancel ends the round without writing the defaults just put into the lists, so the next
        // round's TX comes from the table alone.
        o->OnCancel();
        o.reset();
        dlg.reset();
    }
}

// OK writes every page, the device link follows at once, the hot keys come back once.
TEST_F(OptionDlgTest, OkSavesEveryPageAndAppliesAtOnce) {
    // Two things are checked after OK: the stored settings, and the running window with its device
    // link, which must follow without a restart.
    COptTestDlg* d = OpenMain();
    auto o = OpenOptions();
    // Opening the dialog takes the hot keys away once, so a key combination pressed while the
    // dialog is up is not caught by the window's bindings.
    EXPECT_EQ(d->unloads, 1);
    EXPECT_FALSE(d->registered);
    CRecOptionPage* rec = o->m_pRecPage;
    rec->m_cmbCompression->setCurrentIndex(1);
    // The boxes are clicked, so the results depend on the defaults: the beep starts switched on
    // and ends as 0, the tray start begins switched off and ends as 1.
    rec->m_chkBeep->click();
    rec->m_chkTray->click();
    rec->m_rdoMode2->click();
    rec->m_edtPrice->setText("0.12");
    rec->m_edtCoin->setText("EUR");
    rec->m_edtNationCode->setText("49");
    rec->m_cmbTx->setCurrentText("+3dB");
    rec->m_cmbRx->setCurrentText("-2dB");
    // Neither folder exists yet, nor does their parent "neu". OK has to make the whole path, with
    // a space and an umlaut in it, and also a Wave folder inside the backup folder.
    const QString wave = dir() + "/neu/Aufnahmen ä", backup = dir() + "/neu/Sicherung";
    o->m_pPathPage->m_edtWave->setText(wave);
    o->m_pPathPage->m_edtBackup->setText(backup);
    o->m_pDebugPage->OnLineMode();
    o->OnOK();
    EXPECT_EQ(o->result(), QDialog::Accepted);
    EXPECT_EQ(Setting("SELECTWAVE", -1), 1);
    EXPECT_EQ(Setting("beeptone", -1), 0);
    EXPECT_EQ(Setting("traystart", -1), 1);
    EXPECT_EQ(Setting("SPECMODE", -1), 1);
    EXPECT_EQ(Setting("PRICEUNIT", ""), "0.12");
    EXPECT_EQ(Setting("COIN", ""), "EUR");
    EXPECT_EQ(Setting("NATIONCODE", ""), "49");
    EXPECT_EQ(Setting("TX", ""), "+3dB");
    EXPECT_EQ(Setting("RX", ""), "-2dB");
    EXPECT_EQ(Setting("RECYN", ""), "0");
    EXPECT_EQ(Setting("WAVEDIR", ""), wave);
    EXPECT_EQ(Setting("mode_wave_usb", ""), "wave");
    EXPECT_EQ(Setting("KEY_REC", ""), "CTRL+R");
    EXPECT_TRUE(QFileInfo(wave).isDir());
    EXPECT_TRUE(QFileInfo(backup + "/Wave").isDir());
    // The gain texts reach the link as numbers: "+3dB" becomes 3 and "-2dB" becomes -2.
    EXPECT_EQ(d->m_pLink->m_nTxGain, 3);
    EXPECT_EQ(d->m_pLink->m_nRxGain, -2);
    EXPECT_EQ(d->m_pLink->m_nSelectWave, 1);
    EXPECT_EQ(d->m_strRecordMode, "wave");
    EXPECT_EQ(d->GetNationCode(), "49");
    // Exactly one registration is expected although OK writes many settings. A second one would
    // mean that the keys are registered while saving and once more at the end.
    EXPECT_EQ(d->loads, 1);
    EXPECT_TRUE(d->registered);
    EXPECT_EQ(d->m_bOptionDlgOpen, 0);
}

// A backup folder whose Wave folder would be the recording folder: OK says so in the user's
// language, keeps the dialog open on the Path page and saves nothing.
TEST_F(OptionDlgTest, ABackupFolderOverTheRecordingFolderIsRefused) {
    // Linked/Wave is a link to the recording folder. Comparing the path texts would not notice
    // that both are the same place, so this case needs the link to be resolved.
    ASSERT_TRUE(QDir().mkpath(dir() + "/Linked"));
    ASSERT_TRUE(QFile::link(dir() + "/Wave", dir() + "/Linked/Wave"));
    // The rule under test is that the backup folder plus "/Wave" must not be the recording folder.
    // With the program folder as backup folder the sum is dir()/Wave, which is exactly the
    // recording folder. The last row uses folders that do not exist yet, so the comparison cannot
    // depend on finding them on the disk.
    const struct {
        const char* what;
        QString wave, backup;
        const char* language;
        const char* text;
    } cases[] = {
        {"the program folder", dir() + "/Wave", dir(), "English",
         "The backup folder's Wave folder would be the recording folder, and a backup would then remove the "
         "recordings. Please choose another backup folder."},
        {"with a trailing slash", dir() + "/Wave", dir() + "/", "Local Language",
         "Der Ordner Wave im Sicherungsordner wäre der Aufnahmeordner, und eine Sicherung würde dann die "
         "Aufnahmen entfernen. Bitte wählen Sie einen anderen Sicherungsordner."},
        {"its Wave a link to the recording folder", dir() + "/Wave", dir() + "/Linked", "English",
         "The backup folder's Wave folder would be the recording folder, and a backup would then remove the "
         "recordings. Please choose another backup folder."},
        {"a recording folder not made yet", dir() + "/New/Wave", dir() + "/New/", "English",
         "The backup folder's Wave folder would be the recording folder, and a backup would then remove the "
         "recordings. Please choose another backup folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenMain();
        dlg->m_strLanguage = c.language;
        auto o = OpenOptions();
        const QString backupBefore = Setting("BACKUPDIR", "none"), coinBefore = Setting("COIN", "none");
        // The text differs in each round. An accepted OK of an earlier round has already stored
        // its own COIN, so a repeated text could hide a save that should not have happened.
        o->m_pRecPage->m_edtCoin->setText(QString("C-") + c.what);
        o->m_pPathPage->m_edtWave->setText(c.wave);
        o->m_pPathPage->m_edtBackup->setText(c.backup);
        auto* d = static_cast<COptTestDlg*>(dlg.get());
        d->boxes.clear();
        o->OnOK();
        ProcessEventsFor(10);
        ASSERT_EQ(d->boxes.size(), 1u);
        EXPECT_EQ(d->boxes[0].text, QString::fromUtf8(c.text));
        EXPECT_TRUE(o->isVisible());
        EXPECT_TRUE(o->m_pPathPage->isVisible());
        // Tree items count from 0, so item 2 is the Path page. The tree's selection has to follow
        // the page that the refusal brings up.
        EXPECT_EQ(o->m_pTree->currentItem(), o->m_pTree->topLevelItem(2));
        EXPECT_EQ(Setting("BACKUPDIR", "none"), backupBefore);
        EXPECT_EQ(Setting("COIN", "none"), coinBefore);
        // The check has to come before any folder is made; otherwise the refused OK would leave an
        // empty New behind.
        EXPECT_FALSE(QFileInfo::exists(dir() + "/New"));
        // Another backup folder is taken.
        o->m_pPathPage->m_edtBackup->setText(dir() + "/Elsewhere");
        // The same dialog is used again: a refusal must leave it able to accept a corrected
        // folder, with the other pages' entries still in place.
        o->OnOK();
        EXPECT_EQ(o->result(), QDialog::Accepted);
        EXPECT_EQ(Setting("BACKUPDIR", "none"), dir() + "/Elsewhere");
        EXPECT_TRUE(QFileInfo(dir() + "/Elsewhere/Wave").isDir());
        // The accepted OK may have made New for the recording folder. It is removed so that a
        // following round can again expect it to be absent.
        QDir(dir() + "/New").removeRecursively();
        o.reset();
        dlg.reset();
    }
}

// Cancel and the close box write nothing but the immediate writes; the hot keys come back.
TEST_F(OptionDlgTest, CancelAndCloseWriteNothing) {
    // Way 0 calls OnCancel and way 1 closes the window as its close box does. Both run the same
    // edits and must end in the same state.
    for (int way : {0, 1}) {
        SCOPED_TRACE(way);
        COptTestDlg* d = OpenMain();
        auto o = OpenOptions();
        o->m_pRecPage->m_cmbTx->setCurrentText("+9dB");
        o->m_pRecPage->m_chkBeep->click();
        o->m_pPathPage->m_edtWave->setText(dir() + "/other");
        o->m_pKeyMapPage->OnItemClick(10); // MAIL
        // Clicking a row opens its cell editor. FALSE ends the edit without taking the text, so
        // that OnRemove works on the row and not on a half-open cell.
        o->m_pKeyMapPage->m_pList->EndCellEdit(FALSE);
        o->m_pKeyMapPage->OnRemove();
        if (way == 0)
            o->OnCancel();
        else
            o->close();
        EXPECT_EQ(Setting("TX", "<none>"), "<none>");
        EXPECT_EQ(Setting("beeptone", -1), -1);
        EXPECT_EQ(Setting("WAVEDIR", "<none>"), "<none>");
        EXPECT_EQ(Setting("KEY_MAIL", "<none>"), "");
        EXPECT_EQ(d->loads, 1);
        EXPECT_TRUE(d->registered);
        EXPECT_EQ(d->m_bOptionDlgOpen, 0);
        o.reset();
        dlg.reset();
        // Gives MAIL its key again. Without this the second way would start with an empty KEY_MAIL
        // and could not show that Remove wrote it.
        SetSetting("KEY_MAIL", "CTRL+E");
    }
}

// The password rule of OK, case by case.
TEST_F(OptionDlgTest, PasswordRuleOfOk) {
    // The password is asked for when one is set and either the protection is on or the page
    // changes something. In "off, nothing changed" no question comes although a password exists. A
    // refusal keeps the old flags and also holds back the other pages: COIN stays unwritten. With
    // protection off and no password the other settings are saved, but the edit flag stays 0
    // despite the ticked box.
    struct {
        const char* what;
        int use;
        bool password;
        int radio;     // page's choice: 1 use, 0 not
        int editCheck; // page's edit check box
        int asked;
        BOOL answer;
        bool saved; // settings of the other pages written
        int useAfter, editAfter;
    } cases[] = {
        {"on, passed", 1, true, 1, 1, 1, TRUE, true, 1, 1},
        {"on, refused", 1, true, 0, 1, 1, FALSE, false, 1, 0},
        {"on, no password", 1, false, 0, 1, 0, TRUE, true, 0, 1},
        {"turned on", 0, true, 1, 1, 1, TRUE, true, 1, 1},
        {"turned on, refused", 0, true, 1, 1, 1, FALSE, false, 0, 0},
        {"off, check changed", 0, true, 0, 1, 1, TRUE, true, 0, 1},
        {"off, check changed, no password", 0, false, 0, 1, 0, TRUE, true, 0, 0},
        {"off, nothing changed", 0, true, 0, 0, 0, TRUE, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenMain();
        // The state is set after the window has started and before the dialog is built, so the
        // start cannot replace it and the dialog opens on it. An empty g_strPassword means that no
        // password is set.
        g_bUsePassword = c.use;
        g_bPwEdit = 0;
        g_strPassword = c.password ? CPasswordStore::HashPassword("pw") : QByteArray();
        int asked = 0;
        PasswordServices().askPassword = [&](QWidget*) {
            ++asked;
            return c.answer;
        };
        auto o = OpenOptions();
        // SelectPage counts from 1, unlike the tree's items, so 5 is the password page. It must
        // also stay the current page until OK, because leaving it drops the choices made below.
        o->SelectPage(5);
        (c.radio ? o->m_pPasswordPage->m_rdoUse : o->m_pPasswordPage->m_rdoNotUse)->click();
        // setChecked takes effect even on a disabled box, where click would do nothing. The rows
        // that choose "not use" need the box changed as well.
        if (c.editCheck) o->m_pPasswordPage->m_chkEdit->setChecked(true);
        o->m_pRecPage->m_edtCoin->setText("X");
        o->OnOK();
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(Setting("COIN", "<none>"), c.saved ? "X" : "<none>");
        EXPECT_EQ(g_bUsePassword, c.useAfter);
        EXPECT_EQ(g_bPwEdit, c.editAfter);
        // A refused password ends the dialog too: the flag is 0 in every row, whatever was saved.
        EXPECT_EQ(dlg->m_bOptionDlgOpen, 0);
        o.reset();
        dlg.reset();
        SetSetting("COIN", "$");
        CRegistry r;
        OpenSettingsKey(r);
        RegistryStore::Instance().DeleteValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\KSW", "COIN");
    }
}

// Switching pages drops unconfirmed changes of the password page.
TEST_F(OptionDlgTest, PasswordPageForgetsWhenLeft) {
    // The choice "use" is made on page 5 and then page 1 is shown. The radio button must be back
    // at "not use" before OK, so that OK has nothing to apply and the flag stays 0.
    OpenMain();
    auto o = OpenOptions();
    o->SelectPage(5);
    o->m_pPasswordPage->m_rdoUse->click();
    EXPECT_TRUE(o->m_pPasswordPage->m_chkDelete->isEnabled());
    o->SelectPage(1);
    EXPECT_TRUE(o->m_pPasswordPage->m_rdoNotUse->isChecked());
    o->OnOK();
    EXPECT_EQ(g_bUsePassword, 0);
}

// The Debug item while PLAY is disabled: the warning, the shown page stays; items go by position.
TEST_F(OptionDlgTest, PagesByPositionAndDebugRefused) {
    OpenMain();
    // The language is set before the dialog is built, because the item texts are made then. The
    // pages must still be found under translated names, hence by position.
    dlg->m_strLanguage = "Local Language";
    auto o = OpenOptions();
    EXPECT_EQ(o->m_pTree->topLevelItem(1)->text(0), "Tastenbelegung");
    o->m_pTree->setCurrentItem(o->m_pTree->topLevelItem(2));
    EXPECT_TRUE(o->m_pPathPage->isVisible());
    // A disabled PLAY button is how the dialog recognises that playing or recording is going on.
    // Enabling it again below lets the same item open its page.
    dlg->m_btnPlay->setEnabled(false);
    o->m_pTree->setCurrentItem(o->m_pTree->topLevelItem(3));
    // CurrentPosition counts from 1, so 3 is the Path page at tree index 2. It is not the refused
    // item, whose tree index happens to be 3 as well.
    EXPECT_EQ(o->CurrentPosition(), 3);
    EXPECT_TRUE(o->m_pPathPage->isVisible());
    EXPECT_FALSE(o->m_pDebugPage->isVisible());
    // The tree had already moved its selection to Debug when the refusal came, so the selection
    // has to be put back to match the visible page.
    EXPECT_EQ(o->m_pTree->currentItem(), o->m_pTree->topLevelItem(2));
    ASSERT_FALSE(dlg->boxes.empty());
    EXPECT_EQ(dlg->boxes.back().text, "When Playing and Recording, You Can't change Option.");
    dlg->m_btnPlay->setEnabled(true);
    o->m_pTree->setCurrentItem(o->m_pTree->topLevelItem(3));
    EXPECT_TRUE(o->m_pDebugPage->isVisible());
}

// A text is made from exactly one of Ctrl, Alt and Shift plus a key that can be grabbed; the Meta
// key spoils the combination, alone or beside Ctrl. F2 gives "SHIFT+q" because its Windows virtual
// key code, 0x71, is the character code of a small q. Refusals leave the text empty.
TEST(HotKeyText, AssignTexts) {
    struct {
        Qt::KeyboardModifiers mods;
        int key;
        EHotKeyText result;
        const char* text;
    } cases[] = {
        {Qt::ControlModifier, Qt::Key_R, EHotKeyText::Ok, "CTRL+R"},
        {Qt::AltModifier, Qt::Key_7, EHotKeyText::Ok, "ALT+7"},
        {Qt::ShiftModifier, Qt::Key_F2, EHotKeyText::Ok, "SHIFT+q"},
        {Qt::ControlModifier | Qt::AltModifier, Qt::Key_R, EHotKeyText::NotOneModifier, ""},
        {Qt::NoModifier, Qt::Key_R, EHotKeyText::NotOneModifier, ""},
        {Qt::MetaModifier, Qt::Key_R, EHotKeyText::NotOneModifier, ""},
        {Qt::ControlModifier | Qt::MetaModifier, Qt::Key_R, EHotKeyText::NotOneModifier, ""},
        {Qt::ControlModifier, Qt::Key_Plus, EHotKeyText::KeyNotGrabbable, ""},
        {Qt::ControlModifier, Qt::Key_Escape, EHotKeyText::KeyNotGrabbable, ""},
        {Qt::AltModifier, Qt::Key_Left, EHotKeyText::KeyNotGrabbable, ""},
        {Qt::AltModifier, 0, EHotKeyText::KeyNotGrabbable, ""},
    };
    for (const auto& c : cases) {
        QString text;
        EXPECT_EQ(MakeHotKeyText(c.mods, VirtualKeyOfQtKey(c.key), &text), c.result)
            << c.text << " " << c.key;
        EXPECT_EQ(text, c.text);
    }
}

// Assign: refused modifiers and keys, duplicates (the row's own key too); the row takes the text.
TEST_F(OptionDlgTest, KeyMapAssign) {
    // Row 4 is PAUSE and starts with CTRL+H. Four refused attempts come first and must leave that
    // text alone; the accepted one is last because it replaces it. ALT+R belongs to REWIND, and
    // CTRL+H is refused although it is the row's own key. Ctrl with minus uses one modifier, but
    // gets the same message because the key is neither a letter nor a digit.
    OpenMain();
    auto o = OpenOptions();
    CKeyMapPage* page = o->m_pKeyMapPage;
    o->SelectPage(2);
    const char* kOneModifier = "A hot key takes exactly one of Ctrl, Alt or Shift with a letter or digit.";
    const char* kInUse = "This hot key is already in use.";
    struct {
        int row;
        Qt::KeyboardModifiers mods;
        int key;
        const char* message; // nullptr: assigned
        const char* text;
    } cases[] = {
        {4, Qt::ControlModifier | Qt::AltModifier, Qt::Key_X, kOneModifier, "CTRL+H"},
        {4, Qt::AltModifier, Qt::Key_R, kInUse, "CTRL+H"},
        {4, Qt::ControlModifier, Qt::Key_H, kInUse, "CTRL+H"},
        {4, Qt::ControlModifier, Qt::Key_Minus, kOneModifier, "CTRL+H"},
        {4, Qt::ShiftModifier, Qt::Key_9, nullptr, "SHIFT+9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        dlg->boxes.clear();
        page->OnItemClick(c.row);
        // The click has opened the cell editor. It is closed without taking its text, so that the
        // new key comes from the hot-key field through OnAssign.
        page->m_pList->EndCellEdit(FALSE);
        QTest::keyClick(page->m_pHotKey, Qt::Key(c.key), c.mods);
        page->OnAssign();
        EXPECT_EQ(page->m_pList->GetItemText(c.row, 2), c.text);
        if (c.message) {
            ASSERT_EQ(dlg->boxes.size(), 1u);
            EXPECT_EQ(dlg->boxes[0].text, c.message);
        } else {
            EXPECT_TRUE(dlg->boxes.empty());
        }
    }
    // Remove on STOP, then Ctrl+S on PAUSE; after OK PAUSE holds it and STOP has none.
    page->OnItemClick(2);
    page->m_pList->EndCellEdit(FALSE);
    // Remove frees CTRL+S at once and writes the empty setting before OK. Without it the next
    // Assign would be refused, since STOP would still hold that key.
    page->OnRemove();
    EXPECT_EQ(Setting("KEY_STOP", "<none>"), "");
    page->OnItemClick(4);
    page->m_pList->EndCellEdit(FALSE);
    QTest::keyClick(page->m_pHotKey, Qt::Key_S, Qt::ControlModifier);
    page->OnAssign();
    // Sorting by key text moves the rows. OK must therefore find each setting by the binding's
    // name in the row; going by row number would give PAUSE's key to another binding.
    page->m_pList->SortItems(2, TRUE); // the order of rows does not matter
    o->OnOK();
    EXPECT_EQ(Setting("KEY_PAUSE", ""), "CTRL+S");
    EXPECT_EQ(Setting("KEY_STOP", "<none>"), "");
}

// A text typed into a cell stays only when the registration can grab the key it names.
TEST_F(OptionDlgTest, KeyMapTypedTexts) {
    // Typing is looser than Assign: "CTRL+ALT+X" with two modifiers is kept here, and an empty
    // text clears the binding. A small-letter "ctrl+r" and a "CTRL+" without a key are not
    // accepted, and the cell returns to its earlier text.
    OpenMain();
    auto o = OpenOptions();
    CKeyMapPage* page = o->m_pKeyMapPage;
    struct {
        const char* typed;
        const char* kept;
    } cases[] = {{"ALT+Q", "ALT+Q"},
                 {"", ""},
                 {"CTRL+ALT+X", "CTRL+ALT+X"},
                 {"ctrl+r", "CTRL+H"},
                 {"CTRL+", "CTRL+H"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each round starts from the same key, because the texts kept in earlier rounds would
        // otherwise be what a refused entry falls back to.
        page->m_pList->SetItemText(4, 2, "CTRL+H");
        page->OnItemClick(4);
        ASSERT_TRUE(page->m_pList->IsEditing());
        page->m_pList->GetEditor()->setText(c.typed);
        // TRUE offers the typed text to the list, which is where it is checked; FALSE, used in
        // other tests, would drop it unseen.
        page->m_pList->EndCellEdit(TRUE);
        EXPECT_EQ(page->m_pList->GetItemText(4, 2), c.kept);
    }
}

// Default reads Hot.cfg and writes every line at once; a missing file warns and leaves the list empty.
TEST_F(OptionDlgTest, KeyMapDefault) {
    OpenMain();
    {
        // The block closes the file before OnDefault reads it; bytes still in the buffer would
        // otherwise be missing.
        QFile f(dir() + "/Hot.cfg");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Covers both line endings, a line without a key text, a blank line and a name that is no
        // binding. Two rows are left, REC and PLAY. "1,PLAY" has no third field, so its second one
        // is used again and the key column reads PLAY.
        f.write("0,REC,ALT+1\r\n1,PLAY\n\n7,EXTRA,SHIFT+E\n");
    }
    auto o = OpenOptions();
    CKeyMapPage* page = o->m_pKeyMapPage;
    page->OnDefault();
    ASSERT_EQ(page->m_pList->GetItemCount(), 2);
    EXPECT_EQ(page->m_pList->GetItemText(1, 2), "PLAY"); // a missing field repeats the last one
    EXPECT_EQ(Setting("KEY_REC", ""), "ALT+1");
    EXPECT_EQ(Setting("KEY_EXTRA", "none"), "none") << "no setting that nothing reads";
    QFile::remove(dir() + "/Hot.cfg");
    page->OnDefault();
    EXPECT_EQ(page->m_pList->GetItemCount(), 0);
    ASSERT_FALSE(dlg->boxes.empty());
    EXPECT_EQ(dlg->boxes.back().caption, "Notify");
    EXPECT_EQ(dlg->boxes.back().text, "File error");
    // Protection on with a password: a refused gate changes nothing.
    g_bUsePassword = 1;
    // The hash is needed besides the flag: with protection on but no password set, the gate lets
    // the operation through without asking.
    g_strPassword = CPasswordStore::HashPassword("pw");
    PasswordServices().askPassword = [](QWidget*) { return FALSE; };
    SetSetting("KEY_REC", "CTRL+R");
    page->OnDefault();
    page->OnRemove();
    EXPECT_EQ(Setting("KEY_REC", ""), "CTRL+R");
}

// A Hot.cfg of junk: thousands of lines, a NUL in a name, an endless line. Only the lines of the
// fifteen bindings make rows and settings; nothing else reaches the settings.
TEST_F(OptionDlgTest, KeyMapDefaultReadsOnlyBindingsFromAJunkHotCfg) {
    // The order of the lines matters: the valid REC line comes first, so the later "0,REC,ALT+9"
    // is a duplicate that must lose.
    OpenMain();
    QByteArray junk = "0,REC,ALT+1\n";
    for (int i = 0; i < 5000; ++i)
        junk += QByteArray::number(i) + ",JUNK" + QByteArray::number(i) + ",CTRL+J\n";
    // The first line is 12 bytes long with its line end, so position 12 is just behind it. The
    // explicit length 29 is needed because the NUL in the first name would end the text early: 15
    // bytes for that line and 14 for the STOP line with a control character. After these come
    // 10000 bytes without a line end, then a good PLAY line that must still be found.
    junk.insert(12, QByteArray("3,ST\0OP,CTRL+N\n4,STOP,CTRL+\x01\n", 29) + QByteArray(10000, 'x') +
                        "\n2,PLAY,ALT+2\n0,REC,ALT+9\n");
    {
        QFile f(dir() + "/Hot.cfg");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    auto o = OpenOptions();
    CKeyMapPage* page = o->m_pKeyMapPage;
    page->OnDefault();
    ASSERT_EQ(page->m_pList->GetItemCount(), 2);
    EXPECT_EQ(page->m_pList->GetItemText(0, 1), "REC");
    EXPECT_EQ(page->m_pList->GetItemText(1, 1), "PLAY");
    EXPECT_EQ(Setting("KEY_REC", ""), "ALT+1") << "a binding's first line counts";
    EXPECT_EQ(Setting("KEY_PLAY", ""), "ALT+2");
    // Reads the store's file as bytes, because a junk entry under an unexpected name would not be
    // noticed by asking for known settings.
    const QByteArray settings = ReadFile(RegistryStore::Instance().FilePath());
    EXPECT_EQ(Setting("KEY_STOP", ""), "CTRL+S");
    EXPECT_FALSE(settings.contains("JUNK"));
    EXPECT_FALSE(settings.contains("CTRL+N"));
    EXPECT_FALSE(settings.contains("hex(1)"));
    EXPECT_FALSE(settings.contains("xxxx"));
    // The 5000 junk lines come to about 100 KB, so a settings file below 16 KB cannot have taken
    // in more than a small part of them.
    EXPECT_LT(settings.size(), 16 * 1024);
}

// A FIFO, a link to a device or a folder in Hot.cfg's place never freezes the window: Default
// refuses it at once, names it and says why; the bindings stay as they were.
TEST_F(OptionDlgTest, KeyMapDefaultRefusesWhatIsNoFile) {
    // Each of the three would hurt a plain read in its own way: opening a FIFO waits for a writer,
    // /dev/zero has no end, and a folder cannot be read as a file. The kind has to be checked
    // before reading.
    OpenMain();
    auto o = OpenOptions();
    CKeyMapPage* page = o->m_pKeyMapPage;
    SetSetting("KEY_REC", "CTRL+R");
    const QString hot = dir() + "/Hot.cfg";
    const std::function<bool()> makes[] = {
        [&] { return mkfifo(QFile::encodeName(hot).constData(), 0600) == 0; },
        [&] { return QFile::link("/dev/zero", hot); },
        [&] { return QDir().mkpath(hot); },
    };
    for (const auto& make : makes) {
        // What the previous round made has to go first. remove takes away a FIFO or the link
        // itself, not the link's target; a folder needs removeRecursively.
        QFile::remove(hot);
        QDir(hot).removeRecursively();
        ASSERT_TRUE(make());
        dlg->boxes.clear();
        page->OnDefault();
        // The list ends up empty, as with a missing file, but the stored binding must stay:
        // emptying the list does not write to the settings.
        EXPECT_EQ(page->m_pList->GetItemCount(), 0);
        ASSERT_EQ(dlg->boxes.size(), 1u);
        EXPECT_EQ(dlg->boxes.back().caption, "Notify");
        EXPECT_EQ(dlg->boxes.back().text, "File error\n" + hot +
                                              " is not a regular file (a pipe, a device or a folder) and "
                                              "was not read.");
        EXPECT_EQ(Setting("KEY_REC", ""), "CTRL+R");
    }
}

TEST_F(OptionDlgTest, FolderPickerRefusals) {
    // Makes one example of each kind of answer: a real folder with an umlaut below it, a link to a
    // folder and a plain file. Opening the file for writing is what creates it.
    QDir(dir()).mkpath("real/Grüße");
    QDir(dir()).mkpath("target");
    QFile::link(dir() + "/target", dir() + "/link");
    QFile file(dir() + "/afile");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    struct {
        QString chosen;
        int result;
    } cases[] = {
        {"", 0},
        {"relative/path", 0},
        {dir() + "/missing", 0},
        {dir() + "/link", 0},
        {dir() + "/afile", 0},
        {dir() + "/real", 1},
        {dir() + "/real/Grüße/", 1},
    };
    QString start;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        // Stands in for the folder dialog: it notes where the picker would start and gives the
        // table's answer. An empty answer means that the user cancelled.
        SetFolderChooser([&](QWidget*, const QString& s) {
            start = s;
            return c.chosen;
        });
        // The old text makes it visible that a refusal empties the result; otherwise it would not
        // differ from a result left untouched.
        QString out = "old";
        EXPECT_EQ(BrowseForFolder(nullptr, dir(), &out), c.result);
        EXPECT_EQ(start, dir());
        // An accepted folder comes back in clean form: the last row's trailing slash is gone from
        // the result.
        EXPECT_EQ(out, c.result ? QDir::cleanPath(c.chosen) : QString());
    }
    // The page starts the picker at the stored folder, not at the typed text.
    OpenMain();
    auto o = OpenOptions();
    o->m_pPathPage->m_edtWave->setText("/typed");
    SetFolderChooser([&](QWidget*, const QString& s) {
        start = s;
        return dir() + "/real";
    });
    // true browses for the recording folder and false for the backup folder. An accepted choice
    // replaces the typed text, whereas the empty answer further down leaves the backup field as it
    // was.
    o->m_pPathPage->OnBrowse(true);
    EXPECT_EQ(start, dir() + "/Wave");
    EXPECT_EQ(o->m_pPathPage->m_edtWave->text(), dir() + "/real");
    SetFolderChooser([](QWidget*, const QString&) { return QString(); });
    o->m_pPathPage->OnBrowse(false);
    EXPECT_EQ(o->m_pPathPage->m_edtBackup->text(), dir() + "/Backup");
}

// A folder name over 254 bytes is not stored: the old folder stays, the user is told why, and the
// refusal is logged.
TEST_F(OptionDlgTest, OverLongFolderRefusedToldAndLogged) {
    // Logging is switched on before the window starts, so that the refusal at OK finds an open
    // log.
    SetSetting("LOGFILE", 1);
    SetSetting("WAVEDIR", dir() + "/Wave");
    SetSetting("BACKUPDIR", dir() + "/Backup");
    OpenMain();
    // The limit counts bytes. The name has just 130 letters, but each takes two bytes in UTF-8, so
    // this part alone is 260 bytes and over 254.
    const QString longPath = dir() + "/" + QString(130, QChar(0xE4)); // 260 bytes and more
    const struct {
        int language;
        bool wave;
        const char* told;
    } cases[] = {
        {1, true,
         "Recording folder not changed: the folder name is longer than 254 bytes. The folder in use stays."},
        {2, false,
         "Sicherungsordner nicht geändert: Der Ordnername ist länger als 254 Byte. Der bisherige Ordner "
         "bleibt in Gebrauch."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        UseLanguage(c.language);
        auto o = OpenOptions();
        QLineEdit* edit = c.wave ? o->m_pPathPage->m_edtWave : o->m_pPathPage->m_edtBackup;
        edit->setText(longPath);
        dlg->boxes.clear();
        o->OnOK();
        ASSERT_EQ(dlg->boxes.size(), 1u);
        EXPECT_EQ(dlg->boxes[0].text, QString::fromUtf8(c.told));
        // After the refusal the field shows the old folder again, so the page agrees with what is
        // stored and used.
        EXPECT_EQ(edit->text(), dir() + (c.wave ? "/Wave" : "/Backup"));
    }
    UseLanguage(1);
    EXPECT_EQ(Setting("WAVEDIR", ""), dir() + "/Wave");
    EXPECT_EQ(Setting("BACKUPDIR", ""), dir() + "/Backup");
    EXPECT_EQ(dlg->GetWaveDir(), dir() + "/Wave");
    // Closing the log first brings its last lines to the disk before the files are read. The
    // expected line is in English although one of the two rounds ran in German.
    dlg->m_Log.Close();
    EXPECT_TRUE(AllFileBytes(dir() + "/Log")
                    .contains("KSW : WAVEDIR not changed: the folder name is longer than 254 bytes"));
}

// The debug page: the log switch at once (behind the gate), the access code from the settings.
TEST_F(OptionDlgTest, DebugPage) {
    // The stored 2 is neither off nor 1. The box must show it as unchecked, and one click must
    // then store exactly 1, without waiting for OK.
    SetSetting("LOGFILE", 2);
    SetSetting("DEBUG_ACCESS_CODE", "4242");
    OpenMain();
    auto o = OpenOptions();
    COptionDebugPage* page = o->m_pDebugPage;
    o->SelectPage(4);
    EXPECT_FALSE(page->m_chkLogFile->isChecked()); // only exactly 1 shows as checked
    EXPECT_FALSE(page->m_edtCode->isVisible());
    page->m_chkLogFile->click();
    EXPECT_TRUE(page->m_chkLogFile->isChecked());
    EXPECT_EQ(Setting("LOGFILE", -1), 1);
    page->OnDebugInfo();
    EXPECT_TRUE(page->m_edtCode->isVisible());
    // A wrong code, the right one cut short and the right one with a digit added must all fail, so
    // the whole text has to match.
    for (const char* code : {"7081", "424", "42420"}) {
        page->m_edtCode->setText(code);
        QTest::keyClick(page->m_edtCode, Qt::Key_Return);
        EXPECT_FALSE(page->m_grpInput->isVisible()) << code;
    }
    page->m_edtCode->setText("4242");
    QTest::keyClick(page->m_edtCode, Qt::Key_Return);
    EXPECT_TRUE(page->m_grpInput->isVisible());
    // Once the code is accepted its field is locked, and the group with the recording sources
    // appears.
    EXPECT_FALSE(page->m_edtCode->isEnabled());
    EXPECT_TRUE(page->m_chkUsb->isChecked());
    page->m_chkUsb->click(); // unchecks on screen, USB stays chosen
    EXPECT_EQ(page->RecordMode(), "usb");
    // Protection with a password: a refused gate puts the box back and leaves the setting.
    g_bUsePassword = 1;
    // From here a password is set and each question is answered with a refusal. The click has
    // already changed the box on the screen, so the page must set it back to match the stored 1.
    g_strPassword = CPasswordStore::HashPassword("pw");
    PasswordServices().askPassword = [](QWidget*) { return FALSE; };
    page->m_chkLogFile->click();
    EXPECT_TRUE(page->m_chkLogFile->isChecked());
    EXPECT_EQ(Setting("LOGFILE", -1), 1);
    // Cancel does not undo the log switch: the value was stored at the click and is no part of
    // what OK saves.
    o->OnCancel();
    EXPECT_EQ(Setting("LOGFILE", -1), 1);
}

// With an unknown stored value neither box is checked, yet OK saves "wave": everything except USB
// counts as the line source.
TEST_F(OptionDlgTest, RecordingSourceDefaults) {
    struct {
        const char* stored;
        bool usb, line;
        const char* saved;
    } cases[] = {{"usb", true, false, "usb"}, {"wave", false, true, "wave"}, {"other", false, false, "wave"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        OpenMain();
        // Stored after the window has started, so the page must take the source from the settings
        // and not from the mode the window read at its start.
        SetSetting("mode_wave_usb", c.stored);
        auto o = OpenOptions();
        EXPECT_EQ(o->m_pDebugPage->m_chkUsb->isChecked(), c.usb);
        EXPECT_EQ(o->m_pDebugPage->m_chkLine->isChecked(), c.line);
        o->OnOK();
        EXPECT_EQ(Setting("mode_wave_usb", ""), c.saved);
        o.reset();
        dlg.reset();
    }
}

// Change Password: the current entry, the confirmation, set, change, remove; the store follows.
TEST_F(OptionDlgTest, ChangePassword) {
    // The rows build on one another. The first three run without a password: a current entry that
    // should be empty is refused, as is a differing confirmation, and then "abc" is set. From
    // there the current entry must match, capitals included, until an empty new password removes
    // it.
    OpenMain();
    auto o = OpenOptions();
    o->SelectPage(5);
    CPasswordPage* page = o->m_pPasswordPage;
    CLangFile lang(1);
    struct {
        const char* current;
        const char* fresh;
        const char* confirm;
        const char* message;
        const char* passwordAfter; // nullptr: none set
    } cases[] = {
        {"x", "abc", "abc", "#:text_wrong_password", nullptr},
        {"", "abc", "abd", "#:text_wrong_confirm_password", nullptr},
        {"", "abc", "abc", "#:text_changed_password", "abc"},
        {"", "new", "new", "#:text_wrong_password", "abc"},
        {"ABC", "new", "new", "#:text_wrong_password", "abc"},
        {"abc", "zilk", "zilk", "#:text_changed_password", "zilk"},
        {"zilk", "", "", "#:text_removed_password", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.current) + ">" + c.fresh);
        dlg->boxes.clear();
        page->m_edtCurrent->setText(c.current);
        page->m_edtNew->setText(c.fresh);
        page->m_edtConfirm->setText(c.confirm);
        // Enter in the confirmation field has to start the change, just as OnChangePassword does.
        QTest::keyClick(page->m_edtConfirm, Qt::Key_Return);
        ASSERT_EQ(dlg->boxes.size(), 1u);
        EXPECT_EQ(dlg->boxes[0].text, lang.GetText(c.message));
        const bool ok = QString(c.message) != "#:text_wrong_password" &&
                        QString(c.message) != "#:text_wrong_confirm_password";
        // The entries are cleared after a success and kept after a refusal, so the user can
        // correct them. The rows that are refused have a non-empty new password, which makes this
        // check work for them.
        EXPECT_EQ(page->m_edtNew->text().isEmpty(), ok);
        EXPECT_EQ(IsPasswordSet(), c.passwordAfter != nullptr);
        // The store is read from its file in each round, because a change takes effect without the
        // dialog's OK. The password is tested with Verify against the hash, in memory and in the
        // file.
        const CPasswordStore::State stored = CPasswordStore::Load(CPasswordStore::FilePath(dir()));
        if (c.passwordAfter) {
            EXPECT_TRUE(CPasswordStore::Verify(g_strPassword, c.passwordAfter));
            EXPECT_TRUE(CPasswordStore::Verify(stored.hash, c.passwordAfter));
        } else if (ok) {
            EXPECT_EQ(stored.record, CPasswordStore::Record::NoPassword);
        }
    }
    EXPECT_EQ(page->m_edtNew->maxLength(), 12);
}

// The password's bytes appear nowhere: not in the settings, the store or the log.
TEST_F(OptionDlgTest, PasswordBytesAppearNowhere) {
    // The log is one of the places searched, so it has to be switched on before the window starts.
    SetSetting("LOGFILE", 1);
    COptTestDlg* d = OpenMain();
    PasswordServices().load = [](const QString& f) { CPasswordStore::LoadGlobals(f); };
    PasswordServices().save = [](const QString& f) { return CPasswordStore::SaveGlobals(f); };
    // Twelve characters, the longest entry the password fields take, so nothing is cut off before
    // the search. The umlaut makes the UTF-8 and Latin-1 forms differ.
    const QString secret = "Qx7#Vörk9!Zp";
    auto o = OpenOptions();
    o->SelectPage(5);
    CPasswordPage* page = o->m_pPasswordPage;
    page->m_edtNew->setText(secret);
    page->m_edtConfirm->setText(secret);
    page->OnChangePassword();
    page->m_rdoUse->click();
    page->m_chkExit->setChecked(true);
    // Answers the gate by checking the secret against the current hash, so the real comparison
    // runs as well and its traces would be found.
    PasswordServices().askPassword = [&](QWidget*) { return CPasswordStore::Verify(g_strPassword, secret); };
    o->OnOK();
    EXPECT_EQ(g_bUsePassword, 1);
    EXPECT_EQ(CPasswordStore::Load(CPasswordStore::FilePath(dir())).exit, 1);
    o.reset();
    // Closing the window saves the password state once more. Window and dialog are gone before the
    // files are read, so writes made at the end are covered too.
    d->OnClose();
    ASSERT_TRUE(d->IsEnded());
    dlg.reset();
    RegistryStore::Instance().Reload();
    const QByteArray everything = AllFileBytes(dir()) + AllFileBytes(m_settings.path());
    // The same password looks different in each encoding: UTF-8, Latin-1, Base64 and the raw
    // UTF-16 of a QString, which has two bytes per unit. Searching for one form would miss the
    // others.
    for (const QByteArray& form :
         {secret.toUtf8(), secret.toLatin1(), secret.toUtf8().toBase64(),
          QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2)})
        EXPECT_FALSE(everything.contains(form)) << form.constData();
    // The part before the umlaut is the same in UTF-8 and Latin-1. It also catches a password that
    // was stored cut short or with its umlaut replaced.
    EXPECT_FALSE(everything.contains("Qx7#V"));
    // An empty log would pass the search without having tested anything, so it must hold some
    // bytes.
    EXPECT_TRUE(AllFileBytes(dir() + "/Log").size() > 0);
}

// Screenshots of every page and the dialog in both languages.
TEST_F(OptionDlgTest, Screenshots) {
    for (const char* language : {"English", "Local Language"}) {
        OpenMain();
        dlg->m_strLanguage = language;
        const QString suffix = QString(language) == "English" ? "en" : "de";
        auto o = OpenOptions();
        // Opens the code field and enters a code before the pictures are taken, so the debug page
        // is shown in that state.
        o->m_pDebugPage->OnDebugInfo();
        o->m_pDebugPage->m_edtCode->setText("7081");
        o->m_pDebugPage->OnCodeEntered();
        const char* names[] = {"customize", "keymap", "path", "debug", "password"};
        for (int i = 1; i <= 5; ++i) {
            // The names count pages from 1 through i while the tree counts from 0, hence i - 1 for
            // both the item and the name.
            o->m_pTree->setCurrentItem(o->m_pTree->topLevelItem(i - 1));
            ProcessEventsFor(10);
            ExpectCaptions(o.get(), QString(language) == "English" ? "Option" : "Optionen",
                           QString(language) == "English" ? "Cancel" : "Abbrechen");
            ExpectTextsFit(o.get());
            SaveScreenshot(o.get(), QString("options_%1_%2").arg(names[i - 1], suffix));
        }
        o->OnCancel();
        o.reset();
        dlg.reset();
    }
}

// A folder changed while calls name files in the old one: OK asks, in the user's language,
// whether the files move along and says that otherwise those calls play (or those backups show)
// only from the old folder. Yes moves them under the busy popup; no leaves them, and so does a
// cut-off backup that waits to be finished, with a word why.
TEST_F(OptionDlgTest, AChangedFolderAsksWhetherTheFilesOfCallsMoveAlong) {
    RegisterBackupPanes();
    // The pane factory is global. The guard puts back an empty one even when an ASSERT leaves the
    // test early.
    auto restore = qScopeGuard([] { PaneFactory() = CPaneFactory{}; });
    const QString oldWave = dir() + "/Wave", oldBackup = dir() + "/Backup";
    // The third call below has no wave name, so three calls give "2 recordings". In the last row
    // the answer is yes and the files stay all the same, because the unfinished backup goes first.
    const struct {
        const char* what;
        bool backup;
        const char* language;
        BOOL answer;
        QString question;
        // A cut-off backup waits for its folder: the files stay, and the user is told why.
        QString backupWaits = {};
    } cases[] = {
        {"recordings, moved", false, "English", TRUE,
         "The old recording folder " + oldWave +
             " holds 2 recordings of calls. Move them to the new folder " + dir() +
             "/New?\nOtherwise those calls play only while " + oldWave + " is the recording folder."},
        {"recordings, left", false, "Local Language", FALSE,
         "Der bisherige Aufnahmeordner " + oldWave +
             " enthält 2 Aufnahmen von Anrufen. In den neuen Ordner " + dir() +
             "/New verschieben?\nSonst lassen sich diese Anrufe nur abspielen, solange " + oldWave +
             " der Aufnahmeordner ist."},
        {"backups, moved", true, "English", TRUE,
         "The old backup folder " + oldBackup +
             " holds 1 backups with 1 recordings. Move them to the new folder " + dir() +
             "/New?\nOtherwise those backups show only while " + oldBackup + " is the backup folder."},
        {"recordings, a cut-off backup waits", false, "English", TRUE,
         "The old recording folder " + oldWave +
             " holds 2 recordings of calls. Move them to the new folder " + dir() +
             "/New?\nOtherwise those calls play only while " + oldWave + " is the recording folder.",
         "The files stay in their old folders: a backup that was cut off has not been finished yet. Once it "
         "has, choose the old folder and then the new one again to move them."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folders are rebuilt in each round. Files moved by the previous round would otherwise
        // already be in New and stand in the way.
        QDir(dir() + "/New").removeRecursively();
        QDir(oldWave).removeRecursively();
        QDir(oldBackup).removeRecursively();
        SetSetting("WAVEDIR", oldWave);
        SetSetting("BACKUPDIR", oldBackup);
        QDir().mkpath(oldWave);
        QDir().mkpath(oldBackup + "/Wave");
        QStringList files;
        if (c.backup) {
            MakeDatabase("Backup/Backup_Ann One.mdb");
            CMTDaoDatabase db;
            db.Open(oldBackup + "/Backup_Ann One.mdb");
            db.Execute("insert into userlist_tbl (list_seq, user_fname, user_lname, wave_name) "
                       "values (1, 'Ann', ' One', 'ann.wav')");
            // The names are relative to the folder being changed. A backup consists of its
            // database and the recordings it names, and the two must move together.
            files = {"Backup_Ann One.mdb", "Wave/ann.wav"};
        } else {
            files = {"a.wav", "b.wav"};
        }
        OpenMain();
        if (!c.backup) {
            dlg->m_pDB->Execute("delete from userlist_tbl");
            dlg->m_pDB->Execute(
                "insert into userlist_tbl (list_seq, user_fname, user_lname, wave_name) values "
                "(1, 'Ann', ' One', 'a.wav'), (2, 'Ann', ' One', 'b.wav'), (3, 'Ann', ' One', '')");
        }
        const QString from = c.backup ? oldBackup : oldWave;
        for (const QString& f : files)
            if (f.endsWith(".wav")) {
                QFile w(from + "/" + f);
                ASSERT_TRUE(w.open(QIODevice::WriteOnly));
                w.write("RIFF");
            }
        dlg->m_strLanguage = c.language;
        auto o = OpenOptions();
        (c.backup ? o->m_pPathPage->m_edtBackup : o->m_pPathPage->m_edtWave)->setText(dir() + "/New");
        auto* d = static_cast<COptTestDlg*>(dlg.get());
        d->boxes.clear();
        // The scripted answer is for the first box, the question about moving.
        d->answers = {c.answer};
        const QString journal = dir() + "/Backup.journal";
        // An empty Backup.journal in the program folder is enough to mark a backup as cut off. The
        // block closes the file before OK looks for it.
        if (!c.backupWaits.isEmpty()) {
            QFile j(journal);
            ASSERT_TRUE(j.open(QIODevice::WriteOnly));
        }
        o->OnOK();
        ASSERT_GE(d->boxes.size(), 1u);
        EXPECT_EQ(d->boxes[0].text, c.question);
        // The move goes on after OnOK has returned, so the files and the number of boxes are
        // checked once it has ended.
        ASSERT_TRUE(WaitFor([&] { return !dlg->IsBackupRunning(); }));
        if (c.backupWaits.isEmpty()) {
            EXPECT_EQ(d->boxes.size(), 1u) << "nothing failed";
        } else {
            ASSERT_EQ(d->boxes.size(), 2u);
            EXPECT_EQ(d->boxes[1].text, c.backupWaits);
            // The journal is taken away so that neither closing this window nor a later start
            // finds an unfinished backup.
            QFile::remove(journal);
        }
        const bool moved = c.answer && c.backupWaits.isEmpty();
        // Both places are checked: a moved file is in New and gone from the old folder, so a copy
        // left behind would fail. Without a move it is the other way round.
        for (const QString& f : files) {
            EXPECT_EQ(QFile::exists(dir() + "/New/" + f), moved) << f.toStdString();
            EXPECT_EQ(QFile::exists(from + "/" + f), !moved) << f.toStdString();
        }
        // The setting is the new folder either way.
        EXPECT_EQ(Setting(c.backup ? "BACKUPDIR" : "WAVEDIR", "none"), dir() + "/New");
        o.reset();
        dlg.reset();
    }
}

// Files that cannot move are named, the first ten of them, and the rest counted: a box listing
// every one would outgrow the screen and hide its OK button.
TEST_F(OptionDlgTest, AMoveThatLeavesManyFilesNamesTenAndCountsTheRest) {
    RegisterBackupPanes();
    auto restore = qScopeGuard([] { PaneFactory() = CPaneFactory{}; });
    const QString oldWave = dir() + "/Wave", newWave = dir() + "/New";
    SetSetting("WAVEDIR", oldWave);
    QDir().mkpath(oldWave);
    QDir().mkpath(newWave);
    OpenMain();
    dlg->m_pDB->Execute("delete from userlist_tbl");
    // The numbers are padded to two digits, c01 to c12, so that sorting by name gives the same
    // order as counting.
    for (int i = 1; i <= 12; ++i) {
        const QString name = QString("c%1.wav").arg(i, 2, 10, QChar('0'));
        dlg->m_pDB->Execute(QString("insert into userlist_tbl (list_seq, user_fname, user_lname, wave_name) "
                                    "values (%1, 'Ann', ' One', '%2')")
                                .arg(i)
                                .arg(name));
        // Each name exists in both folders with different contents. No file can move without
        // overwriting another, so all twelve have to stay.
        for (const auto& [folder, bytes] : {std::pair{oldWave, "RIFF old"}, std::pair{newWave, "RIFF new"}}) {
            QFile w(folder + "/" + name);
            ASSERT_TRUE(w.open(QIODevice::WriteOnly));
            w.write(bytes);
        }
    }
    auto o = OpenOptions();
    o->m_pPathPage->m_edtWave->setText(newWave);
    auto* d = static_cast<COptTestDlg*>(dlg.get());
    d->boxes.clear();
    d->answers = {TRUE};
    o->OnOK();
    ASSERT_TRUE(WaitFor([&] { return !dlg->IsBackupRunning(); }));
    // The first box is the question, the second the report after the move.
    ASSERT_EQ(d->boxes.size(), 2u);
    QString expected = "Not every file could be moved; these stay where they were:";
    // Each line names the old file, then the new place and the reason. Twelve files stay and ten
    // are listed, which leaves the 2 of the last line.
    for (int i = 1; i <= 10; ++i) {
        const QString name = QString("c%1.wav").arg(i, 2, 10, QChar('0'));
        expected += "\n" + oldWave + "/" + name + ": " + newWave + "/" + name +
                    ": another file of this name is there already";
    }
    expected += "\n... and 2 more";
    EXPECT_EQ(d->boxes[1].text, expected);
    o.reset();
    dlg.reset();
}
