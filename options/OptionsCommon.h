#pragma once
// What the option dialogs share: the main window they serve, its language, its message box.
#include "app/DialogBack.h"

#include <QString>

class CMainDlgBase;
class QWidget;

// The main window above a widget (its parents), else the running main window; may be null.
CMainDlgBase* FindMainDlg(QWidget* w);
// 1 for English, 2 for the local language, from the main window's current language.
int LanguageOf(CMainDlgBase* main);
// The program's message box (type 2 under "#:CAUTION" unless told otherwise).
void ShowCaution(CMainDlgBase* main, const QString& text, const QString& captionKey = "#:CAUTION");
