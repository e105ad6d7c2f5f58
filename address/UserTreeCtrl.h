#pragma once
// The user trees: the main window's, which follows the address book, and the copies in the
// export and print choosers.
#include "mainwnd/AddressPanes.h"

#include <QIcon>
#include <QList>
#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class CFoundation;
class CUserNotice;

// The names of the user roots, as the trees list them: sorted without regard to case, "Unknown"
// left out (the trees append it last). Runs on any thread; *failed when the table cannot be read.
QStringList ReadUserNames(const CFoundation& foundation, bool* failed);
// The listed form of a contact's name: "(null)" as empty, unescaped, trailing white space removed.
QString UserNameOf(const QString& storedFirst, const QString& storedLast);

class CUserTreeCtrl : public CUserTreeBase {
    Q_OBJECT
public:
    // Image indexes: user under User, All List root, user under Backup, Backup root, User root.
    enum { IMG_USER = 0, IMG_ALLLIST = 1, IMG_BACKUP_USER = 2, IMG_BACKUP_ROOT = 3, IMG_USER_ROOT = 4 };

    // The names come from the foundation's main database; a read that fails is told through notice.
    CUserTreeCtrl(CFoundation& foundation, CUserNotice& notice, QWidget* parent,
                  UserTreeKind kind = UserTreeKind::Main);
    ~CUserTreeCtrl() override;

    // Makes the roots with "Unknown" at once, reads the names and makes their items on a worker
    // and inserts them from the event loop in chunks of kChunk per root; FillFinished follows the
    // last chunk.
    void Fill() override;
    bool IsFilling() const override { return m_bFilling; }
    static constexpr int kChunk = 2000;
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
    // The names of a fill, sorted, with an item for the Backup and one for the User root each,
    // made on the read's thread (items of no view are plain data).
    struct CReadNames {
        QStringList names;
        std::vector<QTreeWidgetItem*> backupItems, userItems;
        qsizetype next = 0; // the first name not inserted yet
        ~CReadNames();
        // Hands the items not inserted yet to *to.
        void Release(std::vector<QTreeWidgetItem*>* to);
    };
    QTreeWidgetItem* NewItem(const QString& text, int image) const;
    // Merges count sorted names, with their items, into the sorted children, before a trailing
    // "Unknown".
    void MergeSorted(QTreeWidgetItem* root, const QString* names, QTreeWidgetItem* const* items,
                     qsizetype count);
    void StartRead();
    void NamesRead(unsigned generation, std::shared_ptr<CReadNames> read, bool failed);
    void InsertNextChunk(unsigned generation);
    void EndFill();
    void Discard(const QList<QTreeWidgetItem*>& roots);
    void Discard(const std::shared_ptr<CReadNames>& read);
    void DeleteDiscarded();
    CFoundation& m_Foundation;
    CUserNotice& m_Notice;
    UserTreeKind m_nKind;

    // The fill: its read thread (each one joins the one before it), the generation that drops the
    // results and chunks of a replaced fill, and the names still to insert.
    std::thread m_hReadThread;
    std::atomic<unsigned> m_nGeneration{0};
    bool m_bFilling = false;
    bool m_bNamesIn = false;
    // A user was added or removed before the names came in: they may miss it, read again.
    bool m_bReread = false;
    std::shared_ptr<CReadNames> m_pPending;
    // Roots and items of an earlier fill, deleted from the event loop for kDeleteMs at a time.
    static constexpr int kDeleteMs = 4;
    std::vector<QTreeWidgetItem*> m_discarded;
};

// The tree of the call-list export chooser.
class CExportUserTreeCtrl : public CUserTreeCtrl {
    Q_OBJECT
public:
    CExportUserTreeCtrl(CFoundation& foundation, CUserNotice& notice, QWidget* parent)
        : CUserTreeCtrl(foundation, notice, parent, UserTreeKind::Export) {}
};

// The tree of the User's Print dialog.
class CPrintUserTreeCtrl : public CUserTreeCtrl {
    Q_OBJECT
public:
    CPrintUserTreeCtrl(CFoundation& foundation, CUserNotice& notice, QWidget* parent)
        : CUserTreeCtrl(foundation, notice, parent, UserTreeKind::Print) {}
};
