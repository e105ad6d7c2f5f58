/*
 * Asks the user for the path of a workbook to save or open, with a new modal dialog for each call.
 * When a hook is set it answers instead and no dialog is made. Cancelling gives an empty string.
 */
#include "app/WorkbookDialog.h"

#include <QFileDialog>

std::function<QString(bool save)>& WorkbookDialogHook() {
    // One hook serves both dialogs; the returned reference lets a caller set or clear it.
    static std::function<QString(bool)> hook;
    return hook;
}

QString ChooseWorkbookToSave(QWidget* owner) {
    if (WorkbookDialogHook()) return WorkbookDialogHook()(true);
    QFileDialog dlg(owner);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilters({QStringLiteral("Excel Files (*.xlsx)"), QStringLiteral("All Files (*)")});
    // A name typed without a suffix gets this one: "calls" becomes "calls.xlsx".
    dlg.setDefaultSuffix(QStringLiteral("xlsx"));
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
}

QString ChooseWorkbookToOpen(QWidget* owner) {
    if (WorkbookDialogHook()) return WorkbookDialogHook()(false);
    QFileDialog dlg(owner);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters({QStringLiteral("Excel Files (*.xlsx *.xls)")});
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
}
