/*
 * Lets the user choose a contact folder in a tree or type its path, then imports it in two steps.
 * OnStartImport reads the cards on m_thread and queues the result back to the window's thread,
 * where OnCardsRead joins the thread and has COutlookHelper write them. The path field, not the
 * tree's selection, decides what is imported. A joinable m_thread means that an import is under
 * way, so it must be joined before the next can start.
 */
#include "exchange/OutlookImportDlg.h"

#include "app/DialogBack.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "controls/FlatButton.h"
#include "mainwnd/ExchangeLinks.h"
#include "mainwnd/MainDlg.h"

#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTreeWidget>
#include <memory>

COutlookImportDlg::COutlookImportDlg(CMainDlg* parent) : QDialog(parent), m_pMainDlg(parent) {
    setObjectName("COutlookImportDlg");
    setWindowTitle("Importing");
    SetDialogBackground(this, parent->m_BkBrush);
    setFixedSize(340, 400);
    m_edtPath = new QLineEdit(this);
    m_edtPath->setObjectName("edtPath");
    m_edtPath->setGeometry(8, 8, 226, 24);
    m_btnBrowse = new CFlatButton(this);
    m_btnBrowse->setObjectName("btnBrowse");
    m_btnBrowse->setGeometry(240, 8, 92, 24);
    m_stcFolder = new QLabel("Select contact folder ", this);
    m_stcFolder->setGeometry(8, 40, 324, 18);
    m_treeFolders = new QTreeWidget(this);
    m_treeFolders->setObjectName("treeFolders");
    m_treeFolders->setHeaderHidden(true);
    m_treeFolders->setRootIsDecorated(true);
    m_treeFolders->setGeometry(8, 60, 324, 294);
    m_btnStart = new CFlatButton(this);
    m_btnStart->setObjectName("btnStart");
    m_btnStart->setText("Start Importing");
    m_btnStart->setGeometry(8, 362, 324, 30);
    m_btnStart->SetFlatStyle(FALSE, TRUE);
    m_btnBrowse->SetFlatStyle(FALSE, TRUE);

    // 0 a folder, 1 a folder of contacts, 2 a folder of contacts while selected.
    m_images[0] = style()->standardIcon(QStyle::SP_DirIcon);
    m_images[1] =
        QIcon::fromTheme("x-office-address-book", style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_images[2] = style()->standardIcon(QStyle::SP_DialogApplyButton);

    connect(m_treeFolders, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        // The helper adds the children and stores their image numbers, but sets no icons; the loop
        // below does that.
        m_Outlook.GetChlidFolderList(m_treeFolders, item, COutlookHelper::FolderOf(item));
        for (int i = 0; i < item->childCount(); ++i)
            SetItemImage(item->child(i), false);
    });
    connect(m_treeFolders, &QTreeWidget::currentItemChanged, this, &COutlookImportDlg::OnSelChanged);
    connect(m_btnStart, &QPushButton::clicked, this, &COutlookImportDlg::OnStartImport);
    connect(m_btnBrowse, &QPushButton::clicked, this, &COutlookImportDlg::OnBrowse);
}

QString COutlookImportDlg::RootFolder() const {
    const QString folder = m_pMainDlg->GetRegString("CONTACT_FOLDER", QString());
    // Tested at each call, so a stored folder that has since been removed gives way to the home
    // folder.
    return folder.isEmpty() || !QDir(folder).exists() ? QDir::homePath() : folder;
}

void COutlookImportDlg::showEvent(QShowEvent* e) {
    m_Outlook.SetOwner(m_pMainDlg);
    // The tree is built again at each show and so follows changes on disk.
    FillTree();
    if (m_pMainDlg->m_strLanguage != m_strShownLanguage) {
        m_strShownLanguage = m_pMainDlg->m_strLanguage;
        SetLanguage(CFoundation::LanguageNumber(m_strShownLanguage));
    }
    QDialog::showEvent(e);
}

void COutlookImportDlg::FillTree() {
    // Clearing the tree and expanding the root would otherwise run OnSelChanged and the expansion
    // handler in the middle of the rebuild. The icons that the handler would have set are set by
    // the walk below.
    m_treeFolders->blockSignals(true);
    m_Outlook.FillFolderTree(m_treeFolders, RootFolder(), 2);
    m_treeFolders->blockSignals(false);
    QTreeWidgetItemIterator it(m_treeFolders);
    for (; *it; ++it)
        SetItemImage(*it, false);
}

void COutlookImportDlg::SetItemImage(QTreeWidgetItem* item, bool selected) {
    const int image = item->data(0, Qt::UserRole + 2).toInt();
    // Image number 1 gives m_images[2] while selected and m_images[1] otherwise; a plain folder
    // keeps m_images[0] in both cases.
    item->setIcon(0, m_images[image == 1 ? (selected ? 2 : 1) : 0]);
}

void COutlookImportDlg::SetLanguage(int language) {
    CLangFile lang(language);
    setWindowTitle(lang.GetText("#:common_outlook_title"));
    m_stcFolder->setText(lang.GetText("#:common_outlook_folder"));
    m_btnStart->setText(lang.GetText("#:ccommon_outlook_start"));
    m_btnBrowse->setText(lang.GetText("#:common_outlook_browse"));
}

void COutlookImportDlg::OnSelChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (previous) SetItemImage(previous, false);
    // No current item, as in an emptied tree, leaves the path field as it is.
    if (!current) return;
    SetItemImage(current, true);
    m_edtPath->setText(QDir::toNativeSeparators(COutlookHelper::FolderOf(current)));
}

void COutlookImportDlg::OnBrowse() {
    const QString folder = QFileDialog::getExistingDirectory(this, m_stcFolder->text(), RootFolder());
    if (folder.isEmpty()) return;
    // Stored before FillTree, which reads the setting back through RootFolder.
    m_pMainDlg->SetRegString("CONTACT_FOLDER", folder);
    FillTree();
    m_edtPath->setText(QDir::toNativeSeparators(folder));
}

COutlookImportDlg::~COutlookImportDlg() {
    // The flag goes up before the join, so that the reader can stop early and queues nothing more.
    // The join is required: the thread uses this object, and destroying a joinable std::thread
    // ends the program.
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
}

void COutlookImportDlg::OnStartImport() {
    if (m_thread.joinable()) return;
    m_strPath = QDir::fromNativeSeparators(m_edtPath->text().trimmed());
    // The files are read off the window's thread; the cards are written on it in one transaction.
    m_Outlook.SetOwner(m_pMainDlg);
    // Keeps the user from changing the path or pressing Start again during the read; OnCardsRead
    // turns the dialog back on.
    setEnabled(false);
    m_pMainDlg->ShowWaitPopup(theApp.Msg("#:DOINGMESSAGE"));
    // The path is captured by value, so the thread does not share m_strPath with the window;
    // m_bStop is shared and therefore atomic.
    m_thread = std::thread([this, path = m_strPath] {
        // Held by a shared pointer so that copying the queued function copies a pointer and not
        // all the cards.
        auto read = std::make_shared<COutlookHelper::CFolderRead>(COutlookHelper::ReadCards(path, &m_bStop));
        if (m_bStop) return;
        QueueOnThreadOf(this, [this, read] { OnCardsRead(*read); });
    });
}

void COutlookImportDlg::OnCardsRead(const COutlookHelper::CFolderRead& read) {
    // The thread has queued this call as its last step, so the wait is short. Afterwards
    // IsImporting is false and a failed import can be started again.
    m_thread.join();
    // The popup goes and the dialog is enabled before ImportCards, which shows its messages and
    // may leave the dialog open for another try.
    m_pMainDlg->CloseWaitPopup();
    setEnabled(true);
    // A failure the user was told of keeps the dialog open; anything else closes it.
    const bool ok = m_Outlook.ImportCards(read);
    if (ok) accept();
    emit ImportFinished(ok);
}

void COutlookImportDlg::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape close the dialog without importing.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Handled here because QDialog would press a default button on Enter. The result is
        // Accepted, as after an import, so only ImportFinished tells that one ran.
        accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void RegisterOutlookImportDlg() {
    // The main window becomes the dialog's parent and deletes it at the latest when it is
    // destroyed itself.
    ExchangeFactory().contactImport = [](CMainDlg* main) { return new COutlookImportDlg(main); };
}
