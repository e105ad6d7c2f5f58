#pragma once
// Finds texts that a window shows cut: labels, static texts, buttons, check boxes, radio buttons,
// group box titles, tabs, list headings and the items of drop-down lists, each measured with its
// own font.
#include <QList>
#include <QStringList>

class QWidget;

// One line per visible text under root (root included) that does not fit its place; the
// widgets in `skip` and everything inside them are left out.
QStringList CutTexts(QWidget* root, const QList<QWidget*>& skip = {});
// A test failure naming each cut text, with `where` (window and language) in the message.
void ExpectTextsFit(QWidget* root, const QString& where = QString(), const QList<QWidget*>& skip = {});
