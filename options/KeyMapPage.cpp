/*
 * Edits the global hot-key bindings as rows of a name and a key text. The constructor fills the
 * list from the settings; after that a row changes when its key cell is typed into, or when a
 * combination captured in the key control is assigned to the selected row. Both touch the list
 * only, and SaveHotKeys writes the rows out later. Remove and Default ask for the password first
 * and write to the settings at once. A click on the list sets the selected row, which Assign and
 * Remove then work on.
 */
#include "options/KeyMapPage.h"

#include "app/RecordRules.h"

#include "app/Foundation.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/Settings.h"
#include "controls/FlatButton.h"
#include "controls/SortListCtrl.h"
#include "mainwnd/MainDlg.h"
#include "options/HotKeyText.h"
#include "options/OptionsCommon.h"
#include "platform/hotkey.h"

#include <QKeyEvent>
#include <QLabel>

namespace {
// The key a text registers, by the registration's own rule (0: nothing is registered).
UINT RegisteredKeyOf(const QString& text) {
    // Reading past the end gives 0, so a bare "CTRL" or "CTRL+" names no key.
    auto at = [&](int i) { return i < text.size() ? UINT(text[i].unicode()) : 0u; };
    // The index is the length of the word plus the "+": the R of "CTRL+R" sits at 5, of "ALT+R" at
    // 4, of "SHIFT+R" at 6. The search is case-sensitive, so "ctrl+r" yields 0, and CTRL wins when
    // a text holds several words.
    if (text.contains("CTRL")) return at(5);
    if (text.contains("ALT")) return at(4);
    if (text.contains("SHIFT")) return at(6);
    return 0;
}
} // namespace

CHotKeyCtrl::CHotKeyCtrl(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setObjectName("HotKeyCtrl");
}

// Other Qt modifier flags are masked out, so the keypad flag of a number-block digit does not
// count as a second modifier. A modifier pressed alone is stored with key 0, meaning that no real
// key has come yet.
void CHotKeyCtrl::SetHotKey(Qt::KeyboardModifiers modifiers, int qtKey) {
    m_modifiers = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    const bool modifierOnly = qtKey == Qt::Key_Control || qtKey == Qt::Key_Alt || qtKey == Qt::Key_Shift ||
                              qtKey == Qt::Key_Meta || qtKey == Qt::Key_AltGr;
    m_nKey = modifierOnly ? 0 : qtKey;
    setText(DescribeHotKey(m_modifiers, m_nKey));
}

// Key presses are taken before the base class sees them, because QWidget::event turns Tab into a
// focus change instead of passing it to keyPressEvent.
bool CHotKeyCtrl::event(QEvent* e) {
    // Tab and the dialog's own keys are combinations like any other here.
    if (e->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    return QLineEdit::event(e);
}

void CHotKeyCtrl::keyPressEvent(QKeyEvent* e) {
    SetHotKey(e->modifiers(), e->key());
    e->accept();
}

CKeyMapPage::CKeyMapPage(CMainDlg* main, CFoundation& foundation, CUserNotice& notice, QWidget* parent)
    : COptionPage(foundation, notice, parent), m_pMain(main) {
    setObjectName("KeyMapPage");
    m_pList = new CSortListCtrl(this);
    m_pList->Create(this, IDC_KEY_LIST);
    m_pList->setGeometry(2, 1, 238, 257);
    m_pList->ShowGridLines(TRUE);
    m_pList->SetExtendedStyle(0x111);
    m_pList->InsertColumn(COL_SEQ, "SEQ", LVCFMT_LEFT, 0, COL_SEQ);
    m_pList->InsertColumn(COL_NAME, "Key Selection", LVCFMT_LEFT, 115, COL_NAME);
    m_pList->InsertColumn(COL_KEY, "Hot Key", LVCFMT_LEFT, 118, COL_KEY);
    connect(m_pList, &CSortListCtrl::ItemClicked, this, [this](int row, int) { OnItemClick(row); });
    connect(m_pList, &CSortListCtrl::CellEdited, this,
            [this](int row, int column) { OnCellEdited(row, column); });

    m_stcNewKey = new QLabel("New hot key", this);
    m_stcNewKey->setGeometry(245, 5, 112, 16);
    m_pHotKey = new CHotKeyCtrl(this);
    m_pHotKey->setGeometry(245, 25, 112, 22);
    m_btnAssign = new CFlatButton(this);
    m_btnAssign->setGeometry(245, 60, 90, 25);
    m_btnRemove = new CFlatButton(this);
    m_btnRemove->setGeometry(245, 95, 90, 25);
    m_btnDefault = new CFlatButton(this);
    m_btnDefault->setGeometry(245, 130, 90, 25);
    for (CFlatButton* b : {m_btnAssign, m_btnRemove, m_btnDefault}) {
        b->SetFlatStyle(FALSE, TRUE);
        b->setAutoDefault(false);
    }
    m_btnAssign->setText("Assign");
    m_btnRemove->setText("Remove");
    m_btnDefault->setText("Default");
    connect(m_btnAssign, &QPushButton::clicked, this, [this] { OnAssign(); });
    connect(m_btnRemove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(m_btnDefault, &QPushButton::clicked, this, [this] { OnDefault(); });
    FillFromSettings();
}

void CKeyMapPage::SetLanguage(CLangFile& lang) {
    m_stcNewKey->setText(lang.GetText("#:keymap_new_key"));
    m_btnAssign->setText(lang.GetText("#:keymap_assign"));
    m_btnRemove->setText(lang.GetText("#:keymap_remove"));
    m_btnDefault->setText(lang.GetText("#:keymap_default"));
    m_pList->SetColumnTitle(COL_NAME, lang.GetText("#:keymap_key_selection1"));
    m_pList->SetColumnTitle(COL_KEY, lang.GetText("#:keymap_key_selection2"));
}

// Each binding is read with its built-in default and written straight back, so one that was
// missing is stored with its default. If the settings cannot be opened, the defaults are shown and
// nothing is written.
void CKeyMapPage::FillFromSettings() {
    CRegistry reg;
    const bool open = OpenSettingsKey(reg);
    for (int i = 0; i < kHotKeyCount; ++i) {
        const HotKeySetting& h = HotKeySettings()[i];
        QString value = h.def;
        if (open) {
            value = reg.ReadString(h.setting, h.def);
            reg.WriteString(h.setting, value);
        }
        const int row = m_pList->InsertItem(i, QString::number(i));
        m_pList->SetItemText(row, COL_NAME, h.name);
        m_pList->SetItemText(row, COL_KEY, value);
    }
}

// The old key text has to be saved before the cell editor opens, since OnCellEdited puts it back
// when the new text is refused.
void CKeyMapPage::OnItemClick(int row) {
    if (row < 0 || row >= m_pList->GetItemCount()) return;
    m_nSelected = row;
    m_strCellBefore = m_pList->GetItemText(row, COL_KEY);
    m_pList->AllowEdit(TRUE);
    m_pList->BeginCellEdit(row, COL_KEY);
}

void CKeyMapPage::OnCellEdited(int row, int column) {
    if (column != COL_KEY) return;
    // A typed text is kept only when the registration can grab the key it names.
    const QString text = m_pList->GetItemText(row, COL_KEY);
    const UINT vk = RegisteredKeyOf(text);
    // An empty text is accepted as an unbound row. Values below 0x20 are the 0 for "no key found"
    // and control characters, turned away without asking IsGrabbableKey.
    if (text.isEmpty() || (vk >= 0x20 && IsGrabbableKey(vk))) return;
    m_pList->SetItemText(row, COL_KEY, m_strCellBefore);
    CLangFile lang(m_Foundation.LanguageNumber());
    ShowCaution(m_Notice, lang.GetText("#:not_support_more_then_3"));
}

// The selected row takes part in the duplicate search, so assigning the combination it already has
// is reported too. Cells are compared in upper case: "CTRL+r" in the list blocks a new "CTRL+R".
void CKeyMapPage::OnAssign() {
    CLangFile lang(m_Foundation.LanguageNumber());
    QString text;
    if (MakeHotKeyText(m_pHotKey->Modifiers(), VirtualKeyOfQtKey(m_pHotKey->Key()), &text) !=
        EHotKeyText::Ok) {
        ShowCaution(m_Notice, lang.GetText("#:not_support_more_then_3"));
        return;
    }
    for (int row = 0; row < m_pList->GetItemCount(); ++row) {
        if (m_pList->GetItemText(row, COL_KEY).toUpper() == text) {
            ShowCaution(m_Notice, theApp.Msg("#:HOTKEYDUPLICATIEMESSAGE"));
            return;
        }
    }
    if (m_nSelected < 0 || m_nSelected >= m_pList->GetItemCount()) return;
    m_pList->SetItemText(m_nSelected, COL_SEQ, QString::number(m_nSelected));
    m_pList->SetItemText(m_nSelected, COL_KEY, text);
}

// The row stays in the list with an empty key. The empty text is stored at once, so cancelling the
// dialog does not bring the key back.
void CKeyMapPage::OnRemove() {
    if (!CheckPasswordGate(EPasswordGate::Settings, this)) return;
    if (m_nSelected < 0 || m_nSelected >= m_pList->GetItemCount()) return;
    m_Foundation.SetRegString("KEY_" + m_pList->GetItemText(m_nSelected, COL_NAME), QString());
    m_pList->SetItemText(m_nSelected, COL_KEY, QString());
    m_pMain->UnregisterHotKeys();
}

void CKeyMapPage::OnDefault() {
    if (!CheckPasswordGate(EPasswordGate::Settings, this)) return;
    m_pList->DeleteItems(ITEM_ALL);
    QList<CHotCfgLine> lines;
    const QString path = m_Foundation.m_Common.GetProgramDir() + "/Hot.cfg";
    EFileRead why = EFileRead::Ok;
    if (!ReadHotCfg(path, &lines, &why)) {
        // A pipe or a device in its place is named with the reason.
        QString text = theApp.Msg("#:FILEMESSAGE");
        if (why == EFileRead::NotRegular)
            text += "\n" + FileRefusedText(why, path, 0, m_Foundation.LanguageNumber());
        ShowCaution(m_Notice, text, "#:NOTIFY");
        return;
    }
    int row = 0;
    for (const CHotCfgLine& line : lines) {
        m_Foundation.SetRegString("KEY_" + line.name, line.key);
        m_pList->InsertItem(row, line.seq);
        m_pList->SetItemText(row, COL_NAME, line.name);
        m_pList->SetItemText(row, COL_KEY, line.key);
        ++row;
    }
}

// The name column forms the setting's name, so a translated or changed row name would store the
// key under a different setting. Returns false, with nothing written, when the settings cannot be
// opened.
bool CKeyMapPage::SaveHotKeys() {
    CRegistry reg;
    if (!OpenSettingsKey(reg)) return false;
    for (int row = 0; row < m_pList->GetItemCount(); ++row)
        reg.WriteString("KEY_" + m_pList->GetItemText(row, COL_NAME), m_pList->GetItemText(row, COL_KEY));
    return true;
}
