#include "options/OptionsCommon.h"

#include "app/MainApp.h"
#include "app/MainDlgBase.h"
#include "app/MsgBoxDlg.h"

#include <QWidget>

CMainDlgBase* FindMainDlg(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget())
        if (auto* main = qobject_cast<CMainDlgBase*>(p)) return main;
    return AfxGetMainWnd();
}

int LanguageOf(CMainDlgBase* main) {
    return !main || main->m_strLanguage == QLatin1String("English") ? 1 : 2;
}

void ShowCaution(CMainDlgBase* main, const QString& text, const QString& captionKey) {
    if (main) {
        main->ShowMessage(2, theApp.Msg(captionKey), text);
        return;
    }
    CMsgBoxDlg box(nullptr);
    box.SetMessage(2, theApp.Msg(captionKey), text);
    box.DoModal();
}
