/*
 * Carries the main window's workbook commands to a background worker and its results back. An
 * export asks for a path, copies what must come from widgets on the main thread, and gives
 * StartExport a row source that the worker runs on its own thread; an import hands over the path
 * and the database's name. OnExportFinished and OnImportRead then close the busy popup, tell the
 * user and emit Finished. Both directions share one worker, so one pass runs at a time. Creating a
 * blank workbook is the exception and runs wholly on the main thread.
 */
#include "exchange/WorkbookExchange.h"

#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "app/WorkbookDialog.h"
#include "controls/SortListCtrl.h"
#include "exchange/AddressImport.h"
#include "exchange/DelimitedText.h"
#include "exchange/SpreadSheet.h"
#include "mainwnd/MainDlg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTreeWidgetItem>
#include <algorithm>
#include <cstdio>

namespace {

const QString kCallSheet = QStringLiteral("CallList");
// The import looks for the same sheet name that the address exports write, so a change here also
// changes which sheet the import finds.
const QString kAddressSheet = QStringLiteral("AddressList");

// Every row of a search dialog's result list, columns first..first+count-1, in the order shown.
std::vector<QStringList> ResultRows(QWidget* dlg, int first, int count) {
    std::vector<QStringList> rows;
    // The result list is the dialog's list with all those columns.
    CSortListCtrl* list = nullptr;
    if (dlg) {
        // The first list with enough columns wins: asking for columns 2 to 8 needs a list of at
        // least 9, which passes over narrower lists in the same dialog.
        for (CSortListCtrl* l : dlg->findChildren<CSortListCtrl*>())
            if (!list && l->GetColumnCount() >= first + count) list = l;
    }
    // Without such a list the rows stay empty, and the export using them writes a sheet with
    // headers alone.
    if (!list) return rows;
    const int n = list->CountItems(ITEM_ALL);
    rows.reserve(size_t(n));
    for (int r = 0; r < n; ++r) {
        QStringList cells;
        for (int c = first; c < first + count; ++c)
            cells << list->GetItemText(r, c);
        rows.push_back(cells);
    }
    return rows;
}

} // namespace

CWorkbookExchange* CWorkbookExchange::Of(CMainDlg* main) {
    // The window owns the object, so later calls find the one made here and the commands share its
    // worker and running flag.
    auto* x = main->findChild<CWorkbookExchange*>(QString(), Qt::FindDirectChildrenOnly);
    return x ? x : new CWorkbookExchange(main);
}

CWorkbookExchange::CWorkbookExchange(CMainDlg* main) : CExchangeWorkerOwner(main), m_pMain(main) {
    // The worker emits both signals through a queued hand-off to the thread it belongs to, not
    // from its working thread, so these slots can use widgets.
    connect(&m_Worker, &CWorkbookWorker::ExportFinished, this, &CWorkbookExchange::OnExportFinished);
    connect(&m_Worker, &CWorkbookWorker::ImportRead, this, &CWorkbookExchange::OnImportRead);
}

QString CWorkbookExchange::Text(const QString& key) const {
    // Built anew for the current language number on each call, so messages follow a change of
    // language.
    CLangFile lang(m_pMain->m_Foundation.LanguageNumber());
    return lang.GetText(key);
}

void CWorkbookExchange::Fail(const QString& key, const QString& detail) {
    // The outer trim drops the line break when detail is empty, as it is for a missing sheet.
    m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), (Text(key) + "\n" + detail.trimmed()).trimmed());
}

void CWorkbookExchange::CloseChooser() {
    // The flag is set by the call-list export alone, so the end of another export leaves an open
    // chooser as it is.
    if (m_bCloseChooser && m_pMain->m_pCallListSaveDlg) m_pMain->m_pCallListSaveDlg->reject();
    m_bCloseChooser = false;
}

bool CWorkbookExchange::StartExport(const QString& chosen, const QString& sheet, const QStringList& headers,
                                    const QString& busyKey, CWorkbookWorker::RowSource source) {
    // A refused start must leave m_strPath alone: the running export's closing message still names
    // that file.
    if (m_Worker.IsRunning()) return false;
    // A chosen calls.xls becomes calls.xlsx, or calls (2).xlsx when that name is taken, so the
    // path written can differ from the one chosen.
    m_strPath = WorkbookWritePath(chosen);
    m_pMain->ShowWaitPopup(theApp.Msg(busyKey));
    // A refused start emits no signal, so OnExportFinished will not run and the popup has to be
    // closed here.
    if (m_Worker.StartExport(m_strPath, sheet, headers, std::move(source))) return true;
    m_pMain->CloseWaitPopup();
    return false;
}

void CWorkbookExchange::OnExportFinished(bool ok, const QString& error, int rows) {
    // A stopped export does not arrive here, because the worker then ends without a signal.
    m_pMain->CloseWaitPopup();
    CloseChooser();
    if (ok)
        Done(rows);
    else
        Fail("#:EXCELSAVEFAILED", error);
    emit Finished(ok);
}

void CWorkbookExchange::Done(int rows) {
    CLangFile lang(m_pMain->m_Foundation.LanguageNumber());
    // The path is filled in last, so a percent sign with a digit in a file name is not taken for a
    // place marker.
    m_pMain->ShowMessage(
        2, theApp.Msg("#:NOTIFY"),
        lang.GetText("#:EXCELEXPORTENDMESSAGE").arg(rows).arg(QDir::toNativeSeparators(m_strPath)));
}

void CWorkbookExchange::OnFileNewExcel() {
    const QString chosen = ChooseWorkbookToSave(m_pMain);
    // Cancelling the file dialog ends the command without emitting Finished.
    if (chosen.isEmpty()) return;
    // The blank workbook is an .xlsx workbook.
    const QString path = WorkbookWritePath(chosen);
    const QString blank = m_pMain->m_Common.GetProgramDir() + "/ksw_excel.sys";
    // A copy beside the target replaces it only when it is complete.
    QFileInfo info(path);
    QTemporaryFile tmp(CWorkbookFile::TemporaryPattern(info));
    // An empty error means success further down, so each failing step has to leave a text in it.
    QString error;
    QByteArray bytes;
    // The blank workbook is read only as a regular file of a workbook's size.
    if (const EFileRead read = ReadRegularFile(blank, CWorkbookBounds().m_nBytes, &bytes, &error);
        read != EFileRead::Ok) {
        if (read == EFileRead::NotRegular || read == EFileRead::TooLarge)
            error = FileRefusedText(read, blank, CWorkbookBounds().m_nBytes,
                                    m_pMain->m_Foundation.LanguageNumber());
    } else if (!tmp.open() || tmp.write(bytes) != bytes.size() || !tmp.flush()) {
        error = tmp.errorString();
    } else {
        tmp.close();
        // QTemporaryFile creates its file for the owner alone; the wider permissions are set
        // before the rename, so the target does not appear without them.
        tmp.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        // Unlike QFile::rename, std::rename replaces an existing target. Auto removal is switched
        // off only after it succeeds, so a failed attempt still deletes the temporary copy.
        if (std::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(path).constData()) ==
            0)
            tmp.setAutoRemove(false);
        else
            error = QString::fromLocal8Bit(strerror(errno));
    }
    if (!error.isEmpty()) {
        Fail("#:EXCELSAVEFAILED", error);
    } else if (path != chosen) {
        // A file created under the chosen name needs no message; one whose name was changed from
        // .xls is told, with a row count of 0.
        m_strPath = path;
        Done(0);
    }
    emit Finished(error.isEmpty());
}

void CWorkbookExchange::OnExportCallList() {
    QDialog* chooser = m_pMain->m_pCallListSaveDlg;
    const QString path = ChooseWorkbookToSave(m_pMain);
    if (path.isEmpty()) {
        if (chooser) chooser->reject();
        return;
    }
    // The choice: the chooser tree's selected item and its parent.
    QString item, parent;
    // Without a chooser or a selected item both texts stay empty, and the last branch below writes
    // a sheet with headers alone.
    if (auto* tree = chooser ? chooser->findChild<QTreeWidget*>() : nullptr) {
        if (QTreeWidgetItem* cur = tree->currentItem()) {
            item = cur->text(0);
            if (cur->parent()) parent = cur->parent()->text(0);
        }
    }
    m_bCloseChooser = true;
    CMTDaoDatabase* db = m_pMain->m_pDB;
    CWorkbookWorker::RowSource source;
    // Captions a tree has not set yet match nothing.
    const auto is = [](const QString& text, int root) {
        // An item without a parent leaves parent empty, which would equal a caption not yet set if
        // empty texts were let through.
        return !text.isEmpty() && text == theApp.RootCaption(root);
    };
    if (is(parent, 0)) {
        // Under root 0 the item is a person whose calls lie in a backup database of its own, so
        // the path is derived from the item's text.
        const QString backup = BackupDbPath(m_pMain->GetBackupDir(), item);
        // No backup database: nothing is written.
        if (!QFileInfo::exists(backup)) {
            CloseChooser();
            return;
        }
        // Runs on the worker's thread, hence the captures by value and a connection opened and
        // dropped there. A CDaoException thrown here is caught by the worker and ends as a failed
        // export, with the old file kept.
        source = [backup, item](CSpreadSheet& sheet, const std::atomic<bool>& stop) {
            CMTDaoDatabase backupDb;
            backupDb.Open(backup);
            return ReadCallRows(&backupDb, PersonCallsQuery(item), sheet, stop);
        };
    } else if (is(item, 1)) {
        // Only the pointer is captured, so the main database must outlive the pass.
        source = [db](CSpreadSheet& sheet, const std::atomic<bool>& stop) {
            return ReadCallRows(db, AllCallsQuery(), sheet, stop);
        };
    } else if (is(parent, 2)) {
        source = [db, item](CSpreadSheet& sheet, const std::atomic<bool>& stop) {
            return ReadCallRows(db, PersonCallsQuery(item), sheet, stop);
        };
    } else {
        source = [](CSpreadSheet&, const std::atomic<bool>&) { return true; };
    }
    // The start is refused when a pass is already running; no finish will then close the chooser
    // for this request, so it is closed at once.
    if (!StartExport(path, kCallSheet, CallListHeaders(true), "#:EXCELCALLLISTSAVE", std::move(source)))
        CloseChooser();
}

void CWorkbookExchange::ExportSelectedCalls(const QString& path) {
    CCallListPaneBase* pane = m_pMain->m_pCallListPage;
    if (!pane || path.isEmpty()) return;
    std::vector<QStringList> rows;
    // Takes every row of the pane, not just highlighted ones, and copies the cells now because the
    // worker must not touch the widget.
    const int n = pane->GetItemCount();
    rows.reserve(size_t(n));
    for (int r = 0; r < n; ++r) {
        QStringList cells;
        // AddPaneCallRows relies on this order and on all eight cells. SEQ comes first as the key
        // to the issue mark and is not written itself: a row with SEQ 17 gets the mark of list_seq
        // 17.
        for (const char* column :
             {"SEQ", "First Name", "Last Name", "Phone Number", "Date", "Length", "Subject", "Memo"})
            cells << pane->GetCellByColumnName(r, QLatin1String(column));
        rows.push_back(cells);
    }
    CMTDaoDatabase* db = m_pMain->m_pDB;
    // The issue marks come from the database the list shows: a backup's list numbers are its own.
    const QString backup =
        m_pMain->m_bBackupView == 1 ? BackupDbPath(m_pMain->GetBackupDir(), pane->m_strUser) : QString();
    StartExport(path, kCallSheet, CallListHeaders(true), "#:EXCELCALLLISTSAVE",
                [db, backup, rows = std::move(rows)](CSpreadSheet& sheet, const std::atomic<bool>& stop) {
                    // An empty backup path stands for the main database.
                    if (backup.isEmpty()) return AddPaneCallRows(db, rows, sheet, stop);
                    CMTDaoDatabase backupDb;
                    backupDb.Open(backup, false, true);
                    return AddPaneCallRows(&backupDb, rows, sheet, stop);
                });
}

void CWorkbookExchange::ExportSearchedCalls(const QString& path, QWidget* search) {
    if (path.isEmpty()) return;
    // The capture reads the result list on the main thread before StartExport is entered. Columns
    // 2 to 8 give seven cells, matching the headers without the issue column.
    StartExport(path, kCallSheet, CallListHeaders(false), "#:EXCELCALLLISTSAVE",
                [rows = ResultRows(search ? search : m_pMain->m_pCallSearchDlg, 2, 7)](
                    CSpreadSheet& sheet, const std::atomic<bool>& stop) {
                    return AddSearchedCallRows(rows, sheet, stop);
                });
}

void CWorkbookExchange::OnExportAddressBook() {
    const QString path = ChooseWorkbookToSave(m_pMain);
    if (path.isEmpty()) return;
    CMTDaoDatabase* db = m_pMain->m_pDB;
    StartExport(path, kAddressSheet, AddressListHeaders(), "#:EXCELADDRESSSAVE",
                [db](CSpreadSheet& sheet, const std::atomic<bool>& stop) {
                    return ReadAddressRows(db, sheet, stop);
                });
}

void CWorkbookExchange::ExportSearchedAddresses(const QString& path, QWidget* search) {
    if (path.isEmpty()) return;
    // Columns 0 to 7 give the eight cells that the address headers name, again copied before the
    // worker starts.
    StartExport(path, kAddressSheet, AddressListHeaders(), "#:EXCELADDRESSSAVE",
                [rows = ResultRows(search ? search : m_pMain->m_pAddressSearchDlg, 0, 8)](
                    CSpreadSheet& sheet, const std::atomic<bool>& stop) {
                    return AddSearchedAddressRows(rows, sheet, stop);
                });
}

void CWorkbookExchange::OnImportAddressExcel() {
    // Checked before the file dialog, so the user is not asked for nothing and m_strImportPath
    // keeps naming the file of the running import.
    if (m_Worker.IsRunning()) return;
    const QString path = ChooseWorkbookToOpen(m_pMain);
    if (path.isEmpty()) return;
    m_pMain->ShowWaitPopup(theApp.Msg("#:EXCELIMPORTMESSAGE"));
    m_strImportPath = path;
    // The name is passed instead of the connection, because the import writes through a connection
    // of its own on another thread.
    const QString database = m_pMain->m_pDB ? m_pMain->m_pDB->GetName() : QString();
    if (!m_Worker.StartImport(path, kAddressSheet, database)) m_pMain->CloseWaitPopup();
}

void CWorkbookExchange::OnImportRead(const CAddressSheetRead& read) {
    switch (read.m_nResult) {
    case CWorkbookRead::Ok:
        break;
    case CWorkbookRead::NoSheet:
        m_pMain->CloseWaitPopup();
        Fail("#:EXCELNOSHEET", QString());
        emit Finished(false);
        return;
    default:
        m_pMain->CloseWaitPopup();
        // The order goes from the specific cause to the general one. A file refused for its size
        // also has the result TooLarge, so it must be caught by the second test; EXCELTOOLARGE is
        // left for a workbook found too large in some other way.
        if (read.m_nOpenQuoteLine)
            Fail("#:TEXTOPENQUOTE",
                 Text("#:TEXTOPENQUOTELINE")
                     .arg(QFileInfo(m_strImportPath).fileName(), QString::number(read.m_nOpenQuoteLine)));
        else if (read.m_nFileRead == EFileRead::NotRegular || read.m_nFileRead == EFileRead::TooLarge)
            Fail("#:IMPORTFILEREFUSED", FileRefusedText(read.m_nFileRead, m_strImportPath,
                                                        read.m_bWorkbook ? CWorkbookBounds().m_nBytes
                                                                         : CDelimitedText::kMaxFileBytes,
                                                        m_pMain->m_Foundation.LanguageNumber()));
        else
            Fail(read.m_nResult == CWorkbookRead::TooLarge ? "#:EXCELTOOLARGE" : "#:EXCELREADFAILED",
                 read.m_strError);
        emit Finished(false);
        return;
    }
    m_pMain->CloseWaitPopup();
    // The lines go in as one transaction, so a failure here means that none of them were kept.
    if (!read.m_bWritten) {
        Fail("#:EXCELIMPORTDBFAILED", read.m_strDbError);
        emit Finished(false);
        return;
    }
    // The lists follow the database: the address book is read again (sorted once) and every new
    // contact joins the user tree.
    if (read.m_nImported > 0 && m_pMain->m_pAddressBookPage) m_pMain->m_pAddressBookPage->StartLoad();
    const int added = read.m_nAdded;
    if (CUserTreeBase* tree = m_pMain->m_treeUsers) {
        // A few names join the tree one by one; many are read again in batches, as at start-up.
        if (added > CAddressSheetRead::kNamesKept) {
            tree->Fill();
            // The refilled roots take the window's language again, as at start-up.
            tree->SetLanguage(m_pMain->m_Foundation.LanguageNumber());
        } else {
            for (const QString& name : read.m_aAddedNames)
                tree->AddUser(name);
        }
    }
    // With 10 rows read, 8 imported and 5 of them new, the text gets 10, 5, 3 and 2: rows,
    // contacts added, lines imported without a new contact, and rows left out.
    QStringList text{Text("#:EXCELIMPORTDONE")
                         .arg(QString::number(read.m_nRows), QString::number(added),
                              QString::number(read.m_nImported - added),
                              QString::number(read.m_nRows - read.m_nImported))};
    if (read.m_nCutCells) text << Text("#:EXCELCELLSCUT").arg(read.m_nCutCells);
    if (!read.m_bWorkbook) {
        // A text file's copy is "<file>.bak", never written over a file of that name; one that
        // could not be written (a full disk, a read-only folder) is told with the system's reason.
        const QString bak = QFileInfo(m_strImportPath).fileName() + ".bak";
        // The note's wording selects the message, and its first line is not shown: from a note of
        // two lines the user sees the second as the reason.
        const QString why = read.m_strBackupNote.trimmed();
        if (read.m_bBackupAdded)
            text << Text("#:TEXTBACKUPADDED").arg(bak);
        else if (why.isEmpty() || why.endsWith(QLatin1String("exists already")))
            text << Text("#:TEXTBACKUPLEFT").arg(bak);
        else
            text << Text("#:TEXTBACKUPFAILED").arg(bak, why.section('\n', 1).trimmed());
    } else if (read.m_bBackupAdded) {
        // A workbook without any rows gets neither a copy nor a note, so nothing is said about a
        // backup.
        text << Text("#:EXCELBACKUPADDED");
    } else if (!read.m_strBackupNote.isEmpty()) {
        // The usual reasons in the user's language, any other as the file layer said it.
        QString why = read.m_strBackupNote.trimmed();
        // These phrases must match the file layer's wording; a note that matches neither is shown
        // untranslated.
        if (why.contains(QLatin1String("legacy .xls")))
            why = Text("#:EXCELBACKUPLEGACY");
        else if (why.contains(QLatin1String("already exists")))
            why = Text("#:EXCELBACKUPEXISTS");
        text << Text("#:EXCELBACKUPLEFT") + ' ' + why;
    }
    m_pMain->ShowMessage(2, theApp.Msg("#:NOTIFY"), text.join('\n'));
    emit Finished(true);
}

void RegisterWorkbookExchange() {
    // The routes capture nothing and look up the exchange object when called, so they can be set
    // before a main window exists.
    CExchangeFactory& f = ExchangeFactory();
    f.newExcel = [](CMainDlg* m) { CWorkbookExchange::Of(m)->OnFileNewExcel(); };
    f.exportAddressBook = [](CMainDlg* m) { CWorkbookExchange::Of(m)->OnExportAddressBook(); };
    f.importAddressExcel = [](CMainDlg* m) { CWorkbookExchange::Of(m)->OnImportAddressExcel(); };
    CExchangeRoutes& r = ExchangeRoutes();
    r.exportCallList = [](CMainDlg* m) { CWorkbookExchange::Of(m)->OnExportCallList(); };
    r.exportSelectedCalls = [](CMainDlg* m, const QString& path) {
        CWorkbookExchange::Of(m)->ExportSelectedCalls(path);
    };
    r.exportSearchedCalls = [](CMainDlg* m, const QString& path) {
        // No dialog is passed, so the rows come from the main window's own call search.
        CWorkbookExchange::Of(m)->ExportSearchedCalls(path);
    };
    r.exportSearchedAddresses = [](CMainDlg* m, const QString& path) {
        CWorkbookExchange::Of(m)->ExportSearchedAddresses(path);
    };
}
