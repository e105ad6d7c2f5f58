// System-wide hot keys of the fifteen main-window actions.
#include "mainwnd/MainDlg.h"

#include "platform/sound.h"

#include <QSlider>
#include <QThread>

// Each slot of HotKeySettings() is read with its own default and passed to RegisterHotKeyText
// under the same slot number. That number is what OnHotKey later turns into an action, so the
// order of the settings table must match the cases there.
void CMainDlg::LoadHotKeys() {
    for (int slot = 0; slot < kHotKeyCount; ++slot) {
        const HotKeySetting& key = HotKeySettings()[slot];
        const QString value = GetRegString(key.setting, key.def);
        // Written back so that the defaults are stored from the first start on.
        SetRegString(key.setting, value);
        RegisterHotKeyText(slot, value);
    }
}

void CMainDlg::RegisterHotKeyText(int slot, const QString& keyText) {
    // The slot indexes m_HotKeyAtoms, so a number outside 0 to 14 is turned away before the array
    // is touched.
    if (slot < 0 || slot >= 15) return;
    // The atom of "test0" to "test14" doubles as the hot key's id: OnHotKey finds the slot by it
    // and UnregisterHotKeys passes it back.
    m_HotKeyAtoms[slot] = GlobalAddAtom("test" + QString::number(slot));
    // The key is the single character after the modifier's name and one separator: in "CTRL+R" the
    // R stands at index 5, after "ALT+" it is index 4, after "SHIFT+" index 6. A text that ends
    // sooner gives 0. CTRL is tested first, then ALT, then SHIFT, and only the first match counts;
    // a text with none of them registers nothing.
    auto keyAt = [&](int index) { return index < keyText.size() ? UINT(keyText[index].unicode()) : 0u; };
    // A combination taken by another program simply does not work.
    if (keyText.contains("CTRL"))
        RegisterHotKey(this, m_HotKeyAtoms[slot], MOD_CONTROL, keyAt(5));
    else if (keyText.contains("ALT"))
        RegisterHotKey(this, m_HotKeyAtoms[slot], MOD_ALT, keyAt(4));
    else if (keyText.contains("SHIFT"))
        RegisterHotKey(this, m_HotKeyAtoms[slot], MOD_SHIFT, keyAt(6));
}

void CMainDlg::UnregisterHotKeys() {
    for (ATOM atom : m_HotKeyAtoms)
        UnregisterHotKey(this, atom);
}

LRESULT CMainDlg::OnHotKey(WPARAM id, LPARAM) {
    // Stays -1 when no atom matches the id, which ends in the default case and does nothing. Slots
    // whose atom is 0 are passed over.
    int slot = -1;
    for (int i = 0; i < 15; ++i) {
        if (m_HotKeyAtoms[i] != 0 && WPARAM(m_HotKeyAtoms[i]) == id) {
            slot = i;
            break;
        }
    }
    // Moves the slider and the stream together, held between 0 and the slider's maximum: from 30,
    // a step of -40 ends at 0; from 250 with a maximum of 270, a step of 40 ends at 270.
    auto seek = [this](int delta) {
        const int p = std::clamp(m_sldPosition->value() + delta, 0, m_sldPosition->maximum());
        FSOUND_Stream_SetPosition(m_pStream, unsigned(p) * 1000u);
        m_sldPosition->setValue(p);
    };
    switch (slot) {
    case 0:
        // A hot key arrives whichever window has the focus and does not go through the button, so
        // the conditions are checked here. A second press while recording must not start another
        // one.
        if (m_btnRec->isVisible() && m_bRecording == 0) OnRec();
        break;
    case 1:
        if (m_btnPlay->isVisible()) OnPlay();
        break;
    case 2:
        if (m_btnStop->isVisible() && (m_bRecording == 1 || m_bPlaying == 1)) OnStop();
        break;
    case 3:
        if (m_btnContinue->isVisible()) OnContinue();
        break;
    case 4:
        if (m_btnHold->isVisible()) OnHold();
        break;
    case 5:
        if (m_bPlayMode == 1) seek(-40);
        break;
    case 6:
        if (m_bPlayMode == 1) seek(40);
        break;
    case 7:
        OnVolumeUp();
        break;
    case 8:
        OnVolumeDown();
        break;
    case 9:
        QThread::msleep(400);
        OnCommand(ID_BACKUP_MANUAL);
        break;
    case 10:
        OnCommand(ID_TOOLBAR_EMAIL);
        break;
    case 11:
        OnCommand(ID_SEARCH_CALL_LIST);
        break;
    case 12:
        OnCommand(ID_VIEW_SIMPLE_MODE);
        break;
    case 13:
        OnCommand(ID_TOOLS_OPTION);
        break;
    case 14:
        OnCommand(ID_VIEW_DISK_INFO);
        break;
    default:
        break;
    }
    return 0;
}
