#pragma once
// What the main window and the call records need of the address book and the user trees. The
// address book's library implements these; the factories of Panes.h create them.
#include <QDialog>
#include <QString>
#include <QTreeWidget>

class CMainDlg;

// Upper tab page 1: the contact the address book shows.
class CAddressEntryPaneBase : public QDialog {
public:
    using QDialog::QDialog;
    // Empties the eight visible fields.
    virtual void ClearFields() = 0;
    virtual void SetItemText(int id, const QString& text, int enable) = 0;
    virtual QString GetItemText(int id) = 0;
    virtual void SetLanguage(int language) = 0;
    // Deletes the contacts selected in the address book, after a question.
    virtual void OnDelete() = 0;
};

// Lower tab page 1: every contact. Names are passed unescaped, the last name in its stored form
// (with its leading blank).
class CAddressBookPaneBase : public QDialog {
public:
    using QDialog::QDialog;
    // Reloads the list on a worker; a newer load replaces a running one.
    virtual void StartLoad() = 0;
    virtual bool IsLoading() const = 0;
    // Waits for a running load to end.
    virtual void StopLoad() = 0;
    // Adds a contact's row, sorts by first name and selects the first row.
    virtual void AddRow(const QString& first, const QString& last, const QString& tel, const QString& mobile,
                        const QString& job, const QString& email, const QString& company,
                        const QString& memo) = 0;
    // Writes a cell by the column's fixed name ("First Name", "Tel", ...); an unknown name writes nothing.
    virtual void SetCellByColumnName(int row, const QString& name, const QString& text) = 0;
    virtual QString GetCellByColumnName(int row, const QString& name) const = 0;
    virtual int GetItemCount() const = 0;
    // Every row of the person shows tel and mobile.
    virtual void UpdatePhones(const QString& first, const QString& last, const QString& tel,
                              const QString& mobile) = 0;
    // Every row of the person shows the values; the Tel cell only when withTel is 1.
    virtual void UpdateRow(const QString& first, const QString& last, const QString& tel,
                           const QString& mobile, const QString& job, const QString& email,
                           const QString& company, const QString& memo, int withTel) = 0;
    // Whether tel may be given to the person: true when no other contact holds it or the user
    // agreed to take it from them. On agreement *takeFrom holds the statement that clears it
    // elsewhere: the caller runs it in one transaction with its own write and then calls
    // PhoneNumberTaken.
    virtual bool MovePhoneNumber(const QString& first, const QString& last, const QString& tel,
                                 QString* takeFrom) = 0;
    // Empties every Tel cell that shows tel.
    virtual void PhoneNumberTaken(const QString& tel) = 0;
    // Files the contact of an edited call record (one number, one contact).
    virtual void SaveContactFromCall(const QString& first, const QString& last, const QString& tel,
                                     const QString& memo) = 0;
    // Files a caller handed in by another program (the last name as handed in, without the blank).
    virtual void AddOrUpdateCaller(const QString& first, const QString& last, const QString& number) = 0;
    // Makes the row current, selects it and shows its contact in the entry pane.
    virtual void SelectRow(int row) = 0;
    virtual void ShowRow(int row) = 0;
    virtual void ShowInMain(const QString& first, const QString& last, const QString& tel,
                            const QString& mobile, const QString& job, const QString& email,
                            const QString& company, const QString& memo, int withTel) = 0;
    // Rows selected in the list, in list order.
    virtual QList<int> GetSelectedRows() const = 0;
    virtual void SaveColumnWidths() = 0;
    virtual void SetLanguage(int language) = 0;
    virtual void OnEMail() {}
    int m_nCurRow = 0;
};

// A user tree: roots Backup, All List and User with every contact's name under Backup and User.
// The main window's tree also follows the address book (AddUser, RemoveUser); the copies in the
// export and print choosers do nothing there.
class CUserTreeBase : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;
    // Makes the three roots at once; the names follow from the event loop, FillFinished says
    // when they are all in. A newer Fill replaces one still running.
    virtual void Fill() {}
    virtual bool IsFilling() const { return false; }
    // Renames the roots and stores their captions in the application object.
    virtual void SetLanguage(int) {}
    virtual void RenameNextRoot(const QString&) {}
    virtual void AddUser(const QString&) {}
    virtual void RemoveUser(const QString&) {}

signals:
    void FillFinished();
};

enum class UserTreeKind { Main, Export, Print };
