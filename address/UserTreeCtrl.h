#pragma once
// The user trees: the main window's, which follows the address book, and the copies in the
// export and print choosers.
#include "mainwnd/AddressPanes.h"

#include <QIcon>
#include <QList>

class CMainDlgBase;

// The names of the user roots, as the trees list them: sorted without regard to case, "Unknown"
// left out (the trees append it last).
QStringList ReadUserNames(CMainDlgBase* main, bool* failed);
// The listed form of a contact's name: "(null)" as empty, unescaped, trailing white space removed.
QString UserNameOf(const QString& storedFirst, const QString& storedLast);

class CUserTreeCtrl : public CUserTreeBase {
    Q_OBJECT
public:
    // Image indexes: user under User, All List root, user under Backup, Backup root, User root.
    enum { IMG_USER = 0, IMG_ALLLIST = 1, IMG_BACKUP_USER = 2, IMG_BACKUP_ROOT = 3, IMG_USER_ROOT = 4 };

    CUserTreeCtrl(CMainDlgBase* main, QWidget* parent, UserTreeKind kind = UserTreeKind::Main);
    ~CUserTreeCtrl() override;

    void Fill() override;
    void SetLanguage(int language) override;
    void RenameNextRoot(const QString& text) override;
    void AddUser(const QString& name) override;
    void RemoveUser(const QString& name) override;
    void InsertUser(const QString& name);

    UserTreeKind Kind() const { return m_nKind; }
    QList<QIcon> m_pImageList;
    QTreeWidgetItem* m_hUserRoot = nullptr;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    QTreeWidgetItem* NewItem(const QString& text, int image) const;
    // Inserts the name in sorted position among the children, before a trailing "Unknown".
    void InsertSorted(QTreeWidgetItem* root, const QString& name, int image);
    CMainDlgBase* m_pMain;
    UserTreeKind m_nKind;
};

// The tree of the call-list export chooser.
class CExportUserTreeCtrl : public CUserTreeCtrl {
    Q_OBJECT
public:
    CExportUserTreeCtrl(CMainDlgBase* main, QWidget* parent)
        : CUserTreeCtrl(main, parent, UserTreeKind::Export) {}
};

// The tree of the User's Print dialog.
class CPrintUserTreeCtrl : public CUserTreeCtrl {
    Q_OBJECT
public:
    CPrintUserTreeCtrl(CMainDlgBase* main, QWidget* parent)
        : CUserTreeCtrl(main, parent, UserTreeKind::Print) {}
};
