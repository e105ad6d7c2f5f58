#pragma once
// The main window's icon in the notification area. It keeps what the icon shows and whether it is
// there; its clicks reach the owner window as its callback message.
#include "platform/winmsg.h"

#include <QIcon>
#include <QPointer>
#include <QString>
#include <functional>

class QMenu;
class QSystemTrayIcon;
class QWidget;

class CTrayIcon {
public:
    CTrayIcon();
    virtual ~CTrayIcon();

    BOOL Create(QWidget* wnd, UINT callbackMessage, const QString& tip, const QIcon& icon, UINT id);
    void AddIcon();
    void RemoveIcon();
    QWidget* GetNotifyWnd() const { return m_pWnd; }
    void MinimizeToTray();
    void RestoreFromTray();
    virtual LRESULT OnTrayNotification(WPARAM id, LPARAM mouseMessage);
    // The menu the right button opens (menu 204); the icon does not own it.
    void SetMenu(QMenu* menu);

    BOOL IsHidden() const { return m_bHidden; }
    QString Tip() const { return m_strTip; }
    UINT Id() const { return m_nId; }
    // Whether this desktop has a notification area (tests replace the check).
    static bool IsAvailable();
    static void SetAvailabilityCheck(std::function<bool()> check);

    int m_bHidden = 1;

private:
    QSystemTrayIcon* Icon();

    QPointer<QWidget> m_pWnd;
    UINT m_nCallbackMessage = 0;
    UINT m_nId = 0;
    QString m_strTip;
    QIcon m_icon;
    QMenu* m_pMenu = nullptr;
    QSystemTrayIcon* m_pIcon = nullptr;
};
