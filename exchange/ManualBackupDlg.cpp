/*
 * Lists the address book's users, queues the chosen one or all contacts on the main window's
 * CBackup, and shows how far the worker has got. OnStart fills the queue and starts the thread;
 * OnWorkerStarted, OnBackupProgress, OnBackupDone and OnWorkerEnded then take in its reports. List
 * position 0 stands for all contacts, and several methods rely on that order. Two flags hold the
 * dialog open, m_bBusy from the press of Start and m_bReported from the worker's own report;
 * CanClose needs both at zero.
 */
#include "exchange/ManualBackupDlg.h"

#include "app/DialogBack.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "controls/CustomTabCtrl.h"
#include "controls/FlatButton.h"
#include "controls/WidgetText.h"
#include "controls/ctlsys.h"
#include "exchange/Backup.h"
#include "mainwnd/MainDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

CManualBackupDlg::CManualBackupDlg(CMainDlg* main) : QDialog(main), m_pMain(main) {
    setObjectName("CManualBackupDlg");
    setModal(true);
    setWindowTitle("Manual Backup");
    SetDialogBackground(this, main ? main->m_BkBrush : kDialogBack, DialogText::Black);
    m_Frame = new QGroupBox(this);
    m_Frame->setObjectName("IDC_FRAME");
    m_lblUser = new QLabel("User", this);
    m_lblFile = new QLabel("File Name", this);
    m_lblProgress = new QLabel("Progress", this);
    m_cmbUser = new QComboBox(this);
    m_cmbUser->setObjectName("IDC_USER");
    m_edtFileName = new QLineEdit(this);
    m_edtFileName->setObjectName("IDC_FILE_NAME");
    m_edtFileName->setReadOnly(true);
    m_Progress = new QProgressBar(this);
    m_Progress->setObjectName("IDC_PROGRESS");
    m_Progress->setTextVisible(false);
    m_lblPercent = new QLabel("0 %", this);
    m_lblPercent->setObjectName("IDC_PERCENT");
    m_lblPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_btnStart = new CFlatButton(this);
    m_btnStart->setObjectName("IDC_START");
    m_btnStart->setText("Start");
    m_btnStart->setDefault(true);
    m_btnClose = new CFlatButton(this);
    m_btnClose->setObjectName("IDC_CLOSE");
    m_btnClose->setText("Close");
    connect(m_btnStart, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(m_btnClose, &QPushButton::clicked, this, [this] { close(); });
    connect(m_cmbUser, &QComboBox::activated, this, [this] { OnSelChange(); });
    // Comes last because it fills and places the widgets made above. Qt sends activated only for a
    // choice by the user, so filling the list does not run OnSelChange and OnInitDialog sets the
    // file name itself.
    OnInitDialog();
}

void CManualBackupDlg::OnInitDialog() {
    FillUsers();
    m_cmbUser->setCurrentIndex(0);
    m_strFileName = FileNameText();
    SetWidgetText(m_edtFileName, m_strFileName);
    setFixedSize(354, 222);
    m_Frame->setGeometry(MakeRect(10, 6, 344, 170));
    m_lblUser->setGeometry(MakeRect(24, 26, 110, 46));
    m_cmbUser->setGeometry(MakeRect(114, 24, 330, 48));
    m_lblFile->setGeometry(MakeRect(24, 62, 110, 82));
    m_edtFileName->setGeometry(MakeRect(114, 60, 330, 84));
    m_lblProgress->setGeometry(MakeRect(24, 100, 110, 120));
    m_Progress->setGeometry(MakeRect(24, 124, 276, 146));
    m_lblPercent->setGeometry(MakeRect(280, 124, 330, 146));
    m_btnStart->setGeometry(MakeRect(170, 182, 252, 208));
    m_btnClose->setGeometry(MakeRect(262, 182, 344, 208));
    m_btnStart->SetFlatStyle(FALSE, TRUE);
    m_btnClose->SetFlatStyle(FALSE, TRUE);
}

// Builds the list anew: All at position 0, Unknown at 1, then the sorted names. First and last
// name are joined without a space, so "Ann " and "Lee" give "Ann Lee", and records with the same
// joined name share one entry. The comparison is case-sensitive: "Ann" and "ann" both stay.
void CManualBackupDlg::FillUsers() {
    m_cmbUser->clear();
    QStringList names;
    CMTDaoRecordset rs(m_pMain->m_pDB);
    try {
        rs.Open(dbOpenDynaset, "select user_seq, user_fname, user_lname from address_tbl order by user_fname",
                0);
        for (; !rs.IsEOF(); rs.MoveNext()) {
            QString first = rs.GetFieldString(1);
            QString last = rs.GetFieldString(2);
            if (first == "(null)") first.clear();
            if (last == "(null)") last.clear();
            const QString name = m_pMain->UnescapeFromDb(TrimRight(first + last));
            // Unknown gets its fixed place below; a record of that name would make it appear
            // twice.
            if (name == "Unknown" || name.isEmpty() || names.contains(name)) continue;
            names << name;
        }
    } catch (CDaoException& e) {
        // A failed read keeps the names gathered so far; the two fixed entries are added in either
        // case.
        e.Delete();
    }
    // A sorted list: the "All" entry and "Unknown" stand first.
    names.sort(Qt::CaseInsensitive);
    m_cmbUser->addItem(theApp.Msg("#:main_tree_alllist"));
    m_cmbUser->addItem("Unknown");
    m_cmbUser->addItems(names);
}

QString CManualBackupDlg::FileNameText() const {
    const QString text = TrimRight(m_cmbUser->currentText());
    // Index 0 is the All entry and -1 an empty choice; neither has a single file to name.
    if (m_cmbUser->currentIndex() <= 0 || text == theApp.Msg("#:main_tree_alllist")) return QString();
    // The file the backup writes: the one name rule, an existing file of the person's name first.
    return QFileInfo(BackupDbPath(m_pMain->GetBackupDir(), text)).fileName();
}

void CManualBackupDlg::OnSelChange() {
    m_strFileName = FileNameText();
    SetWidgetText(m_edtFileName, m_strFileName);
    m_Progress->setValue(0);
    m_lblPercent->setText("0%");
}

void CManualBackupDlg::OnStart() {
    auto* backup = dynamic_cast<CBackup*>(m_pMain->m_pBackup.get());
    if (!backup || backup->IsRunning()) return;
    if (m_pMain->m_tabUpper) m_pMain->m_tabUpper->SetCurFocus(0);
    m_strFileName = FileNameText();
    SetWidgetText(m_edtFileName, m_strFileName);
    // Set before the thread starts, so the dialog cannot be closed in the gap until
    // OnWorkerStarted sets m_bReported.
    m_bBusy = 1;
    backup->m_Worker.ClearQueue();
    const QString text = TrimRight(m_cmbUser->currentText());
    if (m_cmbUser->currentIndex() <= 0) {
        // Provisional range; OnBackupProgress sets the real one from the number of users.
        m_Progress->setRange(0, 50);
        m_Progress->setValue(0);
        backup->QueueAllContacts();
        backup->StartBackupThread();
        m_btnStart->setEnabled(false);
    } else {
        backup->m_Worker.Enqueue(text, BackupFileName(text));
        backup->StartBackupThread();
    }
}

// Counts user i as finished, so k is one more than i. With n = 4, i = 0 gives 1 * 100 / 4 = 25 %,
// and i = 3 or the closing i = 4 gives 100 %. The second branch also takes n = 0, which avoids a
// division by zero and ends on a range of 0 to 1, since QProgressBar shows 0 to 0 as an endless
// busy bar.
void CManualBackupDlg::OnBackupProgress(int n, int i) {
    const int k = i + 1;
    m_Progress->setRange(0, n);
    int percent;
    if (k < n) {
        percent = k * 100 / n;
        m_Progress->setValue(k);
    } else {
        percent = 100;
        m_Progress->setRange(0, k);
        m_Progress->setValue(k);
    }
    m_lblPercent->setText(QString::number(percent) + "%");
}

void CManualBackupDlg::OnBackupDone() {
    m_bBusy = 0;
    // QProgressBar ignores a value above its maximum, hence the cap: with a maximum of 5, setting
    // 100 would change nothing, while 5 fills the bar.
    m_Progress->setValue(std::min(100, m_Progress->maximum()));
}

void CManualBackupDlg::OnWorkerStarted() {
    m_bReported = 1;
    m_btnClose->setEnabled(false);
    m_btnStart->setEnabled(false);
}

// Clears both flags, so a run that ends without OnBackupDone also lets the dialog close.
void CManualBackupDlg::OnWorkerEnded() {
    m_bReported = 0;
    m_bBusy = 0;
    m_btnClose->setEnabled(true);
    m_btnStart->setEnabled(m_cmbUser->currentIndex() > 0);
}

void CManualBackupDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // m_strLanguage starts empty, so the first show replaces the constructor's English texts;
    // later shows reload them only after a language change.
    if (m_pMain && m_pMain->m_strLanguage != m_strLanguage) {
        m_strLanguage = m_pMain->m_strLanguage;
        ApplyLanguage();
    }
}

void CManualBackupDlg::ApplyLanguage() {
    CLangFile lang(CFoundation::LanguageNumber(m_strLanguage));
    setWindowTitle(lang.GetText("#:manualbackup_title"));
    m_lblUser->setText(lang.GetText("#:manualbackup_user"));
    m_lblProgress->setText(lang.GetText("#:manualbackup_progress"));
    m_lblFile->setText(lang.GetText("#:manualbackup_filename"));
    m_btnStart->setText(lang.GetText("#:common_start"));
    m_btnClose->setText(lang.GetText("#:common_close"));
}

void CManualBackupDlg::closeEvent(QCloseEvent* e) {
    // The system close and Alt+F4 do nothing while a backup reports here.
    if (!CanClose()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Escape arrives here without a close event, so the test of closeEvent is needed again.
void CManualBackupDlg::reject() {
    if (CanClose()) QDialog::reject();
}

void CManualBackupDlg::done(int result) {
    if (m_pMain) m_pMain->m_bCanClose = 1;
    QDialog::done(result);
}

void CManualBackupDlg::keyPressEvent(QKeyEvent* e) {
    // OnStart is called directly, past the button's disabled state, hence the test. The key is
    // consumed even when Start is off, so QDialog does not act on it.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (m_btnStart->isEnabled()) OnStart();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
