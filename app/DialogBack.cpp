/*
 * Sets a widget's background colour in its palette and turns on the automatic fill that paints it.
 */
#include "app/DialogBack.h"

#include <QPalette>
#include <QWidget>

void SetDialogBackground(QWidget* w, const QColor& back, DialogText text) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, back);
    if (text == DialogText::Black) pal.setColor(QPalette::WindowText, Qt::black);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}
