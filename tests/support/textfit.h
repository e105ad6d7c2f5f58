#pragma once
// Finds texts that a window shows cut: labels, static texts, buttons, check boxes, radio buttons,
// group box titles, tabs, list headings and the items of drop-down lists, each measured with its
// own font.
#include <QList>
#include <QStringList>

class QAbstractItemView;
class QLineEdit;
class QWidget;

// One line per visible text under root (root included) that does not fit its place; the
// widgets in `skip` and everything inside them are left out.
QStringList CutTexts(QWidget* root, const QList<QWidget*>& skip = {});
// A test failure naming each cut text, with `where` (window and language) in the message.
void ExpectTextsFit(QWidget* root, const QString& where = QString(), const QList<QWidget*>& skip = {});

// Values that must be shown whole rather than scrolled or cut with "...": empty when the line
// edit shows its whole text at its width, else what is missing.
QString CutLineText(QLineEdit* edit);
// Empty when the column of a list, at its width, shows the text of every cell whole.
QString CutColumnTexts(QAbstractItemView* view, int column);
// The visible texts under root (root included): labels, static texts, button and group box
// captions, tab texts, as drawn (mnemonic marks removed).
QStringList ShownTexts(QWidget* root);
// One line per visible check box, radio button or push button without a picture whose caption
// is empty (a bare box beside its own label is left out).
QStringList EmptyCaptions(QWidget* root);
// The window shows `title` and, among its visible texts, `caption`, and no caption is empty.
void ExpectCaptions(QWidget* root, const QString& title, const QString& caption, const QString& where = QString());
