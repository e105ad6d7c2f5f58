#pragma once
// What the option dialogs share: the language of the services they are given, their caution box.
#include "app/DialogBack.h"

#include <QString>

class CFoundation;
class CUserNotice;

// 1 for English, 2 for the local language, from the program's current language.
int LanguageOf(const CFoundation& foundation);
// The program's message box (type 2 under "#:CAUTION" unless told otherwise).
void ShowCaution(CUserNotice& notice, const QString& text, const QString& captionKey = "#:CAUTION");
