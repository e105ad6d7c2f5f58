#pragma once
// The file dialogs of the workbook exports and the import: new workbooks are .xlsx, .xls is read
// too, and All Files lets a text file be chosen. The save dialog asks before replacing a file.
#include <QString>
#include <functional>

class QWidget;

// The chosen path, or "" when the user cancelled.
QString ChooseWorkbookToSave(QWidget* owner);
QString ChooseWorkbookToOpen(QWidget* owner);
// Tests answer the dialogs: the hook gets true for a save dialog and returns the path ("" for
// Cancel). Empty hook: the real dialogs.
std::function<QString(bool save)>& WorkbookDialogHook();
