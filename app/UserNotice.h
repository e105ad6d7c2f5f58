#pragma once
// The boxes the services and workers show the user: the message box and the busy popup. The main
// window shows them; tests record them.
#include "platform/winmsg.h"

#include <QString>

class CUserNotice {
public:
    virtual ~CUserNotice() = default;
    // Type 0 question (OK/Cancel), 1 error, 2 warning; TRUE only for OK.
    virtual BOOL ShowMessage(int type, const QString& caption, const QString& text) = 0;
    // The busy popup over the window until CloseWaitPopup.
    virtual void ShowWaitPopup(const QString& text) = 0;
    virtual void CloseWaitPopup() = 0;
};
