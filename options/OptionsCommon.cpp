/*
 * Looks up the caption key's text and shows the box as type 2.
 */
#include "options/OptionsCommon.h"

#include "app/MainApp.h"
#include "app/UserNotice.h"

void ShowCaution(CUserNotice& notice, const QString& text, const QString& captionKey) {
    notice.ShowMessage(2, theApp.Msg(captionKey), text);
}
