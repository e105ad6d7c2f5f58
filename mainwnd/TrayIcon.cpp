/*
 * Builds the platform's tray icon on first use and moves the window between desktop and tray.
 * Create only stores its values, so it must come before the first AddIcon or MinimizeToTray, where
 * Icon() reads tip and picture once. A click goes to the owner window as the callback message, and
 * OnTrayNotification turns such a message into the menu or a restore. m_bHidden makes repeated
 * AddIcon and RemoveIcon calls do nothing.
 */
#include "mainwnd/TrayIcon.h"

#include "mainwnd/MainDlg.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {
// One static shared by the setter and IsAvailable; while it is empty the platform is asked.
std::function<bool()>& AvailabilityCheck() {
    static std::function<bool()> check;
    return check;
}
} // namespace

bool CTrayIcon::IsAvailable() {
    if (AvailabilityCheck()) return AvailabilityCheck()();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CTrayIcon::SetAvailabilityCheck(std::function<bool()> check) {
    AvailabilityCheck() = std::move(check);
}

CTrayIcon::CTrayIcon() = default;

CTrayIcon::~CTrayIcon() {
    // The icon leaves the notification area with its owner, whatever m_bHidden says.
    if (m_pIcon) m_pIcon->hide();
    delete m_pIcon;
}

BOOL CTrayIcon::Create(QWidget* wnd, UINT callbackMessage, const QString& tip, const QIcon& icon, UINT id) {
    m_pWnd = wnd;
    m_nCallbackMessage = callbackMessage;
    m_nId = id;
    m_strTip = tip.left(127);
    m_icon = icon;
    return TRUE;
}

QSystemTrayIcon* CTrayIcon::Icon() {
    if (!m_pIcon) {
        m_pIcon = new QSystemTrayIcon(m_icon);
        m_pIcon->setToolTip(m_strTip);
        if (m_pMenu) m_pIcon->setContextMenu(m_pMenu);
        // Clicks reach the owner as the callback message; the right button's menu is the
        // platform's context menu of the icon.
        QObject::connect(m_pIcon, &QSystemTrayIcon::activated, m_pIcon,
                         [this](QSystemTrayIcon::ActivationReason r) {
                             LPARAM mouse = 0;
                             if (r == QSystemTrayIcon::Trigger)
                                 mouse = WM_LBUTTONUP;
                             else if (r == QSystemTrayIcon::DoubleClick)
                                 mouse = WM_LBUTTONDBLCLK;
                             else
                                 return;
                             if (m_pWnd) SendMessage(m_pWnd, m_nCallbackMessage, m_nId, mouse);
                         });
    }
    return m_pIcon;
}

// Works before or after the icon exists, as Icon() picks up a stored menu. This plain pointer is
// not cleared when the menu is deleted, so the menu must outlive its use here.
void CTrayIcon::SetMenu(QMenu* menu) {
    m_pMenu = menu;
    if (m_pIcon) m_pIcon->setContextMenu(menu);
}

void CTrayIcon::AddIcon() {
    if (!m_bHidden) return;
    Icon()->show();
    m_bHidden = 0;
}

void CTrayIcon::RemoveIcon() {
    if (m_bHidden) return;
    if (m_pIcon) m_pIcon->hide();
    m_bHidden = 1;
}

void CTrayIcon::MinimizeToTray() {
    QWidget* w = m_pWnd;
    if (!w) return;
    if (!IsAvailable()) {
        // Without a notification area the window stays reachable on the task bar.
        w->showMinimized();
        return;
    }
    AddIcon();
    w->setWindowState(w->windowState() | Qt::WindowMinimized);
    w->hide();
}

void CTrayIcon::RestoreFromTray() {
    QWidget* w = m_pWnd;
    RemoveIcon();
    if (!w) return;
    if (g_bStartInTray) {
        // The saved placement is applied on the first such restore only; later ones leave the
        // window where it was.
        if (!g_bPlacementRestored) {
            if (auto* dlg = qobject_cast<CMainDlg*>(w); dlg && !dlg->RestoreSavedPlacement())
                dlg->MoveOnScreen();
        }
        g_bPlacementRestored = 1;
        w->raise();
    }
    w->raise();
    w->activateWindow();
    w->showNormal();
}

LRESULT CTrayIcon::OnTrayNotification(WPARAM id, LPARAM mouseMessage) {
    if (id != m_nId) return 0;
    const UINT mouse = UINT(mouseMessage) & 0xFFFF;
    if (mouse == WM_RBUTTONUP) {
        if (!m_pMenu) return 0;
        for (QAction* a : m_pMenu->actions())
            a->setEnabled(true);
        // The order is the usual Win32 one for a tray menu: activate the owner first, so that a
        // click elsewhere closes the menu, and post it a message afterwards.
        if (m_pWnd) m_pWnd->activateWindow();
        m_pMenu->exec(QCursor::pos());
        if (m_pWnd) PostMessage(m_pWnd, WM_USER, 0, 0);
        return 0;
    }
    // A double click can bring both messages; the second finds the icon already hidden, so
    // RemoveIcon returns at once.
    if (mouse == WM_LBUTTONUP || mouse == WM_LBUTTONDBLCLK) {
        RestoreFromTray();
        return 1;
    }
    return 1;
}
