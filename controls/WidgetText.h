#pragma once
// The texts of the plain controls that dialogs address by id: line edits, labels, colour statics,
// buttons and multi-line edits (whose line ends are left to the caller).
#include <QString>

class QWidget;
class QPlainTextEdit;

QString GetWidgetText(const QWidget* w);
void SetWidgetText(QWidget* w, const QString& text);
// Cuts a multi-line edit's text at limit characters as the user types.
void LimitPlainText(QPlainTextEdit* edit, int limit);
// A memo edit: several lines, Enter starts a new line, Tab leaves, a vertical scroll bar, limited.
QPlainTextEdit* NewMemoEdit(QWidget* parent, int limit);
