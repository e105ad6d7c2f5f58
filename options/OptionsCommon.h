#pragma once
// What the option dialogs share: their caution box.
#include "app/DialogBack.h"

#include <QString>

class CUserNotice;

// The program's message box (type 2 under "#:CAUTION" unless told otherwise).
void ShowCaution(CUserNotice& notice, const QString& text, const QString& captionKey = "#:CAUTION");
