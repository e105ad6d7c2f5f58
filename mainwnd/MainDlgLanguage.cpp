// The main window's language: its texts, its menu, the transport tool tips and the switch that
// reaches every open window.
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "mainwnd/CautionDlg.h"
#include "mainwnd/MainDlg.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

namespace {

// Every action of the menu tree (popups included) that sends the command.
void CollectCommand(QMenu* menu, UINT id, QList<QAction*>* out) {
    // An entry that opens a popup is searched, to any depth, but never collected itself. Captions
    // of popups therefore have to be set by position, not by command.
    for (QAction* a : menu->actions()) {
        if (a->menu())
            CollectCommand(a->menu(), id, out);
        else if (!a->isSeparator() && a->data().toUInt() == id)
            out->append(a);
    }
}

} // namespace

// Stores the choice first, then passes the number that m_Foundation reports, not the text, to
// ApplyLanguageToAll. OnLanguageLocal differs only in the text it stores.
void CMainDlg::OnLanguageEnglish() {
    m_strLanguage = "English";
    SetRegString("Language", m_strLanguage);
    ApplyLanguageToAll(m_Foundation.LanguageNumber());
    SetBoldLabels();
    // Draws the user's eye to the window for half a second; Qt does nothing here if the window is
    // already active.
    QApplication::alert(this, 500);
}

void CMainDlg::OnLanguageLocal() {
    m_strLanguage = "Local Language";
    SetRegString("Language", m_strLanguage);
    ApplyLanguageToAll(m_Foundation.LanguageNumber());
    SetBoldLabels();
    QApplication::alert(this, 500);
}

// The order matters. The button states are saved before the first text changes and put back after
// the menu is done. theApp gets the language before SetMenuLanguage and SetButtonToolTips run,
// because both fetch texts through theApp.Msg and would otherwise show the previous language.
void CMainDlg::ApplyLanguageToAll(int language) {
    SaveButtonStates();
    SetLanguage(language);
    theApp.SetLanguage(language);
    // The pages and the user tree take the language through their own SetLanguage.
    if (m_pCallInfoPage) m_pCallInfoPage->SetLanguage(language);
    // Pages, user tree and dialogs are each tested for null, so the switch also works while some
    // of them do not exist.
    if (m_pAddressPage) m_pAddressPage->SetLanguage(language);
    if (m_pCallListPage) m_pCallListPage->SetLanguage(language);
    if (m_pAddressBookPage) m_pAddressBookPage->SetLanguage(language);
    if (m_treeUsers) m_treeUsers->SetLanguage(language);
    SetMenuLanguage(language);
    RestoreButtonStates();
    SetButtonToolTips();
    if (m_bFullMode) ShowToolbarTexts();
    if (m_pCallSearchDlg) m_pCallSearchDlg->SetLanguage(language);
    if (m_pAddressSearchDlg) m_pAddressSearchDlg->SetLanguage(language);
    if (m_pCautionDlg) m_pCautionDlg->LoadDriverMissingText(language);
    UpdateStatusBar();
}

void CMainDlg::SetLanguage(int language) {
    CLangFile lang(language);
    const QString title = lang.GetText("#:main_window_title");
    setWindowTitle(title);
    LoadStartSettings(title);
    SetItemTextEnable(IDC_LABEL_NAME, lang.GetText("#:main_window_name"), TRUE);
    SetItemTextEnable(IDC_LABEL_NUMBER, lang.GetText("#:main_window_telnum"), TRUE);
    SetItemTextEnable(IDC_LABEL_TIME, lang.GetText("#:main_window_rectime"), TRUE);
    m_btnRec->setText(lang.GetText("#:main_window_recbutton"));
    m_btnStop->setText(lang.GetText("#:main_window_stopbutton"));
    m_btnPlay->setText(lang.GetText("#:main_window_playbutton"));
    m_btnHold->setText(lang.GetText("#:main_window_holdbutton"));
    m_btnContinue->setText(lang.GetText("#:main_window_resumebutton"));
    FitTransportCaptions();
}

// The id has two meanings: up to 20 it is a position on the menu bar, counted from 0, and above
// that a command id looked up in the whole menu tree. A position past the end of the bar is
// ignored.
void CMainDlg::SetMenuItemText(const QString& text, UINT id) {
    if (id <= 20) {
        const QList<QAction*> bar = m_pMenuBar->actions();
        if (int(id) < bar.size()) bar[int(id)]->setText(text);
        return;
    }
    SetMenuCommandText(text, id);
}

// Same split of the id as in SetMenuItemText, but a position counts within the popup at bar
// position `popup`; for a command id `popup` plays no part. Separators are actions too and take up
// a position, so adding one to a menu shifts the entries below it.
void CMainDlg::SetSubMenuItemText(const QString& text, UINT id, int popup) {
    if (id <= 20) {
        const QList<QAction*> bar = m_pMenuBar->actions();
        // A bar entry without a popup has no items to rename, and its menu() would be null in the
        // next step.
        if (popup < 0 || popup >= bar.size() || !bar[popup]->menu()) return;
        const QList<QAction*> items = bar[popup]->menu()->actions();
        if (int(id) < items.size()) items[int(id)]->setText(text);
        return;
    }
    SetMenuCommandText(text, id);
}

// Renames every entry that sends the command, so a command found in two menus gets the same
// caption in both. If none sends it, nothing happens.
void CMainDlg::SetMenuCommandText(const QString& text, UINT id) {
    QList<QAction*> found;
    for (QAction* a : m_pMenuBar->actions())
        if (a->menu()) CollectCommand(a->menu(), id, &found);
    for (QAction* a : found)
        a->setText(text);
}

// Popup captions go by position and the remaining entries by command id. Reordering the menus
// therefore means changing the positions here, while the command captions follow on their own.
void CMainDlg::SetMenuLanguage(int language) {
    CLangFile lang(language);
    auto t = [&lang](const char* key) { return lang.GetText(key); };
    SetMenuItemText(t("#:menu_file_first"), 0);
    SetSubMenuItemText(t("#:menu_new"), 0, 0);
    SetSubMenuItemText(t("#:menu_import"), 1, 0);
    SetSubMenuItemText(t("#:menu_export"), 2, 0);
    SetSubMenuItemText(t("#:menu_print"), 4, 0);
    SetMenuItemText(t("#:menu_view_first"), 1);
    SetMenuItemText(t("#:menu_controls_first"), 2);
    SetMenuItemText(t("#:menu_tools_first"), 3);
    SetMenuItemText(t("#:menu_about_first"), 4);
    SetMenuCommandText(t("#:menu_volumeup"), ID_VOLUME_UP);
    SetMenuCommandText(t("#:menu_volumedown"), ID_VOLUME_DOWN);
    SetMenuCommandText(t("#:menu_record"), ID_CONTROLS_RECORD);
    SetMenuCommandText(t("#:menu_play"), ID_CONTROLS_PLAY);
    SetMenuCommandText(t("#:menu_stop"), ID_CONTROLS_STOP);
    SetMenuCommandText(t("#:menu_hold"), ID_CONTROLS_HOLD);
    SetMenuCommandText(t("#:menu_diskinfo"), ID_VIEW_DISK_INFO);
    SetMenuCommandText(t("#:menu_exit"), ID_FILE_EXIT);
    SetMenuCommandText(t("#:menu_about"), ID_ABOUT);
    SetMenuCommandText(t("#:menu_option"), ID_TOOLS_OPTION);
    SetMenuCommandText(t("#:menu_setting"), ID_TOOLS_SETTING);
    // Position 5 in popup 2: the sixth entry of the third menu on the bar. The volume entry opens
    // a popup, which a search by command would skip.
    SetSubMenuItemText(t("#:menu_volume"), 5, 2);
    SetSubMenuItemText(t("#:menu_language"), 2, 3);
    SetSubMenuItemText(t("#:menu_backup"), 3, 3);
    SetSubMenuItemText(t("#:menu_search"), 0, 1);
    SetMenuCommandText(t("#:menu_address_import_ms"), ID_IMPORT_ADDRESS_OUTLOOK);
    SetMenuCommandText(t("#:menu_address_import_excel"), ID_IMPORT_ADDRESS_EXCEL);
    SetMenuCommandText(t("#:menu_calllist_export"), ID_EXPORT_CALL_LIST);
    SetMenuCommandText(t("#:menu_address_export"), ID_EXPORT_ADDRESS_BOOK);
    SetMenuCommandText(t("#:menu_calllist_print"), ID_PRINT_CALL_LIST);
    SetMenuCommandText(t("#:menu_address_print"), ID_PRINT_ADDRESS_BOOK);
    // Search > Call List has no key of its own.
    SetMenuCommandText(t("#:menu_calllist_export"), ID_SEARCH_CALL_LIST);
    SetMenuCommandText(t("#:menu_search_address"), ID_SEARCH_ADDRESS_BOOK);
    SetMenuCommandText(t("#:menu_english_language"), ID_LANGUAGE_ENGLISH);
    SetMenuCommandText(t("#:menu_local_language"), ID_LANGUAGE_LOCAL);
    SetMenuCommandText(t("#:menu_auto_backup"), ID_BACKUP_AUTO);
    SetMenuCommandText(t("#:menu_manual_backup"), ID_BACKUP_MANUAL);
    SetMenuCommandText(t("#:menu_new_excel"), ID_FILE_NEW_EXCEL);
    // The caption names the mode the command leads to, not the current one: in full mode it offers
    // the simple mode. It has to be set again whenever m_bFullMode changes.
    SetMenuCommandText(theApp.Msg(m_bFullMode ? "#:menu_simplemode" : "#:menu_normalmode"),
                       ID_VIEW_SIMPLE_MODE);
}

void CMainDlg::SetButtonToolTips() {
    m_btnStop->setToolTip(theApp.Msg("#:main_window_stopbutton"));
    m_btnHold->setToolTip(theApp.Msg("#:main_window_holdbutton"));
    m_btnPlay->setToolTip(theApp.Msg("#:main_window_playbutton"));
    // Record has a tool tip text of its own; the other four buttons reuse the keys of their
    // captions.
    m_btnRec->setToolTip(theApp.Msg("#:main_window_rectooltip"));
    m_btnContinue->setToolTip(theApp.Msg("#:main_window_resumebutton"));
}

// Packs the four enabled flags into one number, 1 for record, 2 for play, 4 for stop and 8 for
// hold: with record and stop enabled it is 5. RestoreButtonStates tests the same bits, so the two
// must change together. The continue button is not part of it.
void CMainDlg::SaveButtonStates() {
    m_nSavedButtonStates = (m_btnRec->isEnabled() ? 1 : 0) | (m_btnPlay->isEnabled() ? 2 : 0) |
                           (m_btnStop->isEnabled() ? 4 : 0) | (m_btnHold->isEnabled() ? 8 : 0);
    SetRegString("rec_status", QString::number(m_btnRec->isEnabled() ? 1 : 0));
    SetRegString("play_status", QString::number(m_btnPlay->isEnabled() ? 1 : 0));
    SetRegString("Stop_status", QString::number(m_btnStop->isEnabled() ? 1 : 0));
    SetRegString("Hold_status", QString::number(m_btnHold->isEnabled() ? 1 : 0));
}

void CMainDlg::RestoreButtonStates() {
    // From the states kept a moment ago, not read back from the settings: a settings file that
    // took no write must not leave the transport disabled until the next start.
    m_btnRec->setEnabled((m_nSavedButtonStates & 1) != 0);
    // With a saved value of 5, bits 1 and 4 are set: record and stop are enabled, play and hold
    // disabled.
    m_btnPlay->setEnabled((m_nSavedButtonStates & 2) != 0);
    m_btnStop->setEnabled((m_nSavedButtonStates & 4) != 0);
    m_btnHold->setEnabled((m_nSavedButtonStates & 8) != 0);
}
