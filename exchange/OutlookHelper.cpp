/*
 * Shows folders of vCard files as a tree that grows on expansion, and imports a folder's cards
 * into the address book. An import has two halves: ReadCards gathers cards and problem files in a
 * CFolderRead without touching any member or widget, so it can run on a worker thread, and
 * ImportCards writes them to the database and reports to the user through the main window.
 * SetOwner must come before ImportCards or ComposeMailInOutlook, which reach the main window
 * through it.
 */
#include "exchange/OutlookHelper.h"

#include "app/LangFile.h"
#include "app/MTDao.h"
#include "app/MailDispatch.h"
#include "app/MainApp.h"
#include "exchange/ContactImport.h"
#include "exchange/VCardReader.h"
#include "mainwnd/MainDlg.h"

#include <QDir>
#include <QTreeWidget>

int g_bOutlookConnected = 0;

namespace {
// Column 0 of an item holds the folder path, whether its children were added and, at UserRole + 2,
// the image number that the import dialog reads for its icon.
constexpr int kFolderRole = Qt::UserRole;
constexpr int kFilledRole = Qt::UserRole + 1;
} // namespace

// Only success is remembered: after a failure the next call probes again, so a mail route that
// appears later is still found.
BOOL COutlookHelper::ConnectOutlook() {
    if (g_bOutlookConnected) return TRUE;
    CMailDispatch probe;
    if (!probe.RouteExists()) return FALSE;
    g_bOutlookConnected = 1;
    return TRUE;
}

void COutlookHelper::ComposeMailInOutlook(const QString& to, const QString& subject, const QString& body,
                                          const QString& attachment) {
    if (m_pOwner) m_pOwner->ComposeMail(to, subject, body, attachment);
}

QString COutlookHelper::FolderOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kFolderRole).toString() : QString();
}

namespace {
QTreeWidgetItem* AddFolderItem(QTreeWidgetItem* parent, QTreeWidget* tree, const QString& path,
                               const QString& name, int itemType) {
    auto* item = parent ? new QTreeWidgetItem(parent, {name}) : new QTreeWidgetItem(tree, {name});
    item->setData(0, kFolderRole, path);
    item->setData(0, kFilledRole, false);
    item->setToolTip(0, path);
    // Image 1 marks a folder of contacts; the tree swaps to image 2 while it is selected.
    const bool contacts = itemType == 2 && CVCardReader::HasCards(path);
    item->setData(0, Qt::UserRole + 2, contacts ? 1 : 0);
    // Shows the expansion arrow without adding the children; GetChlidFolderList adds them later.
    if (!QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}
} // namespace

void COutlookHelper::FillFolderTree(QTreeWidget* tree, const QString& rootFolder, int itemType) {
    // Kept for later expansions, since GetChlidFolderList gets no item type of its own.
    m_nFolderType = itemType;
    tree->clear();
    if (rootFolder.isEmpty() || !QDir(rootFolder).exists()) return;
    const QString root = QDir(rootFolder).absolutePath();
    QTreeWidgetItem* item = AddFolderItem(nullptr, tree, root, QDir::toNativeSeparators(root), itemType);
    // Filled here directly, because a caller that blocks the tree's signals gets no expansion
    // event for the root.
    GetChlidFolderList(tree, item, root);
    item->setExpanded(true);
}

void COutlookHelper::GetChlidFolderList(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& folder) {
    // A second expansion stops here, otherwise the children would be added twice. Folders created
    // on disk since then appear only after FillFolderTree builds the tree again.
    if (parent->data(0, kFilledRole).toBool()) return;
    parent->setData(0, kFilledRole, true);
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name))
        AddFolderItem(parent, tree, dir.filePath(name), name, m_nFolderType);
    // AddFolderItem counts unreadable sub-folders too, while the list above leaves them out. A
    // folder with nothing but those loses its arrow here.
    parent->setChildIndicatorPolicy(parent->childCount() ? QTreeWidgetItem::ShowIndicator
                                                         : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

COutlookHelper::CFolderRead COutlookHelper::ReadCards(const QString& path, const std::atomic<bool>* stop) {
    CFolderRead read;
    read.path = path;
    // QDir::System also lists entries that are no regular files, such as pipes, so refused ones
    // are in the total and ImportCards can subtract them.
    read.files = int(QDir(path).entryList({"*.vcf", "*.vcard"}, QDir::Files | QDir::System).size());
    read.ok = CVCardReader::ReadFolder(path, &read.cards, &read.error, &read.refused, stop, &read.empty);
    return read;
}

BOOL COutlookHelper::OutlookToAddr(const QString& path) {
    return ImportCards(ReadCards(path));
}

BOOL COutlookHelper::ImportCards(const CFolderRead& read) {
    CMainDlg* main = GetOwner();
    if (!main || !main->m_pDB) return FALSE;
    // A folder that does not exist imports nothing and says nothing.
    if (!QDir(read.path).exists()) return TRUE;
    if (!read.ok) {
        main->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:FILEMESSAGE") + "\n" + read.error);
        return FALSE;
    }
    m_strFolderName = QDir(read.path).dirName();
    CContactImportResult result;
    // With no cards Import is skipped, but the summary still follows and names the refused and
    // empty files.
    if (!read.cards.empty() && !CContactImport::Import(*main->m_pDB, read.cards, &result)) {
        main->ShowMessage(2, theApp.Msg("#:CAUTION"), result.error);
        return FALSE;
    }
    // The display follows the database: the list reloads once, the tree learns the new names.
    int added = 0;
    for (const CImportedContact& c : result.contacts) {
        // Contacts that were already there are in the result too; adding them to the tree again
        // would repeat their names.
        if (!c.added) continue;
        ++added;
        if (main->m_treeUsers) main->m_treeUsers->AddUser(c.first + c.last);
    }
    if (!result.contacts.empty()) main->RefreshAddressBook();
    // What was imported, and what was not with the files it came from.
    CLangFile lang(main->m_Foundation.LanguageNumber());
    // With 4 files of which 1 was refused, and 5 contacts of which 3 are new, the text reports 3
    // files, 3 added and 5 - 3 = 2 others.
    QStringList text{lang.GetText("#:CARDIMPORTDONE")
                         .arg(QString::number(read.cards.size()),
                              QString::number(read.files - read.refused.size()), QString::number(added),
                              QString::number(int(result.contacts.size()) - added))};
    if (result.skipped)
        text << lang.GetText("#:CARDSSKIPPED")
                    .arg(QString::number(result.skipped), result.skippedFiles.join(", "));
    if (result.unnamed)
        text << lang.GetText("#:CARDSUNNAMED")
                    .arg(QString::number(result.unnamed), result.unnamedFiles.join(", "));
    if (!read.refused.isEmpty()) text << lang.GetText("#:CARDFILESREFUSED").arg(read.refused.join(", "));
    if (!read.empty.isEmpty()) text << lang.GetText("#:CARDFILESEMPTY").arg(read.empty.join(", "));
    if (result.cutValues) text << lang.GetText("#:CARDVALUESCUT").arg(result.cutValues);
    main->ShowMessage(2, theApp.Msg("#:NOTIFY"), text.join('\n'));
    return TRUE;
}
