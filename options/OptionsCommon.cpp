#include "options/OptionsCommon.h"

#include "app/Foundation.h"
#include "app/MainApp.h"
#include "app/UserNotice.h"

int LanguageOf(const CFoundation& foundation) {
    return foundation.m_strLanguage == QLatin1String("English") ? 1 : 2;
}

void ShowCaution(CUserNotice& notice, const QString& text, const QString& captionKey) {
    notice.ShowMessage(2, theApp.Msg(captionKey), text);
}
