#pragma once
// The face the main window and its dialogs share: a light grey that the desktop's colours do not
// change.
#include <QColor>

class QWidget;

inline const QColor kDialogBack(227, 225, 218);

enum class DialogText {
    Desktop, // the desktop's text colour
    Black,   // black, whatever the desktop's colours
};

// Fills the widget's background with back.
void SetDialogBackground(QWidget* w, const QColor& back = kDialogBack, DialogText text = DialogText::Desktop);
