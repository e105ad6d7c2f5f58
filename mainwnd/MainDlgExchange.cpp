// The main window's side of mail and printing: the address check, the recording's mail, the
// print program's start and the data exchange's dialogs.
#include "app/LangFile.h"
#include "app/MailDispatch.h"
#include "app/MailTo.h"
#include "app/MainApp.h"
#include "app/PrintTable.h"
#include "mainwnd/ExchangeLinks.h"
#include "mainwnd/MainDlg.h"

#include <QFileInfo>
#include <QProcess>

CExchangeFactory& ExchangeFactory() {
    static CExchangeFactory factory;
    return factory;
}

BOOL CMainDlg::CheckMailAddress(const QString& text) {
    if (IsAcceptableMailAddress(text.trimmed())) return TRUE;
    ShowCautionBox(theApp.Msg("#:CAUTION"), theApp.Msg("#:SPECIALCHARMESSAGE"));
    return FALSE;
}

void CMainDlg::SendRecording(const QString& fileName, const QString& body, const QString& address,
                             const QString& subject, BOOL fromSearch, int searchDbChoice) {
    // A NULL address reads "(null)" and is checked as the empty text it stands for.
    QString to = UnescapeFromDb(address).trimmed();
    if (!CheckMailAddress(to)) return;
    // Every field is percent-encoded on its way out, so quotes and ampersands stay in the texts.
    if (to.isEmpty() || to == QLatin1String("Unknown")) to = QStringLiteral("??");
    const bool backupFolder = fromSearch ? searchDbChoice != 0 : m_bBackupView == 1;
    const QString path = backupFolder ? GetBackupDir() + "/Wave/" + fileName : GetWaveDir() + "/" + fileName;
    if (fileName.isEmpty() || !QFileInfo(path).isFile()) {
        ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:WAVEFILENOTEXISTMESSAGE"));
        return;
    }
    // Both e-mail clients (0 and 1) reach the desktop's mail program the same way.
    m_pMail->Send(to, UnescapeFromDb(subject), UnescapeFromDb(body), path);
}

void CMainDlg::OnMailFinished(bool handedOver, bool linkOpened, const QString& onClipboard) {
    if (handedOver || (linkOpened && onClipboard.isEmpty())) return;
    // The user learns that the mail has no recording attached, and where to find it.
    CLangFile lang(m_Foundation.LanguageNumber());
    QString text =
        linkOpened ? lang.GetText("#:MAILWITHOUTRECORDINGMESSAGE") : lang.GetText("#:NOMAILPROGRAMMESSAGE");
    if (!onClipboard.isEmpty()) text += "\n" + lang.GetText("#:MAILPATHONCLIPBOARDMESSAGE").arg(onClipboard);
    ShowMessage(2, theApp.Msg("#:CAUTION"), text);
}

void CMainDlg::ComposeMail(const QString& to, const QString& subject, const QString& body,
                           const QString& attachment) {
    m_pMail->Send(to, subject, body, attachment);
}

BOOL CMainDlg::StartPrintProgram(const QString& argument) {
    const QString folder = m_Common.GetProgramDir();
    const QString program = folder + "/KSWPrint";
    if (QFileInfo(program).isExecutable() && QProcess::startDetached(program, {argument}, folder)) {
        LogIfEnabled("KSW : Print program started with " + argument);
        return TRUE;
    }
    CLangFile lang(m_Foundation.LanguageNumber());
    ShowMessage(2, theApp.Msg("#:CAUTION"), lang.GetText("#:PRINTPROGRAMMISSING").arg(program));
    return FALSE;
}

BOOL CMainDlg::PrintCalls(std::vector<CPrintTableRow> rows, const QString& argument) {
    CMTDaoDatabase* db = m_pDB;
    if (!db) return FALSE;
    return RunPrintFeed(
        [db, rows = std::move(rows)] {
            try {
                FillPrintTable(*db, rows);
            } catch (const CDaoException& e) {
                return e.m_strDescription;
            }
            return QString();
        },
        argument);
}

bool CMainDlg::RunPrintFeed(std::function<QString()> work, const QString& argument) {
    if (m_Foundation.IsDbWorkRunning() || m_bDestroyed) return false;
    CLangFile lang(m_Foundation.LanguageNumber());
    ShowWaitPopup(lang.GetText("#:PRINTFEEDMESSAGE"));
    return m_Foundation.RunDbWork(std::move(work),
                                  [this, argument](const QString& error) { OnPrintFeedDone(error, argument); });
}

void CMainDlg::OnPrintFeedDone(const QString& error, const QString& argument) {
    CloseWaitPopup();
    if (m_bDestroyed) return;
    // The table is complete once its transaction is committed: no wait before the start.
    const bool started = error.isEmpty() ? StartPrintProgram(argument) : false;
    if (!error.isEmpty()) ShowMessage(2, theApp.Msg("#:CAUTION"), error);
    emit PrintFeedFinished(started);
}

void CMainDlg::OnPrintCallList() {
    if (!ExchangeFactory().userPrint) return;
    delete m_pUserPrintDlg;
    m_pUserPrintDlg = ExchangeFactory().userPrint(this);
    m_pUserPrintDlg->exec();
}

void CMainDlg::OnImportAddressOutlook() {
    if (m_pOutlookImportDlg) m_pOutlookImportDlg->exec();
}

void CMainDlg::OnFileNewExcel() {
    if (ExchangeFactory().newExcel) ExchangeFactory().newExcel(this);
}

void CMainDlg::OnExportAddressBook() {
    if (ExchangeFactory().exportAddressBook) ExchangeFactory().exportAddressBook(this);
}

void CMainDlg::OnImportAddressExcel() {
    if (ExchangeFactory().importAddressExcel) ExchangeFactory().importAddressExcel(this);
}
