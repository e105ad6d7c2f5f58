#pragma once
// Checks that every visible label and button of a dialog shows its whole text.
class QWidget;
void ExpectTextsFit(QWidget* dialog);
