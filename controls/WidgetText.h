#pragma once
// The texts of the plain controls that dialogs address by id: line edits, labels, colour statics,
// buttons and multi-line edits (whose line ends are left to the caller).
#include <QFont>
#include <QString>
#include <vector>

class QWidget;
class QPlainTextEdit;

QString GetWidgetText(const QWidget* w);
// A line edit shows the text from its start, also where it is longer than the field.
void SetWidgetText(QWidget* w, const QString& text);
// Gives a text control the font; a line edit takes it at its pixel size or smaller, as far as
// its text area holds the glyphs (accents above, descenders below) of a line at that size.
void SetEditFont(QWidget* w, QFont font);
// Gives a dialog's fields one font: each line edit as SetEditFont does, and every other field (a
// memo) the size the line edits took, so that all fields read alike.
void SetEditFonts(const std::vector<QWidget*>& fields, const QFont& font);
// The outer width a line edit needs to show text whole, in its present font.
int EditWidthFor(const QWidget* w, const QString& text);
// Ten digits, the longest telephone number a field shows whole.
inline QString TenDigits() { return QStringLiteral("0123456789"); }
// Cuts a multi-line edit's text at limit characters as the user types.
void LimitPlainText(QPlainTextEdit* edit, int limit);
// A memo edit: several lines, Enter starts a new line, Tab leaves, a vertical scroll bar, limited.
QPlainTextEdit* NewMemoEdit(QWidget* parent, int limit);
