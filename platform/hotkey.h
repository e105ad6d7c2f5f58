#pragma once
// System-wide hot keys: key grabs on the X11 root window (xcb). A registered combination posts
// WM_HOTKEY (wParam the id, lParam modifiers in the low word and the virtual key in the high word)
// to the window's thread. Without an X11 display registration fails, as it would on a system that
// cannot grab keys.
#include "platform/winmsg.h"

#include <QString>
#include <cstdint>

class QObject;

using ATOM = std::uint16_t;

constexpr UINT MOD_ALT = 0x0001;
constexpr UINT MOD_CONTROL = 0x0002;
constexpr UINT MOD_SHIFT = 0x0004;
constexpr UINT MOD_WIN = 0x0008;

// The same name (compared without regard to case) gives the same atom, 0xC000 and up; 0 when the
// table is full or the name is empty. Atoms live as long as the process.
ATOM GlobalAddAtom(const QString& name);

// window must be a CMsgTarget. vk is a virtual-key code: 'A'..'Z', '0'..'9', VK_F1.. (0x70..).
// FALSE when there is no display, the key has no key code, or the combination is taken (by this
// process or another program).
BOOL RegisterHotKey(QObject* window, int id, UINT modifiers, UINT vk);
BOOL UnregisterHotKey(QObject* window, int id);
// Whether a virtual key is one this layer can grab (letters, digits, F1-F24, space, Enter, Escape).
bool IsGrabbableKey(UINT vk);

// Drops every grab and the display connection (tests; the next registration connects again).
void HotKeyShutdown();
