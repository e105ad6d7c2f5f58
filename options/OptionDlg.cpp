/*
 * Hosts five option pages beside a tree and keeps the program's global hot keys off while it is
 * open. Construction builds the pages, releases the hot keys, loads settings into the pages and
 * selects the first tree entry, which shows its page. OK checks the folders, runs the password
 * step, saves page by page and only then registers the hot keys again; Cancel leaves out the
 * saving. Leaving goes through done or the destructor, and both call Finish, which does its work
 * once.
 */
#include "options/OptionDlg.h"

#include "app/LangFile.h"
#include "app/MainApp.h"
#include "controls/FlatButton.h"
#include "device/DeviceLink.h"
#include "mainwnd/MainDlg.h"
#include "options/KeyMapPage.h"
#include "options/OptionDebugPage.h"
#include "options/OptionPathPage.h"
#include "options/OptionsCommon.h"
#include "options/PasswordPage.h"
#include "options/PasswordStore.h"
#include "options/RecOptionPage.h"

#include <QFrame>
#include <QKeyEvent>
#include <QTreeWidget>

COptionDlg::COptionDlg(CMainDlg* main)
    : QDialog(main), m_pMain(main), m_Foundation(main->m_Foundation), m_Notice(*main) {
    setObjectName("OptionDlg");
    setWindowTitle("Option");
    SetDialogBackground(this);
    setFixedSize(522, 353);
    m_pRecPage = new CRecOptionPage(main, m_Foundation, m_Notice, this);
    m_pKeyMapPage = new CKeyMapPage(main, m_Foundation, m_Notice, this);
    m_pPathPage = new COptionPathPage(m_Foundation, m_Notice, this);
    m_pDebugPage = new COptionDebugPage(main, m_Foundation, m_Notice, this);
    m_pPasswordPage = new CPasswordPage(m_Foundation, m_Notice, this);
    OnInitDialog();
}

COptionDlg::~COptionDlg() {
    // Destroyed without ending: the hot keys still come back.
    Finish();
}

COptionPage* COptionDlg::Page(int position) const {
    switch (position) {
    case 1:
        return m_pRecPage;
    case 2:
        return m_pKeyMapPage;
    case 3:
        return m_pPathPage;
    case 4:
        return m_pDebugPage;
    case 5:
        return m_pPasswordPage;
    default:
        return nullptr;
    }
}

BOOL COptionDlg::OnInitDialog() {
    for (int i = 1; i <= 5; ++i)
        Page(i)->hide();
    // No global hot key works while the options are open.
    m_pMain->UnregisterHotKeys();

    m_pTree = new QTreeWidget(this);
    m_pTree->setObjectName("OptionTree");
    m_pTree->setHeaderHidden(true);
    m_pTree->setRootIsDecorated(false);
    for (const char* text : {"Customize", "Key Map", "Path", "Debug", "Password"})
        m_pTree->addTopLevelItem(new QTreeWidgetItem(QStringList{text}));
    connect(m_pTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem* previous) {
                // Positions count from 1, tree indexes from 0. With no current item the index is
                // -1 and the position 0, which SelectPage ignores.
                const int position = m_pTree->indexOfTopLevelItem(item) + 1;
                SelectPage(position);
                // A refusal shows as m_nPage not having moved: Debug clicked from Key Map gives
                // position 4 against an m_nPage of 2. Blocking the signals keeps the jump back
                // from calling this handler again.
                if (m_nPage != position && previous) {
                    // Refused: the tree goes back to the page that stays visible.
                    const QSignalBlocker block(m_pTree);
                    m_pTree->setCurrentItem(previous);
                }
            });

    m_pPathPage->LoadSettings();
    m_pRecPage->LoadSettings();
    m_pDebugPage->LoadRecordMode();

    m_pTree->setGeometry(12, 11, 133, 258);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(12, 276, 498, 2);
    m_btnOk = new CFlatButton(this);
    m_btnOk->setGeometry(320, 285, 86, 23);
    m_btnCancel = new CFlatButton(this);
    m_btnCancel->setGeometry(424, 285, 86, 23);
    for (CFlatButton* b : {m_btnOk, m_btnCancel}) {
        b->SetFlatStyle(FALSE, TRUE);
        b->setAutoDefault(false);
    }
    connect(m_btnOk, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    for (int i = 1; i <= 5; ++i)
        Page(i)->setGeometry(150, 10, 360, 260);
    SetLanguage();
    // The handler is connected by now, so selecting the entry also shows the first page.
    m_pTree->setCurrentItem(m_pTree->topLevelItem(0));
    return TRUE;
}

// Remembers the language last applied, so the repeated calls from showEvent return early while it
// stays the same. The buttons and the tree entries must exist before the first call.
void COptionDlg::SetLanguage() {
    if (m_strLanguage == m_Foundation.m_strLanguage) return;
    m_strLanguage = m_Foundation.m_strLanguage;
    CLangFile lang(m_Foundation.LanguageNumber());
    setWindowTitle(lang.GetText("#:option_title"));
    m_btnOk->setText(lang.GetText("#:common_ok"));
    m_btnCancel->setText(lang.GetText("#:common_cancel"));
    const char* keys[] = {"#:option_tree_one", "#:option_tree_two", "#:option_tree_three",
                          "#:option_tree_four", "#:option_tree_five"};
    for (int i = 0; i < 5; ++i)
        m_pTree->topLevelItem(i)->setText(0, lang.GetText(keys[i]));
}

void COptionDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    SetLanguage();
}

// QDialog would answer Enter with its default button and Escape with reject, so these keys are
// swallowed here.
void COptionDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// m_nPage changes only when the page is really shown; the tree handler relies on that to notice a
// refusal.
void COptionDlg::SelectPage(int position) {
    if (!Page(position)) return;
    if (position == 4 && !m_pMain->m_btnPlay->isEnabled()) {
        ShowCaution(m_Notice, theApp.Msg("#:IGNOREMESSAGE"));
        return;
    }
    m_nPage = position;
    for (int i = 1; i <= 5; ++i)
        if (i != position) Page(i)->hide();
    Page(position)->show();
}

// With protection already on, the gate is asked and the page's choice and ticks are taken, even
// when the choice turns protection off. Turning protection on asks as well. With protection off
// and staying off, the gate is asked only when a tick differs and a password is set; with no
// password set, changed ticks are not taken and OK goes on.
bool COptionDlg::ApplyPasswordPage() {
    CPasswordPage* page = m_pPasswordPage;
    const int checks[4] = {page->CheckSettings(), page->CheckDelete(), page->CheckEdit(), page->CheckExit()};
    int* flags[4] = {&g_bPwSettings, &g_bPwDelete, &g_bPwEdit, &g_bPwExit};
    // These values are compared with the ones at the end, so the store is written only when one of
    // them changed. A failed write is logged and does not stop OK.
    const int before[5] = {g_bUsePassword, g_bPwSettings, g_bPwDelete, g_bPwEdit, g_bPwExit};
    auto takeChecks = [&] {
        for (int i = 0; i < 4; ++i)
            *flags[i] = checks[i];
    };
    if (g_bUsePassword) {
        if (!CheckPasswordGate(true, this)) return false;
        g_bUsePassword = page->Protection() == 1 ? 1 : 0;
        takeChecks();
    } else if (page->Protection() == 1) {
        if (!CheckPasswordGate(true, this)) return false;
        g_bUsePassword = 1;
        takeChecks();
    } else {
        bool changed = false;
        for (int i = 0; i < 4; ++i)
            changed = changed || checks[i] != *flags[i];
        if (changed && IsPasswordSet()) {
            if (!CheckPasswordGate(true, this)) return false;
            takeChecks();
        }
    }
    const int after[5] = {g_bUsePassword, g_bPwSettings, g_bPwDelete, g_bPwEdit, g_bPwExit};
    // Changed protection reaches the store at once, not only at the close.
    if (!std::equal(before, before + 5, after) &&
        !CPasswordStore::SaveGlobals(m_Foundation.m_Common.GetProgramDir()))
        m_Foundation.LogIfEnabled("KSW : The password store could not be written");
    return true;
}

void COptionDlg::OnOK() {
    // A refused folder keeps the dialog open on the Path page, with nothing saved.
    if (!m_pPathPage->CheckFolders()) {
        SelectPage(3);
        const QSignalBlocker block(m_pTree);
        m_pTree->setCurrentItem(m_pTree->topLevelItem(2));
        return;
    }
    // A refused gate closes the dialog as rejected with no page saved; done still brings the hot
    // keys back through Finish.
    if (!ApplyPasswordPage()) {
        done(QDialog::Rejected);
        return;
    }
    // The old folders have to be read before SaveFolders overwrites them. AskMoveAlong has to
    // follow it, because it takes the stored folders as the new ones.
    const QString oldWave = m_Foundation.GetWaveDir(), oldBackup = m_Foundation.GetBackupDir();
    m_pPathPage->SaveFolders();
    const std::vector<CFolderChange> moves =
        m_pPathPage->AskMoveAlong(oldWave, oldBackup, m_pMain->m_pBackup.get());
    m_pRecPage->SaveCustomize();
    m_pMain->UnregisterHotKeys();
    m_pKeyMapPage->SaveHotKeys();
    m_pRecPage->SaveGains();
    // The settings, the main window and the device link each hold the mode, so a change has to
    // reach all three.
    const QString mode = m_pDebugPage->RecordMode();
    m_Foundation.SetRegString(Setting::ModeWaveUsb.name, mode);
    m_pMain->m_strRecordMode = mode;
    m_pMain->m_pLink->m_strRecordMode = mode;
    m_pMain->m_pLink->SendGains();
    // Comes after SaveHotKeys so that the new texts are already stored; the flag then stops Finish
    // from registering a second time.
    m_pMain->LoadHotKeys();
    m_bHotKeysRegistered = true;
    // The list of moves can be filled only when m_pBackup exists, since AskMoveAlong returns an
    // empty list for a null pointer.
    done(QDialog::Accepted);
    // Under the main window's busy popup, once this dialog is gone.
    if (!moves.empty()) m_pMain->m_pBackup->MoveFilesAlong(moves);
}

void COptionDlg::OnCancel() {
    m_pMain->LoadHotKeys();
    m_bHotKeysRegistered = true;
    done(QDialog::Rejected);
}

// m_bEnded makes the destructor's call do nothing when done has already run.
void COptionDlg::Finish() {
    if (m_bEnded) return;
    m_bEnded = true;
    if (!m_bHotKeysRegistered) {
        m_pMain->LoadHotKeys();
        m_bHotKeysRegistered = true;
    }
    m_pMain->m_bOptionDlgOpen = 0;
}

// Closing the window by its frame lands here too, because QDialog routes a close through reject to
// done.
void COptionDlg::done(int result) {
    Finish();
    QDialog::done(result);
}
